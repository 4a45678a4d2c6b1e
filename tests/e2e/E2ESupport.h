// What the end-to-end tests need to meet the real executable as a user does:
// the servers of servers.py, the account store of the mail client, the
// program's windows read back and clicked through Win32.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sys/Win32.h"

namespace e2e {

extern const char kSettingsKey[];
extern const char kAccountsKey[];
extern const char kPasswordsKey[];
extern const char kRunKey[];
extern const char kUninstallKey[];

// A port that servers.py put into the environment, such as MAILVANE_POP3_PORT.
int ServerPort(const char* Variable);

// One command to servers.py's control port; the text after "OK". A reply
// "ERR ..." throws std::runtime_error.
std::string Control(const std::string& Command);

std::string Hex(const std::string& Bytes);
std::vector<std::string> Split(const std::string& Text, char Separator);

// A message as a mail server stores it: the header lines, a blank line and a
// body of BodyBytes letters.
std::string MailMessage(const std::string& From, const std::string& Subject, size_t BodyBytes);

// An account of the mail client's account store, as the mail client writes it.
struct TAccount {
  std::string Id = "00000001";
  std::string Name = "Home mail";
  std::string Server = "127.0.0.1";
  DWORD Port = 110;
  std::string User;
  DWORD LeaveMailOnServer = 1;
  DWORD TimeoutSeconds = 0;  // 0: no "POP3 Timeout" value
};
void WriteAccount(const TAccount& Account);
// Account "Broken" (id 00000001) whose "POP3 Port" is text, not a number:
// each of its checks fails and is logged.
void WriteBrokenAccount();

// A password remembered for the account, in the program's password store.
void RememberPassword(const std::string& AccountId, const std::string& Password);
// A release as the publisher's two files describe it.
struct TRelease {
  uint16_t Major, Minor, Release, Build;
  double Published;  // days since 1899-12-30, local time
  std::string Page;
};
// "update.dat": the newest release.
std::string UpdateFileBytes(const TRelease& Release);
// "version.dat": the list of releases.
std::string VersionListBytes(const std::vector<TRelease>& Releases);
// A time as days since 1899-12-30.
double DateOf(const SYSTEMTIME& Time);
// The local time now, in days since 1899-12-30, moved by OffsetDays.
double LocalDate(double OffsetDays = 0);
// Seconds since 1970 (UTC), as the web site's Last-Modified takes them.
int64_t UnixTime();
// Sets the lines "number=text" in the section of the language file; creates the file when missing.
void SetLanguageTexts(const std::string& FileName, const std::string& Section,
                      const std::vector<std::pair<int, std::string>>& Texts);

// The current user's data protection, as the program keeps remembered passwords.
std::string ProtectForUser(const std::string& Plain);
// Empty when the data cannot be unprotected.
std::string UnprotectForUser(const std::string& Data);
// The password in what the program remembers: a NUL, the password's form
// ("U" UTF-8), the server's name, a NUL, the password. Server, when given,
// gets the server's name.
std::string RememberedPassword(const std::string& Data, std::string* Server = nullptr);

// Polls Condition every 100 ms until it holds or TimeoutMs has passed.
template <class F>
bool WaitFor(F Condition, DWORD TimeoutMs) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < TimeoutMs; Sleep(100))
    if (Condition()) return true;
  return Condition();
}

// A visible top-level window of the class, of any process; nullptr when none.
HWND FindVisibleWindow(const char* ClassName);
HWND WaitForVisibleWindow(const char* ClassName, DWORD TimeoutMs);
bool WaitForWindowGone(HWND Wnd, DWORD TimeoutMs);

struct TControl {
  HWND Wnd;
  std::string ClassName;
  std::string Text;
  DWORD Style;
  RECT Rect;  // on the screen
  bool Visible;
  bool Enabled;
};
// Every descendant window, in reading order: top to bottom, then left to right.
std::vector<TControl> Controls(HWND Parent);
// The first visible descendant whose text is Text; nullptr when none.
HWND FindControl(HWND Parent, const std::string& Text, const char* ClassName = nullptr);
// The texts of the visible descendants, in reading order, joined without separator.
std::string ShownText(HWND Parent);
// The same in UTF-8, as the system holds the texts: what Unicode windows show.
std::string ShownTextUtf8(HWND Parent);
std::string WindowText(HWND Wnd);

// The visible edit box that shows its characters as "*"; nullptr when none.
HWND FindPasswordBox(HWND Dialog);

// A click with the mouse at the centre of the window, as a user makes it.
void Click(HWND Wnd);
// Replaces an edit box's text key by key.
void TypeInto(HWND Edit, const std::string& Text);
bool IsChecked(HWND CheckBox);

// The process that owns a window, opened for waiting; nullptr when none.
HANDLE OwnerProcess(HWND Wnd);

}  // namespace e2e
