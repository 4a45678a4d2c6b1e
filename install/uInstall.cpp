// Autostart, the Uninstall entry and reaching the resident instance.
#include "install/uInstall.h"

#include "core/uData.h"

const char* const AutostartKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const HKEY UninstallRoots[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

std::string QuotedCommand(const std::string& FileName, const std::string& Switch) {
  return Format("\"%s\" -%s", {FileName, Switch});
}

// For "C:\a\b.exe" -STARTUP the quotes are at 0 and 11, so 10 characters from position 1 are
// returned: C:\a\b.exe.
std::string CommandFileName(const std::string& Command) {
  std::string::size_type First = Command.find('"');
  if (First != std::string::npos) {
    std::string::size_type Second = Command.find('"', First + 1);
    if (Second != std::string::npos) return Command.substr(First + 1, Second - First - 1);
  }
  return Command;
}

bool SendResidentRequest(HWND Resident, UINT Request) {
  DWORD_PTR Result = 0;
  // The wait is bounded, so a hung resident cannot block the caller. True means the request was
  // processed; the answer itself is not used.
  if (SendMessageTimeoutA(Resident, Request, 0, 0, SMTO_ABORTIFHUNG, ResidentAnswerTimeOut, &Result)) return true;
  // Both requests may come twice: a second close or reload changes nothing.
  PostMessageA(Resident, Request, 0, 0);
  // False means unconfirmed, not undelivered: the posted request may still be handled later.
  return false;
}

namespace {

// The running executable's long name in UTF-8. The program's own ANSI name
// may be the short form ("C:\\PROGRA~1\\____~1\\..."), which names the copy
// only on volumes that keep short names and shows no letters to the user.
std::string LongFileName() { return Utf8FromWide(ModuleFileNameW()); }

// Starts Command (UTF-8) with the program FileName (UTF-8) through the
// Unicode process call: the ANSI one would need the short name, which
// volumes without short names lack. The system's error code when it fails.
DWORD StartProgram(const std::string& FileName, const std::string& Command) {
  const std::wstring Program = WideFromUtf8(FileName);
  std::wstring CommandLine = WideFromUtf8(Command);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESHOWWINDOW;
  Startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION Process{};
  if (!CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                      &Process))
    return GetLastError();
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
  return ERROR_SUCCESS;
}

}  // namespace

std::string TdmResource::GetAutostartCommand() {
  TRegistry Registry;
  Registry.SetRootKey(HKEY_CURRENT_USER);
  if (!Registry.OpenKeyReadOnly(AutostartKey)) return "";
  return Registry.ReadUnicodeString(GetAppName());
}

void TdmResource::SetAutostartCommand(const std::string& Command) {
  TRegistry Registry;
  Registry.SetRootKey(HKEY_CURRENT_USER);
  if (Command.empty()) {
    // Nothing to remove when the key itself is missing.
    if (Registry.OpenKey(AutostartKey, false) && Registry.ValueExists(GetAppName()) &&
        !Registry.DeleteValue(GetAppName()))
      throw ERegistryException(Format("Failed to delete value '%s'", {GetAppName()}));
    return;
  }
  if (!Registry.OpenKey(AutostartKey, true))
    throw ERegistryException(Format("Failed to create key %s", {AutostartKey}));
  Registry.WriteUnicodeString(GetAppName(), Command);
}

// ExtractFilePath keeps the trailing backslash, so the name can be appended directly.
std::string TdmResource::GetReadmeFileName() { return ExtractFilePath(ParamStr(0)) + "readme.txt"; }

void TdmResource::RegisterUninstall() { RegisterUninstall(IsWinNT()); }

void TdmResource::RegisterUninstall(bool WinNT) {
  TRegistry Registry;
  // A standard user cannot write the machine's list of programs; the user's
  // own list, which the system shows beside it, takes the entry instead.
  // Without the rights to either the program still runs from autostart.
  bool Opened = false;
  for (HKEY Root : UninstallRoots) {
    Registry.SetRootKey(Root);
    if ((Opened = Registry.OpenKey(UninstallKey + GetAppName(), true))) break;
  }
  if (!Opened) return;
  const std::string FileName = LongFileName();
  Registry.WriteString("DisplayName", Application->Title());
  Registry.WriteUnicodeString("UninstallString", QuotedCommand(FileName, "UNINSTALL"));
  if (!WinNT) return;
  Registry.WriteUnicodeString("DisplayIcon", Format("%s,2", {FileName}));
  Registry.WriteString("DisplayVersion", GetVersionText());
  Registry.WriteUnicodeString("ModifyPath", "\"" + FileName + "\"");
  if (FileExists(GetReadmeFileName()))
    Registry.WriteUnicodeString("Readme", ExtractFilePath(FileName) + ExtractFileName(GetReadmeFileName()));
  Registry.WriteString("Publisher", GetText(txPublisher));
  Registry.WriteString("URLInfoAbout", GetText(txAboutAddress));
  Registry.WriteString("HelpLink", GetText(txHelpAddress));
  Registry.WriteString("URLUpdateInfo", GetText(txDownloadPage));
}

void TdmResource::Uninstall(bool ShowMessages) {
  // The resident instance goes first, so that it cannot outlive its autostart value.
  if (HWND Resident = FindResidentWindow()) SendResidentRequest(Resident, WM_RESIDENTCLOSE);
  SetAutostartCommand("");

  // The entry may be in either list, as the user's rights were at Install;
  // a list without it is nothing to warn about.
  bool EntryGone = true;
  const std::string Entry = UninstallKey + GetAppName();
  for (HKEY Root : UninstallRoots) {
    TRegistry Registry;
    Registry.SetRootKey(Root);
    // An entry that stays behind is not reported as removed.
    if (Registry.KeyExists(Entry) && !Registry.DeleteKey(Entry) && Registry.KeyExists(Entry)) EntryGone = false;
  }
  if (!ShowMessages) return;
  if (EntryGone)
    Application->UnicodeMessageBox(GetDisplayText(txUninstallDone), GetDisplayText(txInformation),
                                   MB_OK | MB_ICONINFORMATION);
  else
    Application->UnicodeMessageBox(GetDisplayText(txUninstallKeyError), GetDisplayText(txWarning),
                                   MB_OK | MB_ICONWARNING);
}

void TdmResource::InstallProgram() {
  const std::string FileName = LongFileName();
  const std::string Command = QuotedCommand(FileName, "STARTUP");
  SetAutostartCommand(Command);
  // The resident instance starts now as the autostart value starts it at logon.
  if (DWORD Error = StartProgram(FileName, Command); Error != ERROR_SUCCESS)
    throw Exception(FormatText(txStartError, {ParamStr(0), static_cast<int>(Error)}));
  RegisterUninstall();
}

void TdmResource::UninstallProgram() { Uninstall(false); }

std::string TdmResource::GetInstalledFileName() { return CommandFileName(GetAutostartCommand()); }
