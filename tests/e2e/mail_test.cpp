// The resident instance against Dovecot: what the user is shown and what
// stays in the message-id cache from one cycle to the next.
#include "E2EFixture.h"

using namespace e2e;

namespace {

const char kUser[] = "anna";
const char kPassword[] = "pop-pass-1";
// Ivan Petrov in KOI8-R, base64; shown in Cyrillic letters (read back in UTF-8).
const char kKoi8Sender[] = " =?koi8-r?B?6dfBziDwxdTSz9c=?= <ivan@example.org>";
const char kIvanPetrovUtf8[] = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2";

FILETIME LastWrite(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &Data);
  return Data.ftLastWriteTime;
}

}  // namespace

TEST_F(EndToEnd, ResidentAnnouncesEachMessageOnceAndKeepsTheCacheInServerOrder) {
  Control(std::string("user ") + kUser + " " + kPassword);
  const std::string First = MailMessage(kKoi8Sender, "Hello", 3000);
  Control("add m1 " + Hex(First));
  TAccount Account;
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
  Account.User = kUser;
  WriteAccount(Account);
  RememberPassword(Account.Id, kPassword);
  const std::string Cache = CacheFile("127.0.0.1", kUser);

  Start("-STARTUP");
  DWORD Started = GetTickCount();
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "no new-mail window" << Log();
  EXPECT_GE(GetTickCount() - Started, 25000u) << "the first cycle ran before one interval had passed";
  EXPECT_EQ(ShownTextUtf8(Message), std::string("Notification") + "New mail has arrived from " + kIvanPetrovUtf8 +
                                        ", size " + std::to_string(First.size() / 1024) + " KB." + "Open ...Cancel");
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(ServerIds()));
  Click(FindControl(Message, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Message, 5000)) << "Cancel does not close the new-mail window";

  // Two more arrive together: one window with their number and total size.
  const std::string Second = MailMessage(" Support Desk <support@example.org>", "Ticket", 5000);
  const std::string Third = MailMessage(" =?windows-1251?Q?=CC=E0=F0=E8=FF?= <maria@example.org>", "Re", 9000);
  Control("add m2 " + Hex(Second));
  Control("add m3 " + Hex(Third));
  Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "no window for the added messages" << Log();
  EXPECT_EQ(ShownText(Message), "NotificationYou have 2 new messages, total size " +
                                    std::to_string((Second.size() + Third.size()) / 1024) + " KB.Open ...Cancel");
  const auto Ids = ServerIds();
  ASSERT_EQ(Ids.size(), 3u);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(Ids));
  Click(FindControl(Message, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Message, 5000));

  // An unchanged mailbox: a whole session without a summary fetch, no
  // window, and the file is not written again.
  int Sessions = CountRelayLines("QUIT");
  FILETIME Written = LastWrite(Cache);
  int Summaries = CountRelayLines("TOP ");
  ASSERT_TRUE(WaitForSessions(Sessions + 1, 45000)) << "no further cycle";
  Sleep(2000);
  EXPECT_EQ(FindVisibleWindow("TfmMessage"), nullptr) << "seen mail announced again";
  EXPECT_EQ(CountRelayLines("TOP "), Summaries);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(Ids));
  FILETIME Now = LastWrite(Cache);
  EXPECT_EQ(CompareFileTime(&Written, &Now), 0) << "the unchanged cache was written again";

  // A message deleted on the server leaves the cache, and nothing is announced.
  Control("delete m2");
  ASSERT_TRUE(WaitForSessions(Sessions + 2, 45000)) << "no further cycle";
  Sleep(2000);
  EXPECT_EQ(FindVisibleWindow("TfmMessage"), nullptr);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf({Ids[0], Ids[2]}));

  // Mail is only ever read: no command that changes the mailbox, and a clean run logs nothing.
  for (const auto& Line : RelayLines()) EXPECT_NE(Line.rfind("DELE", 0), 0u) << Line;
  EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES) << Log();
}
