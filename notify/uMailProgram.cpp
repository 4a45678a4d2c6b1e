// Opening the user's mail program, with the system's own mail client behind
// it, and the error log.
#include "core/uData.h"
#include "core/uTextIds.h"
#include "sys/Registry.h"

namespace {

const char* const kMailClientsKey = "\\Software\\Clients\\Mail";

std::string ExpandEnvironment(const std::string& Text) {
  DWORD Size = ExpandEnvironmentStringsA(Text.c_str(), nullptr, 0);
  if (Size == 0) return Text;
  std::string Expanded(Size, '\0');
  Size = ExpandEnvironmentStringsA(Text.c_str(), Expanded.data(), Size);
  if (Size == 0 || Size > Expanded.size()) return Text;
  Expanded.resize(Size - 1);
  return Expanded;
}

// The command line of the client that the system names its default mail
// program, the user's choice before the machine's; empty when none is named
// or the one named has no command to start it.
std::string DefaultMailClientCommand() {
  for (HKEY Root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    try {
      TRegistry Registry(KEY_READ);
      Registry.SetRootKey(Root);
      if (!Registry.OpenKeyReadOnly(kMailClientsKey)) continue;
      const std::string Client = Registry.ReadString("");
      if (Client.empty() || !Registry.OpenKeyReadOnly(Client + "\\shell\\open\\command")) continue;
      const std::string Command = Trim(Registry.ReadString(""));
      if (!Command.empty()) return ExpandEnvironment(Command);
    } catch (const ERegistryException&) {
      // A value of another type names no client.
    }
  }
  return "";
}

// Starts a whole command line as the system stores it; the system's error
// code when it cannot.
DWORD StartCommandLine(std::string CommandLine, int ShowCmd) {
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESHOWWINDOW;
  Startup.wShowWindow = static_cast<WORD>(ShowCmd);
  PROCESS_INFORMATION Info{};
  if (!CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info))
    return GetLastError();
  CloseHandle(Info.hThread);
  CloseHandle(Info.hProcess);
  return ERROR_SUCCESS;
}

}  // namespace

bool TdmResource::OpenMailProgram() {
  const std::string Program = GetMailProgram();
  std::string Failure;
  try {
    ExecuteFile(Program, SW_SHOWMAXIMIZED);
    return true;
  } catch (const Exception& E) {
    // The default of old systems (msimn.exe) is gone from current ones.
    LogException(E);
    Failure = E.Message();
  }
  const std::string Client = DefaultMailClientCommand();
  if (!Client.empty()) {
    const DWORD Error = StartCommandLine(Client, SW_SHOWMAXIMIZED);
    if (Error == ERROR_SUCCESS) return true;
    LogException(Exception(FormatText(txStartError, {Client, static_cast<int>(Error)})));
  }
  try {
    // The handler of mail addresses is the mail client too; it opens with a
    // new message.
    ExecuteFile("mailto:", SW_SHOWNORMAL);
    return true;
  } catch (const Exception& E) {
    LogException(E);
  }
  // Once: a box at every click would say nothing new.
  if (!FMailClientMissingShown) {
    FMailClientMissingShown = true;
    const unsigned CodePage = AnsiCodePageOfLocale(static_cast<unsigned long>(GetLanguageId()));
    Application->UnicodeMessageBox(Utf8FromCodePage(Failure, CodePage), GetDisplayText(txWarning),
                                   MB_OK | MB_ICONWARNING);
  }
  return false;
}

void TdmResource::OpenErrorLog() {
  const std::string Log = GetErrorLogFileName();
  try {
    ExecuteFile(Log, SW_SHOWNORMAL);
  } catch (const Exception&) {
    // Nothing need be associated with the log's extension; it is plain text.
    ExecuteFile("notepad.exe", SW_SHOWNORMAL, "\"" + Log + "\"");
  }
}
