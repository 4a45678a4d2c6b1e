// No password in the clear, on disk or on the wire: logons with Remember
// ticked, refused twice and then right, and an account whose server offers
// STLS in plain text. Afterwards every typed password is looked for in every
// file of the Wine prefix and of the program's folder, and in what the
// STLS-offering server received: as it is, in UTF-16LE, and in hexadecimal as
// the registry files write it.
#include <cstdio>
#include <cstdlib>

#include "E2EFixture.h"

using namespace e2e;

namespace {

// The Unix path of a Windows one, from Wine itself.
std::string UnixPath(const std::string& WindowsPath) {
  using TGetUnixFileName = char*(__cdecl*)(const wchar_t*);
  auto GetUnixFileName = reinterpret_cast<TGetUnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!GetUnixFileName) return "";
  std::wstring Wide(WindowsPath.begin(), WindowsPath.end());
  char* Path = GetUnixFileName(Wide.c_str());
  if (!Path) return "";
  std::string Result = Path;
  HeapFree(GetProcessHeap(), 0, Path);
  return Result;
}

// What find-secret found: empty for nothing; the places and spellings otherwise.
struct TSearch {
  int Files = 0;
  std::string Found;
};

TSearch FindSecret(const std::string& Secret, const std::vector<std::string>& Paths) {
  std::string Command = "find-secret " + Hex(Secret);
  for (const std::string& Path : Paths) Command += " " + Path;
  const std::string Reply = Control(Command);
  TSearch Result;
  const std::size_t Files = Reply.find("files="), Found = Reply.find(" found=");
  if (Files != std::string::npos) Result.Files = std::atoi(Reply.c_str() + Files + 6);
  if (Found != std::string::npos) Result.Found = Reply.substr(Found + 7);
  else Result.Found = "no answer: " + Reply;
  return Result;
}

}  // namespace

TEST_F(EndToEnd, NoPasswordIsLeftInTheClearOnDiskOrOnTheWire) {
  const std::string Wrong1 = "Wr0ng-first-qz7", Wrong2 = "Wr0ng-second-qz7", Right = "R1ght-final-qz7";
  Control("user anna " + Right);
  Control("add m1 " + Hex(MailMessage("Maria <maria@example.org>", "Minutes", 800)));

  TAccount Home;
  Home.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
  Home.User = "anna";
  WriteAccount(Home);
  // Offers STLS and never encrypts: the remembered password must not follow.
  TAccount Offered;
  Offered.Id = "00000002";
  Offered.Name = "Offered";
  Offered.Port = static_cast<DWORD>(ServerPort("MAILVANE_STLS_PORT"));
  Offered.User = "anna";
  Offered.TimeoutSeconds = 5;
  WriteAccount(Offered);
  RememberPassword(Offered.Id, Right);

  Start("-STARTUP");
  // No password yet, then two refusals, each answered with Remember ticked.
  for (const std::string& Typed : {Wrong1, Wrong2}) {
    SCOPED_TRACE(Typed);
    HWND Logon = WaitForVisibleWindow("TfmLogin", 60000);
    ASSERT_NE(Logon, nullptr) << "no logon dialog" << Log();
    HWND Remember = FindControl(Logon, "Remember Password");
    ASSERT_NE(Remember, nullptr);
    EXPECT_TRUE(IsChecked(Remember));
    HWND Password = FindPasswordBox(Logon);
    ASSERT_NE(Password, nullptr);
    TypeInto(Password, Typed);
    Click(FindControl(Logon, "OK"));
    ASSERT_TRUE(WaitForWindowGone(Logon, 10000));
  }
  // Neither wrong one was remembered: the next cycle asks before connecting.
  HWND Logon = WaitForVisibleWindow("TfmLogin", 60000);
  ASSERT_NE(Logon, nullptr) << "no logon dialog in the second cycle" << Log();
  TypeInto(FindPasswordBox(Logon), Right);
  Click(FindControl(Logon, "OK"));
  HWND Message = WaitForVisibleWindow("TfmMessage", 30000);
  ASSERT_NE(Message, nullptr) << "no new-mail window after the right password" << Log();
  Click(FindControl(Message, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Message, 5000));
  EXPECT_EQ(CountRelayLines("PASS"), 3) << "two refused, then the right one";

  // The offered encryption was taken up or the account failed; either way
  // nothing but CAPA and STLS went out in the clear.
  const std::string Received = Control("stls-received");
  EXPECT_NE(Received.find(Hex("CAPA\r\nSTLS\r\n")), std::string::npos) << Received;
  EXPECT_EQ(Received.find(Hex("USER")), std::string::npos);
  EXPECT_EQ(Received.find(Hex("PASS")), std::string::npos);

  // The resident ends as at a log-off, and its files are complete.
  for (auto& P : Processes) {
    HWND Wnd = FindWindowA("TfmMailvane", "Mailvane");
    if (Wnd) SendMessageTimeoutA(Wnd, 0x0500, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    EXPECT_TRUE(Ended(P.hProcess, 15000));
  }

  const char* Prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(Prefix, nullptr);
  const std::string ProgramFolder = UnixPath(Dir);
  ASSERT_FALSE(ProgramFolder.empty());
  const std::vector<std::string> Places = {Prefix, ProgramFolder};

  // The search can see what it looks for: the protected password, as the
  // registry file holds it once Wine has written it out (it does so within
  // half a minute of a change), and a planted text in UTF-16LE.
  DWORD Type = 0;
  std::string Stored;
  ASSERT_TRUE(testsupport::GetRawValue(HKEY_CURRENT_USER, kPasswordsKey, Home.Id, Type, Stored));
  EXPECT_EQ(RememberedPassword(Stored), Right);
  const std::string Planted = "planted-qz7";
  std::string Wide;
  for (char C : Planted) Wide += std::string{C, '\0'};
  testsupport::WriteFileBytes(Dir + "planted.txt", Wide);
  TSearch Known;
  ASSERT_TRUE(WaitFor(
      [&] {
        Known = FindSecret(Stored, {Prefix});
        return Known.Found.find("user.reg:ASCII registry hex") != std::string::npos;
      },
      90000))
      << "the protected password never reached the registry file: " << Known.Found;
  EXPECT_NE(FindSecret(Planted, {ProgramFolder}).Found.find("planted.txt:UTF-16LE"), std::string::npos);
  DeleteFileA((Dir + "planted.txt").c_str());

  for (const std::string& Secret : {Wrong1, Wrong2, Right}) {
    const TSearch Search = FindSecret(Secret, Places);
    EXPECT_EQ(Search.Found, "") << Secret;
    EXPECT_GT(Search.Files, 10) << "the search saw too little to mean anything";
    std::printf("%s password: %d files searched, found: %s\n", Secret == Right ? "right" : "a wrong",
                Search.Files, Search.Found.empty() ? "nothing" : Search.Found.c_str());
  }
}
