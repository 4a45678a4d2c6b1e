// Autostart, the Uninstall entry and reaching the resident instance.
#include "install/uInstall.h"

#include "core/uData.h"

// Registers the program for autostart and in Windows' list of installed programs, and undoes both.
// The autostart value doubles as the record of which executable is installed: InstallProgram
// writes it as a quoted command, and GetInstalledFileName takes the path back out of it. Uninstall
// first asks the resident instance to close, then removes the autostart value, then the list
// entry.
const char* const AutostartKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a backslash because the program's name is appended as a subkey; AutostartKey has none,
// as the name is a value there.
const char* const UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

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

std::string TdmResource::GetAutostartCommand() {
  TRegistry Registry;
  Registry.SetRootKey(HKEY_CURRENT_USER);
  if (!Registry.OpenKeyReadOnly(AutostartKey)) return "";
  return Registry.ReadString(GetAppName());
}

void TdmResource::SetAutostartCommand(const std::string& Command) {
  TRegistry Registry;
  Registry.SetRootKey(HKEY_CURRENT_USER);
  // An empty command means removal. A missing value is no error, so removing twice is harmless;
  // only a refused deletion raises.
  if (Command.empty()) {
    // Nothing to remove when the key itself is missing.
    if (Registry.OpenKey(AutostartKey, false) && Registry.ValueExists(GetAppName()) &&
        !Registry.DeleteValue(GetAppName()))
      throw ERegistryException(Format("Failed to delete value '%s'", {GetAppName()}));
    return;
  }
  if (!Registry.OpenKey(AutostartKey, true))
    throw ERegistryException(Format("Failed to create key %s", {AutostartKey}));
  Registry.WriteString(GetAppName(), Command);
}

// ExtractFilePath keeps the trailing backslash, so the name can be appended directly.
std::string TdmResource::GetReadmeFileName() { return ExtractFilePath(ParamStr(0)) + "readme.txt"; }

void TdmResource::RegisterUninstall() { RegisterUninstall(IsWinNT()); }

void TdmResource::RegisterUninstall(bool WinNT) {
  TRegistry Registry;
  Registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // Without the rights to the machine's list the program still runs from autostart.
  if (!Registry.OpenKey(UninstallKey + GetAppName(), true)) return;
  const std::string FileName = ParamStr(0);
  Registry.WriteString("DisplayName", Application->Title());
  Registry.WriteString("UninstallString", QuotedCommand(FileName, "UNINSTALL"));
  if (!WinNT) return;
  Registry.WriteString("DisplayIcon", Format("%s,2", {FileName}));
  Registry.WriteString("DisplayVersion", GetVersionText());
  // Without a switch the program opens its status window, which serves as the place to modify the
  // installation.
  Registry.WriteString("ModifyPath", "\"" + FileName + "\"");
  if (FileExists(GetReadmeFileName())) Registry.WriteString("Readme", GetReadmeFileName());
  Registry.WriteString("Publisher", GetText(txPublisher));
  Registry.WriteString("URLInfoAbout", GetText(txAboutAddress));
  Registry.WriteString("HelpLink", GetText(txHelpAddress));
  Registry.WriteString("URLUpdateInfo", GetText(txDownloadPage));
}

void TdmResource::Uninstall(bool ShowMessages) {
  // The resident instance goes first, so that it cannot outlive its autostart value.
  if (HWND Resident = FindResidentWindow()) SendResidentRequest(Resident, WM_RESIDENTCLOSE);
  // If this raises, the list entry stays and no message is shown.
  SetAutostartCommand("");

  TRegistry Registry;
  Registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // Opened without creating it. An entry that is already absent still counts as gone, whereas a
  // key that cannot be opened leads to the warning.
  bool Opened = Registry.OpenKey(UninstallKey, false);
  bool EntryGone = true;
  if (Opened && Registry.KeyExists(GetAppName())) {
    // An entry that stays behind is not reported as removed.
    EntryGone = Registry.DeleteKey(GetAppName()) || !Registry.KeyExists(GetAppName());
  }
  if (!ShowMessages) return;
  if (Opened && EntryGone)
    Application->UnicodeMessageBox(GetDisplayText(txUninstallDone), GetDisplayText(txInformation),
                                   MB_OK | MB_ICONINFORMATION);
  else
    Application->UnicodeMessageBox(GetDisplayText(txUninstallKeyError), GetDisplayText(txWarning),
                                   MB_OK | MB_ICONWARNING);
}

void TdmResource::InstallProgram() {
  const std::string FileName = ParamStr(0);
  // Written before the new instance starts: when it raises, nothing is launched or listed.
  SetAutostartCommand(QuotedCommand(FileName, "STARTUP"));
  ExecuteFile(FileName, SW_SHOWNORMAL, "-STARTUP");
  RegisterUninstall();
}

void TdmResource::UninstallProgram() { Uninstall(false); }

std::string TdmResource::GetInstalledFileName() { return CommandFileName(GetAutostartCommand()); }
