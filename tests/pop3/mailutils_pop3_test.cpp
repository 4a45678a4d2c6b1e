// The account check against real GNU mailutils pop3d servers, started by
// run-with-mailutils-pop3d.sh: in the clear, with STLS and with TLS from the
// first byte, leaving mail on the server and checking all of it. That server
// keeps its mailbox locked while a session holds it and says so with
// RFC 3206 codes, as it does for a logon that comes before its login delay
// is over: neither is a wrong password.
#include <cstdlib>
#include <string>
#include <vector>

#include "LogonDriver.h"
#include "MailFixture.h"
#include "TlsServers.h"

using namespace mailtest;
using namespace logontest;

namespace {

using testsupport::Env;

int PortOf(const char* Name) { return std::atoi(Env(Name).c_str()); }

std::string Inbox() { return testsupport::HostPath(Env("MAILVANE_MAILUTILS_INBOX")); }

// One message of an mbox file, its header as given. Some servers make the
// unique id from the Message-ID, others from the Subject and the Date, so
// every message has its own.
std::string MboxMessage(const std::string& Header) {
  static int Made = 0;
  const std::string N = std::to_string(++Made);
  return "From sender@example.test Mon Jan  4 00:00:00 2027\n" + Header + "Message-ID: <" + N +
         "@example.test>\nSubject: test " + N + "\n\nHello.\nFrom here on.\n\n";
}

// How many messages the mbox holds: the server rewrites the file (it adds
// its own fields), but never drops or adds a message for us.
int MboxCount(const std::string& Text) {
  int Count = Text.rfind("From ", 0) == 0 ? 1 : 0;
  for (size_t At = Text.find("\n\nFrom "); At != std::string::npos; At = Text.find("\n\nFrom ", At + 1)) ++Count;
  return Count;
}

// The senders as the message headers write them, and as the check must
// hand them on (unfolded, not yet decoded).
struct TSender {
  const char* Header;
  const char* From;
};
const TSender Senders[] = {
    {"From: Sender One <one@example.test>\n", " Sender One <one@example.test>"},
    {"From: =?UTF-8?Q?J=C3=BCrgen?=\n =?UTF-8?Q?_M=C3=BCller?= <j@example.test>\n",
     " =?UTF-8?Q?J=C3=BCrgen?= =?UTF-8?Q?_M=C3=BCller?= <j@example.test>"},
    {"FROM: \"Smith, John \\\"Jack\\\"\"\n\t<js@example.test>\n", " \"Smith, John \\\"Jack\\\"\"\t<js@example.test>"},
};

class MailutilsPop3Test : public DataModuleTest {
 protected:
  void SetUp() override {
    if (Env("MAILVANE_MAILUTILS_POP3_PLAIN").empty()) GTEST_SKIP() << "run through run-with-mailutils-pop3d.sh";
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
    AddMailAccount("00000001", "localhost", Env("MAILVANE_MAILUTILS_USER"));
    SetAccountNumber("00000001", "POP3 Timeout", 10);
    WriteStoredPassword("00000001", dmResource->ProtectPassword(Env("MAILVANE_MAILUTILS_PASSWORD")));
    Cache = dmResource->GetCacheFileName("00000001");
    Fresh();
  }
  void TearDown() override {
    if (!dmResource) return;
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    testsupport::DeleteFileIfExists(Cache);
  }
  // An empty mailbox, an account that has seen nothing, an empty log.
  void Fresh() {
    testsupport::WriteFileBytes(Inbox(), "");
    testsupport::DeleteFileIfExists(Cache);
    testsupport::DeleteFileIfExists(LogName);
  }
  void UseServer(const char* PortName, bool Secure) {
    SetAccountNumber("00000001", "POP3 Port", static_cast<DWORD>(PortOf(PortName)));
    SetAccountNumber("00000001", "POP3 Secure Connection", Secure ? 1 : 0);
  }
  bool PasswordKept() { return ReadStoredPassword("00000001", "localhost") == Env("MAILVANE_MAILUTILS_PASSWORD"); }
  std::string Log() { return testsupport::ReadFileBytes(LogName); }
  std::string Cache;
};

TEST_F(MailutilsPop3Test, EveryWayToTheServerAndEveryMode) {
  if (!Env("MAILVANE_TLS_DIR").empty()) {
    ASSERT_EQ(tlstest::TrustTestCa(), "");
  }
  struct TWay {
    const char* Name;
    const char* Port;
    bool Secure;
  };
  const TWay Ways[] = {
      {"in the clear", "MAILVANE_MAILUTILS_POP3_PLAIN", false},
      {"STLS", "MAILVANE_MAILUTILS_POP3_STLS", false},
      {"TLS from the first byte", "MAILVANE_MAILUTILS_POP3_POP3S", true},
  };
  for (const TWay& Way : Ways) {
    // Run by hand against another server, a way it does not offer has no port.
    if (Env(Way.Port).empty()) continue;
    for (bool Leave : {true, false}) {
      SCOPED_TRACE(std::string(Way.Name) + (Leave ? ", leaving mail on the server" : ", checking all"));
      Fresh();
      UseServer(Way.Port, Way.Secure);
      SetAccountNumber("00000001", "Leave Mail On Server", Leave ? 1 : 0);

      EXPECT_FALSE(dmResource->CheckMail());
      EXPECT_EQ(dmResource->FNewCount, 0);

      // One at a time, so that each sender is the first of its check.
      int Delivered = 0;
      for (const TSender& Sender : Senders) {
        SCOPED_TRACE(Sender.Header);
        // The server's own rewrite of the file is kept.
        testsupport::WriteFileBytes(Inbox(), testsupport::ReadFileBytes(Inbox()) + MboxMessage(Sender.Header));
        ++Delivered;
        EXPECT_TRUE(dmResource->CheckMail());
        EXPECT_EQ(dmResource->FNewCount, Leave ? 1 : Delivered);
        EXPECT_EQ(dmResource->FFirstSender, Leave ? Sender.From : Senders[0].From);
      }
      // Nothing new.
      EXPECT_EQ(dmResource->CheckMail(), !Leave);
      EXPECT_EQ(dmResource->FNewCount, Leave ? 0 : Delivered);

      EXPECT_EQ(MboxCount(testsupport::ReadFileBytes(Inbox())), Delivered);
      EXPECT_EQ(Log(), "");
    }
  }
}

// The user's mail program takes mail off the server between two checks; the
// messages left are numbered anew. Only the mail that came after is news,
// also when as many new messages took the place of the ones taken.
TEST_F(MailutilsPop3Test, MailTakenByAnotherProgramBetweenChecks) {
  SetAccountNumber("00000001", "Leave Mail On Server", 1);
  UseServer("MAILVANE_MAILUTILS_POP3_PLAIN", false);
  auto Deliver = [&](const TSender& Sender) {
    testsupport::WriteFileBytes(Inbox(), testsupport::ReadFileBytes(Inbox()) + MboxMessage(Sender.Header));
  };
  auto TakeOff = [&](const std::vector<int>& Numbers) {
    tlstest::TRawSocket Socket(PortOf("MAILVANE_MAILUTILS_POP3_PLAIN"), 10000);
    tlstest::TLineChannel Other(Socket);
    ASSERT_EQ(Other.ReadLine().substr(0, 3), "+OK");
    ASSERT_EQ(Other.Ask("USER " + Env("MAILVANE_MAILUTILS_USER")).substr(0, 3), "+OK");
    ASSERT_EQ(Other.Ask("PASS " + Env("MAILVANE_MAILUTILS_PASSWORD")).substr(0, 3), "+OK");
    for (int N : Numbers) ASSERT_EQ(Other.Ask("DELE " + std::to_string(N)).substr(0, 3), "+OK");
    ASSERT_EQ(Other.Ask("QUIT").substr(0, 3), "+OK");
  };
  Deliver(Senders[0]);
  Deliver(Senders[1]);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);

  // The first one taken, one new behind the second.
  TakeOff({1});
  Deliver(Senders[2]);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, Senders[2].From);

  // Both taken, two new: the count is what it was.
  TakeOff({1, 2});
  Deliver(Senders[0]);
  Deliver(Senders[1]);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FFirstSender, Senders[0].From);

  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  EXPECT_EQ(MboxCount(testsupport::ReadFileBytes(Inbox())), 2);
  EXPECT_EQ(Log(), "");
}

// A server that deletes a message once it has been read ("EXPIRE 0", which
// mailutils writes as "EXPIRE0") takes TOP for reading it. The check must
// not cost the user the mail: it is announced without its sender, and it
// stays on the server for the user's own mail program.
TEST_F(MailutilsPop3Test, AServerThatDeletesWhatWasReadKeepsTheMail) {
  UseServer("MAILVANE_MAILUTILS_POP3_EXPIRE", false);
  for (bool Leave : {true, false}) {
    SCOPED_TRACE(Leave ? "leaving mail on the server" : "checking all");
    Fresh();
    SetAccountNumber("00000001", "Leave Mail On Server", Leave ? 1 : 0);
    testsupport::WriteFileBytes(Inbox(), MboxMessage(Senders[0].Header) + MboxMessage(Senders[1].Header));
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 2);
    EXPECT_EQ(dmResource->FFirstSender, "");
    EXPECT_GT(dmResource->FNewSize, 0);
    EXPECT_EQ(dmResource->CheckMail(), !Leave);
    EXPECT_EQ(dmResource->FNewCount, Leave ? 0 : 2);
    EXPECT_EQ(MboxCount(testsupport::ReadFileBytes(Inbox())), 2);
    EXPECT_EQ(Log(), "");
  }
}

// An account set up for the other kind of port: the check ends with the
// reason in the log, without waiting for its time-out.
TEST_F(MailutilsPop3Test, TheOtherKindOfPortFailsTheCheckAtOnce) {
  if (Env("MAILVANE_MAILUTILS_POP3_POP3S").empty()) GTEST_SKIP() << "no TLS port";
  ASSERT_EQ(tlstest::TrustTestCa(), "");
  SetAccountNumber("00000001", "Leave Mail On Server", 1);
  SetAccountNumber("00000001", "POP3 Timeout", 30);
  testsupport::WriteFileBytes(Inbox(), MboxMessage(Senders[0].Header));
  struct TCase {
    const char* Title;
    const char* Port;
    bool Secure;
    const char* Logged;
  };
  const TCase Cases[] = {
      {"in the clear to the TLS port", "MAILVANE_MAILUTILS_POP3_POP3S", false, "connection closed by the server"},
      {"TLS to the plain port", "MAILVANE_MAILUTILS_POP3_PLAIN", true, "sent something that is not TLS (\"+OK "},
      {"TLS to the STLS port", "MAILVANE_MAILUTILS_POP3_STLS", true, "sent something that is not TLS (\"+OK "},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteFileIfExists(LogName);
    UseServer(C.Port, C.Secure);
    const DWORD Started = GetTickCount();
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_LT(GetTickCount() - Started, 25000u);
    EXPECT_NE(Log().find(C.Logged), std::string::npos) << Log();
  }
}

// The remembered password is right; the server refuses the logon for
// another reason. Nobody is asked for a password, the reason is logged, the
// remembered password stays, and the mail is found once the reason is gone.
TEST_F(MailutilsPop3Test, ARefusalWithAReasonIsNoWrongPassword) {
  SetAccountNumber("00000001", "Leave Mail On Server", 1);
  testsupport::WriteFileBytes(Inbox(), MboxMessage(Senders[0].Header));
  struct TCase {
    const char* Title;
    const char* Port;
    bool Held;  // by another session while the check runs
    const char* Logged;
  };
  const TCase Cases[] = {
      {"the mailbox is in use", "MAILVANE_MAILUTILS_POP3_PLAIN", true, "[IN-USE]"},
      // The wrapper has logged on there.
      {"a second logon within the login delay", "MAILVANE_MAILUTILS_POP3_DELAY", false, "[LOGIN-DELAY]"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteFileIfExists(Cache);
    testsupport::DeleteFileIfExists(LogName);
    UseServer(C.Port, false);
    // Another mail program's session, which stays logged on.
    tlstest::TRawSocket Socket(PortOf("MAILVANE_MAILUTILS_POP3_PLAIN"), 10000);
    tlstest::TLineChannel Other(Socket);
    ASSERT_EQ(Other.ReadLine().substr(0, 3), "+OK");
    if (C.Held) {
      ASSERT_EQ(Other.Ask("USER " + Env("MAILVANE_MAILUTILS_USER")).substr(0, 3), "+OK");
      ASSERT_EQ(Other.Ask("PASS " + Env("MAILVANE_MAILUTILS_PASSWORD")).substr(0, 3), "+OK");
    }

    TLogonDriver Driver(std::vector<TLogonDriver::TScript>{});
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 0);
    EXPECT_TRUE(PasswordKept());
    const std::string Log = testsupport::ReadFileBytes(LogName);
    EXPECT_NE(Log.find(C.Logged), std::string::npos) << Log;
    EXPECT_EQ(Log.find(Env("MAILVANE_MAILUTILS_PASSWORD")), std::string::npos);
    // Its goodbye unlocks the mailbox before the next logon.
    EXPECT_EQ(Other.Ask("QUIT").substr(0, 3), "+OK");
  }
  // The session is over: the mailbox is free again.
  UseServer("MAILVANE_MAILUTILS_POP3_PLAIN", false);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
}

// A wrong remembered password: the server says [AUTH], the dialog asks, and
// the password typed there is remembered once the server has taken it.
TEST_F(MailutilsPop3Test, AWrongPasswordIsAskedForAndTheRightOneKept) {
  SetAccountNumber("00000001", "Leave Mail On Server", 1);
  UseServer("MAILVANE_MAILUTILS_POP3_PLAIN", false);
  WriteStoredPassword("00000001", dmResource->ProtectPassword("wrong"));
  testsupport::WriteFileBytes(Inbox(), MboxMessage(Senders[0].Header));
  {
    TLogonDriver Driver([](const TLogonWindows& W) {
      SetText(W.Password(), Env("MAILVANE_MAILUTILS_PASSWORD"));
      Click(W.Ok());
    });
    EXPECT_TRUE(dmResource->CheckMail()) << Log();
    EXPECT_EQ(Driver.Shown(), 1);
  }
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, Senders[0].From);
  EXPECT_TRUE(PasswordKept());
  EXPECT_EQ(Log().find(Env("MAILVANE_MAILUTILS_PASSWORD")), std::string::npos);
}

}  // namespace
