// A remembered password that the server refuses: the resident instance asks
// in the logon dialog, remembers the answer, and logs on with it next time.
#include "E2EFixture.h"

using namespace e2e;

TEST_F(EndToEnd, RefusedPasswordIsAskedForOnceAndTheRememberedAnswerLogsOnNextTime) {
  const std::string Right = "right-pass-2";
  Control("user anna " + Right);
  Control("add m1 " + Hex(MailMessage(" =?windows-1251?Q?=CC=E0=F0=E8=FF=20=D1=E8=E4=EE=F0=EE=E2=E0?= "
                                      "<maria@example.org>",
                                      "Minutes", 1500)));
  TAccount Account;
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
  Account.User = "anna";
  WriteAccount(Account);
  RememberPassword(Account.Id, "wrong-pass");

  Start("-STARTUP");
  HWND Logon = WaitForVisibleWindow("TfmLogin", 60000);
  ASSERT_NE(Logon, nullptr) << "no logon dialog" << Log();
  EXPECT_EQ(WindowText(Logon), "Logon - Home mail");
  EXPECT_NE(FindControl(Logon, "127.0.0.1"), nullptr) << "the server is not named";
  // The refused password was sent once, and the server still waits for the answer.
  EXPECT_EQ(CountRelayLines("PASS"), 1);
  EXPECT_EQ(CountRelayLines("QUIT"), 0);
  HWND Remember = FindControl(Logon, "Remember Password");
  ASSERT_NE(Remember, nullptr);
  EXPECT_TRUE(IsChecked(Remember));
  HWND Password = FindPasswordBox(Logon);
  ASSERT_NE(Password, nullptr);
  TypeInto(Password, Right);
  Click(FindControl(Logon, "OK"));

  HWND Message = WaitForVisibleWindow("TfmMessage", 30000);
  ASSERT_NE(Message, nullptr) << "no new-mail window after the logon" << Log();
  // "Maria Sidorova", sent in Windows-1251, read back in UTF-8.
  EXPECT_NE(ShownTextUtf8(Message).find("\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F "
                                        "\xD0\xA1\xD0\xB8\xD0\xB4\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0"),
            std::string::npos)
      << ShownTextUtf8(Message);
  Click(FindControl(Message, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Message, 5000));

  // Remembered for this user only, and never in the clear.
  DWORD Type = 0;
  std::string Stored;
  ASSERT_TRUE(testsupport::GetRawValue(HKEY_CURRENT_USER, kPasswordsKey, Account.Id, Type, Stored));
  EXPECT_EQ(Type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(Stored.find(Right), std::string::npos);
  std::string Server;
  EXPECT_EQ(RememberedPassword(Stored, &Server), Right);
  EXPECT_EQ(Server, "127.0.0.1") << "bound to the server it was typed for";

  // The next cycle logs on with it at the first attempt and asks nothing.
  int Passes = CountRelayLines("PASS");
  bool Asked = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        Asked = Asked || FindVisibleWindow("TfmLogin") != nullptr;
        return CountRelayLines("QUIT") >= 2;
      },
      45000))
      << "no second cycle";
  EXPECT_FALSE(Asked) << "the logon dialog was shown again";
  EXPECT_EQ(CountRelayLines("PASS"), Passes + 1);
  EXPECT_EQ(FindVisibleWindow("TfmMessage"), nullptr);
  EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES) << Log();
}

// The program is asked to close ($0500, as -UNINSTALL and a new start send
// it) while the logon dialog waits for an answer: the resident instance ends
// at once, asks about no other account and logs no failed logon.
TEST_F(EndToEnd, CloseRequestDuringTheLogonDialogEndsTheResidentAtOnce) {
  Control("user anna right-pass-3");
  TAccount First;
  First.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
  First.User = "anna";
  WriteAccount(First);
  RememberPassword(First.Id, "wrong-pass");
  // No password: this account would be asked about before it connects.
  TAccount Second = First;
  Second.Id = "00000002";
  Second.Name = "Work mail";
  WriteAccount(Second);

  PROCESS_INFORMATION Resident = Start("-STARTUP");
  HWND Logon = WaitForVisibleWindow("TfmLogin", 60000);
  ASSERT_NE(Logon, nullptr) << "no logon dialog" << Log();
  ASSERT_EQ(WindowText(Logon), "Logon - Home mail");
  HWND Window = FindWindowA("TfmMailvane", "Mailvane");
  ASSERT_NE(Window, nullptr);
  DWORD_PTR Answer = 0;
  EXPECT_NE(SendMessageTimeoutA(Window, 0x0500, 0, 0, SMTO_ABORTIFHUNG, 5000, &Answer), 0);

  bool AskedAgain = false;
  EXPECT_TRUE(WaitFor(
      [&] {
        HWND Shown = FindVisibleWindow("TfmLogin");
        AskedAgain = AskedAgain || (Shown != nullptr && WindowText(Shown) != "Logon - Home mail");
        return Ended(Resident.hProcess, 0);
      },
      10000))
      << "the resident instance did not end";
  EXPECT_FALSE(AskedAgain) << "a dialog for the next account was shown";
  EXPECT_EQ(CountRelayLines("USER"), 1);
  EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES) << Log();
}
