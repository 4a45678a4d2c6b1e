// What the end-to-end tests need to meet the real executable.
#include "E2ESupport.h"

#include <wincrypt.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "TestSupport.h"

namespace e2e {

// Gives the end-to-end tests their side of the conversation with the running program. Control
// sends each command to servers.py over a new loopback connection, and the registry helpers lay
// out accounts and passwords under the current user. Other helpers build update files, language
// texts and times in the forms the tests need. The window helpers rest on Controls, which takes a
// sorted snapshot of a window's descendants that the finders and text readers filter by
// visibility. Failures of the servers, the password store or the language file throw, while a
// window that is not found comes back as nullptr.
const char kSettingsKey[] = "SOFTWARE\\Ombrix\\Mailvane\\1.1";
const char kAccountsKey[] = "SOFTWARE\\Microsoft\\Internet Account Manager\\Accounts";
const char kPasswordsKey[] = "SOFTWARE\\Ombrix\\Mailvane\\1.1\\POP";
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// An unset or empty variable throws, so a test run without its servers says so instead of trying
// to connect to port 0.
int ServerPort(const char* Variable) {
  const char* Value = std::getenv(Variable);
  if (!Value || !*Value) throw std::runtime_error(std::string(Variable) + " is not set: run under servers.py");
  return std::atoi(Value);
}

namespace {

struct TWinsock {
  TWinsock() {
    WSADATA Data;
    WSAStartup(MAKEWORD(2, 2), &Data);
  }
  ~TWinsock() { WSACleanup(); }
};

// Copying is deleted so that one handle is closed once. The destructor also closes it when Control
// leaves by an exception.
class TSocket {
 public:
  TSocket() : FSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~TSocket() {
    if (FSocket != INVALID_SOCKET) closesocket(FSocket);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  SOCKET Get() const { return FSocket; }

 private:
  SOCKET FSocket;
};

}  // namespace

std::string Control(const std::string& Command) {
  // Static, so Winsock starts on the first call and stays up until the process exits. It must
  // stand before S, whose constructor already calls socket().
  static TWinsock Winsock;
  TSocket S;
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<u_short>(ServerPort("MAILVANE_CONTROL_PORT")));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(S.Get(), reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
    throw std::runtime_error("no control port of servers.py");
  std::string Line = Command + "\n";
  if (send(S.Get(), Line.data(), static_cast<int>(Line.size()), 0) != static_cast<int>(Line.size()))
    throw std::runtime_error("cannot send to servers.py");
  // The reply is read byte by byte up to the line feed. A closed connection or a receive error
  // ends it too, and an empty reply then fails the "OK" test below.
  std::string Reply;
  char C;
  while (recv(S.Get(), &C, 1, 0) == 1 && C != '\n') Reply += C;
  if (!Reply.empty() && Reply.back() == '\r') Reply.pop_back();
  // Only the command's first word goes into the error, which keeps a long hex message out of the
  // test output: "add m1 46..." is reported as "add".
  if (Reply.rfind("OK", 0) != 0)
    throw std::runtime_error("servers.py: " + Command.substr(0, Command.find(' ')) + ": " + Reply);
  // Skips "OK" and the space after it: "OK 2" gives "2", and a bare "OK" gives an empty string.
  return Reply.size() > 3 ? Reply.substr(3) : "";
}

// Lets a message with spaces and line breaks travel as one word of a one-line command. The bytes
// are taken as unsigned because a negative char would index outside Digits.
std::string Hex(const std::string& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Result;
  for (unsigned char B : Bytes) {
    Result += Digits[B >> 4];
    Result += Digits[B & 15];
  }
  return Result;
}

// Empty text gives no parts at all, so an empty list counts as 0 and not as 1. Elsewhere empty
// parts are kept: "a||b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> Parts;
  if (Text.empty()) return Parts;
  size_t Start = 0;
  for (size_t P; (P = Text.find(Separator, Start)) != std::string::npos; Start = P + 1)
    Parts.push_back(Text.substr(Start, P - Start));
  Parts.push_back(Text.substr(Start));
  return Parts;
}

// From follows the colon directly, so callers pass the leading space themselves. Every 64th body
// character is a line break, which grows to two bytes: a BodyBytes of 100 gives 99 letters and one
// CR LF, 101 bytes, before the closing CR LF.
std::string MailMessage(const std::string& From, const std::string& Subject, size_t BodyBytes) {
  std::string Body;
  for (size_t I = 0; I < BodyBytes; ++I) Body += (I % 64 == 63) ? '\n' : static_cast<char>('a' + I % 26);
  std::string Text = "From:" + From + "\r\nTo: anna@example.org\r\nSubject: " + Subject +
                     "\r\nDate: Tue, 22 Dec 2026 05:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  for (char C : Body) Text += C == '\n' ? std::string("\r\n") : std::string(1, C);
  return Text + "\r\n";
}

// Writes no password; RememberPassword stores that separately under the same Id. Accounts with
// equal Ids share one key, so the later one overwrites the values of the earlier.
void WriteAccount(const TAccount& A) {
  using namespace testsupport;
  const std::string Key = std::string(kAccountsKey) + "\\" + A.Id;
  SetStringValue(HKEY_CURRENT_USER, Key, "Account Name", A.Name);
  SetStringValue(HKEY_CURRENT_USER, Key, "SMTP Server", A.Server);
  SetStringValue(HKEY_CURRENT_USER, Key, "POP3 Server", A.Server);
  SetDwordValue(HKEY_CURRENT_USER, Key, "POP3 Port", A.Port);
  SetStringValue(HKEY_CURRENT_USER, Key, "POP3 User Name", A.User);
  SetDwordValue(HKEY_CURRENT_USER, Key, "Leave Mail On Server", A.LeaveMailOnServer);
  if (A.TimeoutSeconds) SetDwordValue(HKEY_CURRENT_USER, Key, "POP3 Timeout", A.TimeoutSeconds);
}

void WriteBrokenAccount() {
  TAccount Broken;
  Broken.Name = "Broken";
  Broken.User = "broken";
  WriteAccount(Broken);
  // Must come after WriteAccount, which stores the port as a number. The second write replaces
  // both the data and the type of the value.
  testsupport::SetStringValue(HKEY_CURRENT_USER, std::string(kAccountsKey) + "\\" + Broken.Id, "POP3 Port", "110");
}

std::string ProtectForUser(const std::string& Plain) {
  DATA_BLOB In{static_cast<DWORD>(Plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(Plain.data()))};
  DATA_BLOB Out{};
  // With the user interface forbidden the call fails where it would otherwise prompt, so an
  // unattended test cannot hang on a dialog.
  if (!CryptProtectData(&In, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &Out))
    throw std::runtime_error("CryptProtectData fails");
  // Copied by length, since protected data may contain zero bytes, and before LocalFree releases
  // the buffer that the system allocated.
  std::string Result(reinterpret_cast<char*>(Out.pbData), Out.cbData);
  LocalFree(Out.pbData);
  return Result;
}

std::string UnprotectForUser(const std::string& Data) {
  DATA_BLOB In{static_cast<DWORD>(Data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(Data.data()))};
  DATA_BLOB Out{};
  if (!CryptUnprotectData(&In, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &Out)) return "";
  std::string Result(reinterpret_cast<char*>(Out.pbData), Out.cbData);
  LocalFree(Out.pbData);
  return Result;
}

std::string RememberedPassword(const std::string& Data, std::string* Server) {
  const std::string Plain = UnprotectForUser(Data);
  const std::size_t End = Plain.find('\0', 1);
  if (Plain.size() < 2 || Plain[0] != '\0' || Plain[1] != 'U' || End == std::string::npos) return "";
  if (Server) *Server = Plain.substr(2, End - 2);
  return Plain.substr(End + 1);
}

// The account id is the name of a binary value in the password key, which is created when missing.
// The key is closed before the result is checked, so the throw leaves no handle open.
void RememberPassword(const std::string& AccountId, const std::string& Password) {
  std::string Data = ProtectForUser(Password);
  HKEY Key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kPasswordsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot create the password store");
  LONG Rc = RegSetValueExA(Key, AccountId.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(Data.data()),
                           static_cast<DWORD>(Data.size()));
  RegCloseKey(Key);
  if (Rc != ERROR_SUCCESS) throw std::runtime_error("cannot remember the password");
}

namespace {
// Appends the value as it lies in memory, low byte first and without padding: uint16_t 0x0100
// becomes the bytes 00 01. The type of the argument sets the width in the file, hence the casts at
// the calls.
template <class T>
void Append(std::string& Bytes, T Value) {
  Bytes.append(reinterpret_cast<const char*>(&Value), sizeof(Value));
}
void AppendVersion(std::string& Bytes, const TRelease& R) {
  for (uint16_t N : {R.Major, R.Minor, R.Release, R.Build}) Append(Bytes, N);
}
}  // namespace

// Eight bytes of version, eight of date, a two-byte length, then the page without a terminator. A
// page of 10 characters makes 28 bytes.
std::string UpdateFileBytes(const TRelease& R) {
  std::string Bytes;
  AppendVersion(Bytes, R);
  Append(Bytes, R.Published);
  Append(Bytes, static_cast<uint16_t>(R.Page.size()));
  return Bytes + R.Page;
}

// A header of 10 bytes, then the releases. Here the date precedes the version, the reverse of
// UpdateFileBytes, and a zero byte ends the page instead of a length in front of it, so a page
// must not contain one.
std::string VersionListBytes(const std::vector<TRelease>& Releases) {
  std::string Bytes = "VILF";
  Append(Bytes, static_cast<uint16_t>(0x0100));
  Append(Bytes, static_cast<int32_t>(Releases.size()));
  for (const auto& R : Releases) {
    Append(Bytes, R.Published);
    AppendVersion(Bytes, R);
    Bytes += R.Page;
    Bytes += '\0';
  }
  return Bytes;
}

// A FILETIME counts units of 100 ns, 864000000000 to the day. No time zone is applied, so local
// time in gives local days out: 1900-01-01 12:00 becomes 2.5.
double DateOf(const SYSTEMTIME& Time) {
  FILETIME F;
  SystemTimeToFileTime(&Time, &F);
  ULARGE_INTEGER T{{F.dwLowDateTime, F.dwHighDateTime}};
  // 109205 days lie between 1601-01-01 and 1899-12-30.
  return static_cast<double>(T.QuadPart) / 864000000000.0 - 109205.0;
}

double LocalDate(double OffsetDays) {
  SYSTEMTIME Now;
  GetLocalTime(&Now);
  return DateOf(Now) + OffsetDays;
}

int64_t UnixTime() {
  FILETIME Utc;
  GetSystemTimeAsFileTime(&Utc);
  ULARGE_INTEGER T{{Utc.dwLowDateTime, Utc.dwHighDateTime}};
  // Whole seconds since 1601, less the 134774 days of 86400 seconds up to 1970.
  return static_cast<int64_t>(T.QuadPart / 10000000ULL) - 11644473600LL;
}

void SetLanguageTexts(const std::string& FileName, const std::string& Section,
                      const std::vector<std::pair<int, std::string>>& Texts) {
  for (const auto& [Number, Value] : Texts)
    if (!WritePrivateProfileStringA(Section.c_str(), std::to_string(Number).c_str(), Value.c_str(), FileName.c_str()))
      throw std::runtime_error("cannot write " + FileName);
}

HWND FindVisibleWindow(const char* ClassName) {
  // Each search resumes behind the last window found, so a hidden window of the class does not
  // mask a visible one.
  for (HWND Wnd = nullptr; (Wnd = FindWindowExA(nullptr, Wnd, ClassName, nullptr)) != nullptr;)
    if (IsWindowVisible(Wnd)) return Wnd;
  return nullptr;
}

HWND WaitForVisibleWindow(const char* ClassName, DWORD TimeoutMs) {
  HWND Found = nullptr;
  if (!WaitFor([&] { return (Found = FindVisibleWindow(ClassName)) != nullptr; }, TimeoutMs)) return nullptr;
  // A window may be placed just after it appears; a click must find it where it stays.
  RECT Before{}, After{};
  GetWindowRect(Found, &After);
  // Up to ten looks, 300 ms apart, end at the first that finds the window unmoved. This comes on
  // top of TimeoutMs: at least 0.3 s, at most about 3 s.
  for (int I = 0; I < 10; ++I) {
    Before = After;
    Sleep(300);
    GetWindowRect(Found, &After);
    if (EqualRect(&Before, &After)) break;
  }
  return Found;
}

// A window that is merely hidden counts as gone, just like a destroyed one.
bool WaitForWindowGone(HWND Wnd, DWORD TimeoutMs) {
  return WaitFor([&] { return !IsWindow(Wnd) || !IsWindowVisible(Wnd); }, TimeoutMs);
}

std::string WindowText(HWND Wnd) {
  int Length = GetWindowTextLengthA(Wnd);
  std::string Text(static_cast<size_t>(Length) + 1, '\0');
  // Cut to the count really copied, because the length asked for beforehand may be larger than the
  // text.
  Text.resize(static_cast<size_t>(GetWindowTextA(Wnd, Text.data(), Length + 1)));
  return Text;
}

namespace {
BOOL CALLBACK CollectControl(HWND Wnd, LPARAM Param) {
  char Class[128] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  TControl C{Wnd,
             Class,
             WindowText(Wnd),
             static_cast<DWORD>(GetWindowLongA(Wnd, GWL_STYLE)),
             {},
             IsWindowVisible(Wnd) != FALSE,
             IsWindowEnabled(Wnd) != FALSE};
  GetWindowRect(Wnd, &C.Rect);
  reinterpret_cast<std::vector<TControl>*>(Param)->push_back(C);
  return TRUE;
}
}  // namespace

std::vector<TControl> Controls(HWND Parent) {
  std::vector<TControl> Found;
  EnumChildWindows(Parent, CollectControl, reinterpret_cast<LPARAM>(&Found));
  // Rows are told apart by the exact top edge, so a control one pixel higher comes first even if
  // it lies further right. The stable sort keeps the enumeration order for controls that share a
  // corner.
  std::stable_sort(Found.begin(), Found.end(), [](const TControl& A, const TControl& B) {
    return A.Rect.top != B.Rect.top ? A.Rect.top < B.Rect.top : A.Rect.left < B.Rect.left;
  });
  return Found;
}

HWND FindControl(HWND Parent, const std::string& Text, const char* ClassName) {
  for (const auto& C : Controls(Parent))
    if (C.Visible && C.Text == Text && (!ClassName || _stricmp(C.ClassName.c_str(), ClassName) == 0)) return C.Wnd;
  return nullptr;
}

std::string ShownText(HWND Parent) {
  std::string Text;
  for (const auto& C : Controls(Parent))
    if (C.Visible) Text += C.Text;
  return Text;
}

std::string ShownTextUtf8(HWND Parent) {
  std::string Text;
  for (const auto& C : Controls(Parent))
    if (C.Visible) Text += testsupport::WindowTextUtf8(C.Wnd);
  return Text;
}

HWND FindPasswordBox(HWND Dialog) {
  // The class is tested along with the style because the low style bits belong to each window
  // class, and the ES_PASSWORD bit means something else outside an edit box.
  for (const auto& C : Controls(Dialog))
    if (C.Visible && _stricmp(C.ClassName.c_str(), "Edit") == 0 && (C.Style & ES_PASSWORD)) return C.Wnd;
  return nullptr;
}

namespace {
// Absolute mouse input runs from 0 to 65535 across the primary screen, whatever its resolution: on
// a screen 1920 pixels wide, pixel 1919 maps to 65535.
void MouseAt(int X, int Y, DWORD Flags) {
  INPUT In{};
  In.type = INPUT_MOUSE;
  In.mi.dx = MulDiv(X, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  In.mi.dy = MulDiv(Y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  In.mi.dwFlags = Flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &In, sizeof(In));
}
}  // namespace

// This is real input, so it reaches whichever window lies on top at that point; the target must be
// uncovered. The pauses give the program time to handle each step.
void Click(HWND Wnd) {
  RECT R;
  GetWindowRect(Wnd, &R);
  int X = (R.left + R.right) / 2, Y = (R.top + R.bottom) / 2;
  SetCursorPos(X, Y);
  MouseAt(X, Y, 0);
  Sleep(100);
  MouseAt(X, Y, MOUSEEVENTF_LEFTDOWN);
  Sleep(50);
  MouseAt(X, Y, MOUSEEVENTF_LEFTUP);
  Sleep(200);
}

void TypeInto(HWND Edit, const std::string& Text) {
  // Selects the whole text, which the backspace then deletes. SendMessage returns once a key is
  // handled, so the new text is complete when the function ends, and the box needs no focus.
  SendMessageA(Edit, EM_SETSEL, 0, -1);
  SendMessageA(Edit, WM_CHAR, VK_BACK, 0);
  for (unsigned char C : Text) SendMessageA(Edit, WM_CHAR, C, 0);
}

bool IsChecked(HWND CheckBox) { return SendMessageA(CheckBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The caller closes the handle. Take it before asking the window to close, as the window no longer
// leads to its process once it is destroyed.
HANDLE OwnerProcess(HWND Wnd) {
  DWORD Pid = 0;
  if (!Wnd || !GetWindowThreadProcessId(Wnd, &Pid)) return nullptr;
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, Pid);
}

}  // namespace e2e
