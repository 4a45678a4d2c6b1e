// The resident's notification-area icon, as the real executable shows it:
// a refused logon warns until the next good check, and mail announced while
// the user was away stays there until the icon is clicked.
#include "E2EFixture.h"

#include <shellapi.h>

using namespace e2e;

namespace {

// The icon's window in the resident, whose text is the icon's tooltip.
std::string TrayText() {
  HWND Window = FindWindowA("TTrayIconWindow", nullptr);
  return Window ? WindowText(Window) : "";
}

bool ShellHasIcon() {
  NOTIFYICONDATAA Data{};
  Data.cbSize = NOTIFYICONDATAA_V2_SIZE;
  Data.hWnd = FindWindowA("TTrayIconWindow", nullptr);
  Data.uID = 1;
  return Data.hWnd && Shell_NotifyIconA(NIM_MODIFY, &Data) != FALSE;
}

}  // namespace

TEST_F(EndToEnd, TrayIconWarnsOfARefusedLogonAndKeepsMissedMail) {
  Control("user anna right-pass-3");
  Control("add m1 " + Hex(MailMessage(" Anna <anna@example.org>", "Hello", 200)));
  TAccount Account;
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
  Account.User = "anna";
  WriteAccount(Account);
  RememberPassword(Account.Id, "wrong-pass");
  const std::string Record = Dir + "mail-program.record";
  SetEnvironmentVariableA("MAILVANE_RECORD_FILE", Record.c_str());
  SetSetting("FileName", testsupport::HostPath(MAILVANE_RECORDER_PATH));

  Start("-STARTUP");
  EXPECT_EQ(TrayText(), "") << "nothing to tell yet";
  HWND Logon = WaitForVisibleWindow("TfmLogin", 60000);
  ASSERT_NE(Logon, nullptr) << "no logon dialog" << Log();
  Click(FindControl(Logon, "Cancel"));
  ASSERT_TRUE(WaitFor([] { return !TrayText().empty(); }, 15000)) << "no icon after the refused logon" << Log();
  EXPECT_EQ(TrayText().rfind("Checking Home mail failed: ", 0), 0u) << TrayText();
  EXPECT_TRUE(ShellHasIcon());

  // The right password for the next cycle; its new-mail window closes by itself.
  RememberPassword(Account.Id, "right-pass-3");
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "no new-mail window" << Log();
  ASSERT_TRUE(WaitForWindowGone(Message, 40000));
  ASSERT_TRUE(WaitFor([] { return TrayText().find("Missed") == 0; }, 5000)) << TrayText();
  EXPECT_EQ(TrayText().find("Missed new mail: 1 in Home mail since "), 0u) << TrayText();
  EXPECT_EQ(TrayText().find("failed"), std::string::npos) << "the good check did not clear the warning";
  EXPECT_TRUE(ShellHasIcon());

  // A click on the icon, as the shell reports it: the mail program starts and the icon goes.
  PostMessageA(FindWindowA("TTrayIconWindow", nullptr), WM_APP + 1, 1, NIN_SELECT);
  EXPECT_TRUE(WaitFor([&] { return !testsupport::ReadFileBytes(Record).empty(); }, 10000))
      << "the mail program was not started";
  EXPECT_TRUE(WaitFor([] { return TrayText().empty(); }, 5000)) << TrayText();
  EXPECT_FALSE(ShellHasIcon());
}
