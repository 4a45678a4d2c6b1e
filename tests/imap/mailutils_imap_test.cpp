// An IMAP account against a real GNU mailutils imap4d, started by
// run-with-mailutils-imap4d.sh. That server gives the mailbox a new
// UIDVALIDITY at every read-only session (its mbox cannot keep one without
// writing), so every check meets UIDs it has never seen: unread mail must
// still be announced once, and a message with an outsized sender must not
// silence the messages beside it. The mbox is left as it was. The same
// server set up with login-disabled would take AUTHENTICATE PLAIN in the
// clear: it gets no password, and nobody is asked for one.
#include <cstdlib>
#include <string>
#include <vector>

#include "LogonDriver.h"
#include "MailFixture.h"
#include "mail/uMessageCache.h"

using namespace mailtest;

namespace {

using testsupport::Env;

std::string Inbox() { return testsupport::HostPath(Env("MAILVANE_MAILUTILS_INBOX")); }

// One message of an mbox file; a read one carries the Status that says so.
std::string MboxMessage(const std::string& From, const std::string& Fields, bool Read = false) {
  return "From sender@example.test Mon Jan  4 00:00:00 2027\n"
         "From: " +
         From + "\n" + Fields + "Subject: test\n" + (Read ? "Status: RO\n" : "") + "\nHello.\n\n";
}

// The UIDVALIDITY the cache's ids were written under ("V.UID" lines).
std::string CachedValidity(const std::string& Cache) {
  std::vector<std::string> Lines = ParseCacheText(ReadCacheFile(Cache));
  return Lines.empty() ? "" : Lines[0].substr(0, Lines[0].find('.'));
}

class MailutilsImapTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    dmResource->FPop3->Free();
    dmResource->FPop3 = nullptr;
    Cache = SetUpImapAccount("127.0.0.1", std::atoi(Env("MAILVANE_MAILUTILS_PORT").c_str()),
                             Env("MAILVANE_MAILUTILS_USER"), Env("MAILVANE_MAILUTILS_PASSWORD"), 10);
  }
  void TearDown() override {
    dmResource->FPop3 = new TNMPOP3(dmResource);
    testsupport::DeleteFileIfExists(Cache);
    MailTest::TearDown();
  }
  std::string Cache;
};

}  // namespace

TEST_F(MailutilsImapTest, UnreadMailIsAnnouncedOnceThoughEverySessionHasANewUidValidity) {
  std::string Mbox = MboxMessage("Sender 1 <one@example.test>", "Message-ID: <m1@example.test>\n") +
                     MboxMessage("Sender 2 <two@example.test>", "", true) +
                     MboxMessage("Sender 3 <three@example.test>", "Date: Mon, 4 Jan 2027 00:00:00 +0000\n");
  testsupport::WriteFileBytes(Inbox(), Mbox);

  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 1 <one@example.test>");
  std::string Validity = CachedValidity(Cache);
  ASSERT_NE(Validity, "");
  for (int Check = 2; Check <= 3; ++Check) {
    SCOPED_TRACE(Check);
    // The server's UIDVALIDITY follows the clock's seconds.
    Sleep(1100);
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 0);
    // The case this is about: the server did give new UIDs.
    EXPECT_NE(CachedValidity(Cache), Validity);
    Validity = CachedValidity(Cache);
  }

  // News among them is still news, once; the outsized sender costs only
  // its own name.
  Mbox +=
      MboxMessage("Sender 4 <four@example.test>", "Message-ID: <m4@example.test>\n") +
      MboxMessage("\"" + std::string(1536 * 1024, 'x') + "\" <big@example.test>", "Message-ID: <m5@example.test>\n");
  testsupport::WriteFileBytes(Inbox(), Mbox);
  Sleep(1100);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 4 <four@example.test>");
  Sleep(1100);
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_NE(CachedValidity(Cache), Validity);

  const std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find("IMAP message 5 of account imap on 127.0.0.1: its From field is longer than"), std::string::npos)
      << Log;
  EXPECT_EQ(Log.find("EImapError"), std::string::npos) << Log;
  EXPECT_EQ(testsupport::ReadFileBytes(Inbox()), Mbox);
}

TEST_F(MailutilsImapTest, AServerThatAllowsNoLogonInTheClearGetsNoPassword) {
  testsupport::WriteFileBytes(Inbox(), MboxMessage("Sender 1 <one@example.test>", ""));
  SetAccountNumber("imap", "IMAP Port", static_cast<DWORD>(std::atoi(Env("MAILVANE_MAILUTILS_NOLOGIN_PORT").c_str())));
  for (bool Remembered : {true, false}) {
    SCOPED_TRACE(Remembered ? "password remembered" : "no password");
    if (!Remembered) testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    logontest::TLogonDriver Driver(std::vector<logontest::TLogonDriver::TScript>{});
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 0);
  }
  const std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find("allows no logon in the clear"), std::string::npos) << Log;
  const std::string ServerLog =
      testsupport::ReadFileBytes(testsupport::HostPath(Env("MAILVANE_MAILUTILS_NOLOGIN_LOG")));
  ASSERT_NE(ServerLog.find("started"), std::string::npos) << ServerLog;
  EXPECT_EQ(ServerLog.find("logged in"), std::string::npos) << ServerLog;
}
