// The resident instance with one POP3 and one IMAP account on the same
// Dovecot mailbox: the first cycle announces what each account finds new,
// and a message that arrives afterwards is pushed through the IMAP
// account's idle long before the next cycle.
#include "E2EFixture.h"

using namespace e2e;

namespace {

const char kUser[] = "anna";
const char kPassword[] = "imap-pass-1";

bool Exists(const std::string& FileName) { return GetFileAttributesA(FileName.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteImapAccount(const std::string& Id, DWORD Port) {
  const std::string Key = std::string("\\SOFTWARE\\Microsoft\\Internet Account Manager\\Accounts\\") + Id;
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "Account Name", "Work mail");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "SMTP Server", "127.0.0.1");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "IMAP Server", "127.0.0.1");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "IMAP User Name", kUser);
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "IMAP Port", Port);
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "IMAP Timeout", 30);
}

}  // namespace

TEST_F(EndToEnd, Pop3AndImapAccountsAreCheckedAndImapMailIsPushed) {
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add m1 " + Hex(MailMessage(" First <first@example.org>", "One", 1000)));
  Control("add m2 " + Hex(MailMessage(" Second <second@example.org>", "Two", 2000)));
  TAccount Pop3;
  Pop3.Port = static_cast<DWORD>(ServerPort("MAILVANE_POP3_PORT"));
  Pop3.User = kUser;
  WriteAccount(Pop3);
  RememberPassword(Pop3.Id, kPassword);
  WriteImapAccount("00000002", static_cast<DWORD>(ServerPort("MAILVANE_IMAP_PORT")));
  RememberPassword("00000002", kPassword);

  Start("-STARTUP");
  // Both accounts see both messages: four in the first cycle's window.
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "no new-mail window" << Log();
  EXPECT_NE(ShownText(Message).find("You have 4 new messages"), std::string::npos) << ShownText(Message);
  Click(FindControl(Message, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Message, 5000));
  EXPECT_TRUE(Exists(CacheFile("127.0.0.1", kUser)));
  EXPECT_TRUE(Exists(Dir + "imap#127.0.0.1." + kUser + ".mil"));

  // The idle starts after the cycle; a message then comes at once, through
  // the IMAP account alone, well before the next cycle (30 s and more).
  Sleep(3000);
  const DWORD Added = GetTickCount();
  Control("add m3 " + Hex(MailMessage(" Third <third@example.org>", "Three", 3000)));
  Message = WaitForVisibleWindow("TfmMessage", 20000);
  ASSERT_NE(Message, nullptr) << "the new message was not pushed" << Log();
  EXPECT_LT(GetTickCount() - Added, 15000u) << "shown by the next cycle, not pushed";
  EXPECT_NE(ShownText(Message).find("Third"), std::string::npos) << ShownText(Message);
  std::printf("push to window: %lu ms\n", static_cast<unsigned long>(GetTickCount() - Added));
  Click(FindControl(Message, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Message, 5000));
  EXPECT_EQ(Log(), "");
}
