// The demo's user: prepares a mail account and the publisher's files on the
// loopback servers of servers.py, installs the program from its status
// window, answers the logon dialog and watches the resident instance announce
// new mail and a new version. It pictures each window as it appears.
//
//   mailvane_demo.exe PROGRAM_DIR SHOTS_DIR PAUSE_SECONDS
//
// PROGRAM_DIR holds mailvane.exe; SHOTS_DIR is a Linux path for the
// pictures, empty for none; each window stays PAUSE_SECONDS before the demo
// answers it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "E2ESupport.h"
#include "TestSupport.h"

using namespace e2e;

namespace {

const char kUser[] = "anna";
// The demo mailbox's password, typed into the logon dialog; never printed.
const char kPassword[] = "demo-mailbox";

std::string ShotsDir;
DWORD PauseMs = 0;

// The windows' texts are Windows-1251 (their fonts' character set); the
// terminal reads UTF-8.
std::string Utf8(const std::string& Text) {
  int Wide = MultiByteToWideChar(1251, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring W(static_cast<size_t>(Wide), L'\0');
  MultiByteToWideChar(1251, 0, Text.data(), static_cast<int>(Text.size()), W.data(), Wide);
  int Bytes = WideCharToMultiByte(CP_UTF8, 0, W.data(), Wide, nullptr, 0, nullptr, nullptr);
  std::string Result(static_cast<size_t>(Bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, W.data(), Wide, Result.data(), Bytes, nullptr, nullptr);
  return Result;
}

void Say(const std::string& Text) {
  std::printf("demo: %s\n", Utf8(Text).c_str());
  std::fflush(stdout);
}

std::string RegistryText(HKEY Root, const std::string& Path, const std::string& Name) {
  DWORD Type = 0;
  std::string Data;
  if (!testsupport::GetRawValue(Root, Path, Name, Type, Data)) return "(missing)";
  return Data.c_str();
}

// Shows the window to whoever watches, then pictures it (its own rectangle).
void Picture(HWND Wnd, const std::string& Name) {
  Sleep(PauseMs ? PauseMs : 700);
  if (ShotsDir.empty()) return;
  // The pointer left over from the last click would show a link as hovered.
  SetCursorPos(0, 0);
  Sleep(300);
  RECT R;
  GetWindowRect(Wnd, &R);
  Control("screenshot " + ShotsDir + "/" + Name + ".png " + std::to_string(R.left) + " " + std::to_string(R.top) + " " +
          std::to_string(R.right - R.left) + " " + std::to_string(R.bottom - R.top));
  Say("  picture " + ShotsDir + "/" + Name + ".png");
}

// A file's last write time in local days since 1899-12-30, as the program reads it.
double FileDate(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  SYSTEMTIME Utc, Local;
  if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &Data) ||
      !FileTimeToSystemTime(&Data.ftLastWriteTime, &Utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &Utc, &Local))
    throw std::runtime_error("cannot read the time of " + FileName);
  return DateOf(Local);
}

// Ten minutes, in days.
const double kPublishedAfterCopy = 10.0 / (24 * 60);

HWND Expect(const char* ClassName, DWORD TimeoutMs, const std::string& What) {
  HWND Wnd = WaitForVisibleWindow(ClassName, TimeoutMs);
  if (!Wnd) throw std::runtime_error("no " + What + " (" + ClassName + ") appeared");
  return Wnd;
}

HWND ExpectControl(HWND Parent, const std::string& Text) {
  HWND C = FindControl(Parent, Text);
  if (!C) throw std::runtime_error("no control \"" + Text + "\" in " + WindowText(Parent));
  return C;
}

HWND PasswordBox(HWND Dialog) {
  if (HWND Box = FindPasswordBox(Dialog)) return Box;
  throw std::runtime_error("the logon dialog has no password box");
}

// The message text of a notification: what stands between its title and its links.
std::string MessageText(HWND Wnd) {
  std::string Text = ShownText(Wnd);
  if (Text.rfind("Notification", 0) == 0) Text.erase(0, 12);
  for (const char* Tail : {"Open ...Cancel", "Details ...Cancel", "Close"})
    if (Text.size() >= strlen(Tail) && Text.compare(Text.size() - strlen(Tail), strlen(Tail), Tail) == 0) {
      Text.erase(Text.size() - strlen(Tail));
      break;
    }
  return Text;
}

void Run(const std::string& ProgramDir) {
  using namespace testsupport;
  const std::string Exe = ProgramDir + "mailvane.exe";
  const int Http = ServerPort("MAILVANE_HTTP_PORT");
  const std::string Site = "http://127.0.0.1:" + std::to_string(Http) + "/bin/mailvane/";

  Say("mailbox \"anna\" on Dovecot, port " + std::to_string(ServerPort("MAILVANE_POP3_PORT")) +
      ", with one new message");
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add single " + Hex(MailMessage(" =?koi8-r?B?6dfBziDwxdTSz9c=?= <ivan@example.org>", "Hello", 2500)));

  Say("the mail client's account \"Home mail\" (Leave Mail On Server), no remembered password");
  TAccount Account;
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_POP3_PORT"));
  Account.User = kUser;
  WriteAccount(Account);

  Say("settings: checking every 30 s, notifications close after 20 s, update checks on");
  SetStringValue(HKEY_CURRENT_USER, kSettingsKey, "CheckingInterval", "30000");
  SetStringValue(HKEY_CURRENT_USER, kSettingsKey, "ClosingInterval", "20000");
  SetStringValue(HKEY_CURRENT_USER, kSettingsKey, "UpdateChecked", "1");
  SetStringValue(HKEY_CURRENT_USER, kSettingsKey, "LanguageID", "1033");
  // The publisher's site is the loopback web server.
  SetLanguageTexts(ProgramDir + "mailvane.lng", "0409",
                   {{15, Site + "download.html"}, {16, Site + "update.dat"}, {17, Site + "version.dat"}});
  TRelease Current{1, 1, 0, 1, LocalDate(-30), Site + "1.1.html"};
  // The resident instance announces a version published after its own
  // executable's time; one in the same second is not later.
  TRelease Newer{1, 2, 0, 0, std::max(LocalDate(), FileDate(Exe) + kPublishedAfterCopy), Site + "1.2.html"};
  const std::string Stamp = std::to_string(UnixTime() - 60);
  Control("publish /bin/mailvane/version.dat " + Stamp + " " + Hex(VersionListBytes({Current, Newer})));
  Control("publish /bin/mailvane/update.dat " + Stamp + " " + Hex(UpdateFileBytes(Newer)));
  Say("the web site publishes version 1.2.0.0 at " + Site);

  // The status window, as the user starts the program.
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  PROCESS_INFORMATION Status{};
  std::string CommandLine = "\"" + Exe + "\"";
  if (!CreateProcessA(Exe.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, ProgramDir.c_str(),
                      &Startup, &Status))
    throw std::runtime_error("cannot start " + Exe);
  CloseHandle(Status.hThread);
  HWND Main = Expect("TfmMain", 30000, "status window");
  Say("status window: " + ShownText(Main));
  Click(ExpectControl(Main, "Install"));
  if (!WaitFor([&] { return FindControl(Main, "Installed and running") != nullptr; }, 20000))
    throw std::runtime_error("the status window does not read \"Installed and running\"");
  Say("Install pressed: installed and running");
  Say("  autostart HKCU\\" + std::string(kRunKey) +
      " mailvane = " + RegistryText(HKEY_CURRENT_USER, kRunKey, "mailvane"));
  Say("  entry HKLM\\" + std::string(kUninstallKey) + "\\mailvane UninstallString = " +
      RegistryText(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "\\mailvane", "UninstallString"));

  Click(ExpectControl(Main, "Settings ..."));
  HWND Settings = Expect("TfmConfiguration", 20000, "Settings dialog");
  Picture(Settings, "settings-dialog");
  Click(ExpectControl(Settings, "Cancel"));
  Say("Settings dialog seen and cancelled");

  Say("waiting for the first check, 30 s after the install");
  HWND Logon = Expect("TfmLogin", 60000, "logon dialog");
  Say("logon dialog: " + WindowText(Logon));
  TypeInto(PasswordBox(Logon), kPassword);
  Picture(Logon, "logon-dialog");
  Click(ExpectControl(Logon, "OK"));

  HWND Message = Expect("TfmMessage", 30000, "new-mail window");
  Say("new mail: " + MessageText(Message));
  Picture(Message, "new-mail-one");
  Click(ExpectControl(Message, "Cancel"));

  HWND Update = Expect("TfmUpdateMessage", 30000, "update window");
  Say("update: " + MessageText(Update));
  Picture(Update, "update-window");
  Click(ExpectControl(Update, "Cancel"));

  Say("four more arrive: a plain sender, windows-1251 in base64 and in quoted-printable, KOI8-R in quoted-printable");
  Control("add plain " + Hex(MailMessage(" Support Desk <support@example.org>", "Ticket 4711", 4000)));
  Control("add cp1251-b " +
          Hex(MailMessage(" =?windows-1251?B?zODw6P8g0ejk7vDu4uA=?= <maria@example.org>", "Report", 6000)));
  Control("add cp1251-q " + Hex(MailMessage(" =?windows-1251?Q?=CC=E0=F0=E8=FF?= <masha@example.org>", "Lunch", 1500)));
  Control("add koi8-q " + Hex(MailMessage(" =?koi8-r?Q?=F0=C5=D4=D2?= <petr@example.org>", "Photos", 12000)));
  Message = Expect("TfmMessage", 60000, "new-mail window");
  Say("new mail: " + MessageText(Message));
  Picture(Message, "new-mail-several");
  Click(ExpectControl(Message, "Cancel"));

  Sleep(1000);
  Say("message-id cache " + ProgramDir + "127.0.0.1.anna.mil:");
  std::printf("%s", ReadFileBytes(ProgramDir + "127.0.0.1.anna.mil").c_str());
  std::string Log = ReadFileBytes(ProgramDir + "mailvane.err");
  Say(Log.empty() ? "error log: empty" : "error log:\n" + Log);

  // The status window's five-second refresh shows what the caches take now.
  Sleep(6000);
  Say("status window: " + ShownText(Main));
  Picture(Main, "status-window");
  Click(ExpectControl(Main, "Exit"));
  WaitForSingleObject(Status.hProcess, 10000);
  CloseHandle(Status.hProcess);
  Say("status window closed; the resident instance keeps watching until the demo ends");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mailvane_demo PROGRAM_DIR [SHOTS_DIR [PAUSE_SECONDS]]\n");
    return 2;
  }
  std::string ProgramDir = testsupport::HostPath(argv[1]);
  if (ProgramDir.back() != '\\') ProgramDir += '\\';
  ShotsDir = argc > 2 ? argv[2] : "";
  PauseMs = argc > 3 ? static_cast<DWORD>(std::atoi(argv[3]) * 1000) : 0;
  try {
    Run(ProgramDir);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "demo: %s\n", E.what());
    return 1;
  }
}
