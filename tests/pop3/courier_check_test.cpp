// The account check against a real Courier POP3 server, started by
// run-with-courier.sh. Courier's login process hands the connection to the
// mailbox process once it has taken the password, and drops whatever the
// client wrote behind it: every check must still find the mail.
#include <cstdlib>
#include <string>

#include "LogonDriver.h"
#include "MailFixture.h"

using namespace mailtest;
using namespace logontest;

namespace {

using testsupport::Env;

// The Maildir as Wine sees it.
std::string Maildir() { return testsupport::HostPath(Env("MAILVANE_COURIER_MAILDIR")) + "\\"; }

void EmptyMailbox() {
  for (const char* Dir : {"new\\", "cur\\"}) {
    WIN32_FIND_DATAA Data;
    HANDLE Find = FindFirstFileA((Maildir() + Dir + "*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((Maildir() + Dir + Data.cFileName).c_str());
    } while (FindNextFileA(Find, &Data));
    FindClose(Find);
  }
}

// Delivers a message the way a mail server does: written in tmp/, moved to
// new/, with the system's line ends (Courier adds a CR to each LF it sends).
void Deliver(const std::string& Name, const std::string& From) {
  const std::string Text =
      "From: " + From + "\nSubject: " + Name + "\nMessage-ID: <" + Name + "@example.test>\n\nHello.\n";
  testsupport::WriteFileBytes(Maildir() + "tmp\\" + Name, Text);
  ASSERT_TRUE(MoveFileA((Maildir() + "tmp\\" + Name).c_str(), (Maildir() + "new\\" + Name).c_str()));
}

class CourierTest : public DataModuleTest {
 protected:
  void SetUp() override {
    if (Env("MAILVANE_COURIER_PORT").empty()) GTEST_SKIP() << "run through tests/pop3/run-with-courier.sh";
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
    AddMailAccount("00000001", "127.0.0.1", Env("MAILVANE_COURIER_USER"));
    SetAccountNumber("00000001", "POP3 Port", static_cast<DWORD>(std::atoi(Env("MAILVANE_COURIER_PORT").c_str())));
    SetAccountNumber("00000001", "POP3 Timeout", 10);
    SetAccountNumber("00000001", "Leave Mail On Server", 1);
    RememberPassword(Env("MAILVANE_COURIER_PASSWORD"));
    Cache = dmResource->GetCacheFileName("00000001");
    testsupport::DeleteFileIfExists(Cache);
    // Every test starts with an empty mailbox.
    EmptyMailbox();
  }
  void RememberPassword(const std::string& Password) {
    WriteStoredPassword("00000001", dmResource->ProtectPassword(Password));
  }
  void TearDown() override {
    if (!dmResource) return;
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    testsupport::DeleteFileIfExists(Cache);
  }
  std::string Log() { return testsupport::ReadFileBytes(LogName); }
  std::string Cache;
};

TEST_F(CourierTest, EveryCheckFindsTheMailFromTheFirstOn) {
  Deliver("m1", "Sender 1 <s1@example.test>");
  Deliver("m2", "Sender 2 <s2@example.test>");
  // The first check knows no id: the summaries are asked for as soon as
  // the logon allows.
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 1 <s1@example.test>");
  EXPECT_EQ(Log(), "");

  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  EXPECT_EQ(Log(), "");

  // Knowing some ids, the check asks for the one new summary alone.
  Deliver("m3", "Sender 3 <s3@example.test>");
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 3 <s3@example.test>");

  // Every message, every check.
  SetAccountNumber("00000001", "Leave Mail On Server", 0);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 3);
  EXPECT_EQ(Log(), "");
}

// Courier answers a wrong password after a pause and then takes the logon
// again on the same connection: the password typed in the dialog goes out
// there, and what follows it still waits for its answer.
TEST_F(CourierTest, RefusedPasswordIsTypedAgainOnTheSameConnection) {
  RememberPassword("wrong");
  Deliver("p1", "p@example.test");
  {
    TLogonDriver Driver([](const TLogonWindows& W) {
      SetText(W.Password(), Env("MAILVANE_COURIER_PASSWORD"));
      Click(W.Ok());
    });
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 1);
  }
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, " p@example.test");
  EXPECT_EQ(Log(), "");
}

}  // namespace
