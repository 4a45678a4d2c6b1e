// The IMAP account check of the data module against the scripted server:
// what is announced, what the cache file holds through several checks, a
// rebuilt mailbox, and failures half-way (the push: imap_push_test.cpp).
#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "FakeImapServer.h"
#include "ImapCacheSupport.h"
#include "LogonDriver.h"
#include "MailFixture.h"
#include "core/uImapPush.h"
#include "mail/uMessageCache.h"

// Memory that runs out: while armed, every allocation of at least this many
// bytes fails as a full address space would fail it.
static std::atomic<std::size_t> FailAllocationsFrom{0};

void* operator new(std::size_t Size) {
  const std::size_t From = FailAllocationsFrom;
  if (From != 0 && Size >= From) throw std::bad_alloc();
  if (void* Block = HeapAlloc(GetProcessHeap(), 0, Size != 0 ? Size : 1)) return Block;
  throw std::bad_alloc();
}
void operator delete(void* Block) noexcept {
  if (Block) HeapFree(GetProcessHeap(), 0, Block);
}
void operator delete(void* Block, std::size_t) noexcept { operator delete(Block); }

using namespace mailtest;
using testsupport::FakeImapBox;
using testsupport::FakeImapMessage;
using testsupport::FakeImapReply;
using testsupport::FakeImapServer;

namespace {

class ImapCheckTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    // The check makes its own clients.
    dmResource->FPop3->Free();
    // Cleared so that no pointer to the freed client stays behind; TearDown puts a new one in
    // place before the base class takes the rest down.
    dmResource->FPop3 = nullptr;
  }
  void TearDown() override {
    dmResource->FPop3 = new TNMPOP3(dmResource);
    // Cache is empty when a test ended before it had added its account.
    if (!Cache.empty()) testsupport::DeleteFileIfExists(Cache);
    MailTest::TearDown();
  }

  void AddImapAccount(const FakeImapServer& Server) {
    Cache = SetUpImapAccount("127.0.0.1", Server.Port(), "anna", "secret", 5);
  }

  std::string Cache;
};

using imaptest::Box;
using imaptest::IdLines;
using imaptest::Ids;

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  for (std::size_t At = 0; (At = Text.find(Part, At)) != std::string::npos; At += Part.size()) ++Count;
  return Count;
}

}  // namespace

TEST_F(ImapCheckTest, UnseenMessagesAreAnnouncedOnceAndSeenOnesNever) {
  FakeImapServer Server(
      Box({{3, false, "a@example.test", 100}, {5, true, "b@example.test", 200}, {9, false, "c@example.test", 300}}));
  AddImapAccount(Server);

  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FNewSize, 400);
  EXPECT_EQ(dmResource->FFirstSender, " a@example.test");
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.5", "7.9"}));
  EXPECT_FALSE(FileExists(LogName));

  // Nothing new: no announcement, the file stays as it was.
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.5", "7.9"}));

  // One read elsewhere and one gone, one new: only the new one counts.
  Server.SetBox(
      Box({{3, true, "a@example.test", 100}, {9, false, "c@example.test", 300}, {10, false, "d@example.test", 50}}));
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, " d@example.test");
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.9", "7.10"}));

  // The same UIDs in a rebuilt mailbox are other messages: the unseen
  // ones are announced, once.
  Server.SetBox(Box({{3, true, "a@example.test", 100}, {9, false, "e@example.test", 300}}, 8));
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"8.3", "8.9"}));
  EXPECT_FALSE(dmResource->CheckMail());

  // An empty INBOX empties the file.
  Server.SetBox(Box({}, 8));
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_TRUE(FileExists(Cache));
  EXPECT_EQ(ReadCacheFile(Cache), "");

  for (const std::string& Command : Server.Commands()) {
    EXPECT_EQ(Command.find("STORE"), std::string::npos) << Command;
    EXPECT_EQ(Command.find("SELECT"), std::string::npos) << Command;
    EXPECT_EQ(Command.find("EXPUNGE"), std::string::npos) << Command;
    EXPECT_EQ(Command.find("BODY["), std::string::npos) << Command;
  }
}

TEST_F(ImapCheckTest, AFailureHalfWayIsLoggedAndKeepsWhatWasCached) {
  FakeImapBox First = Box({{3, false, "a@example.test", 100}, {5, true, "b@example.test", 200}});
  FakeImapServer Server(First);
  AddImapAccount(Server);
  ASSERT_TRUE(dmResource->CheckMail());

  FakeImapBox Failing =
      Box({{3, false, "a@example.test", 100}, {5, true, "b@example.test", 200}, {6, false, "c@example.test", 10}});
  Failing.Override = [](const std::string&, const std::string& Command) -> std::optional<FakeImapReply> {
    if (Command.find("BODY.PEEK") != std::string::npos)
      return FakeImapReply{"* BYE going away\r\n", FakeImapReply::Close};
    return std::nullopt;
  };
  Server.SetBox(Failing);
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_TRUE(FileExists(LogName));
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.5"}));

  // The message the failure kept from view is news on the next check.
  Server.SetBox(
      Box({{3, false, "a@example.test", 100}, {5, true, "b@example.test", 200}, {6, false, "c@example.test", 10}}));
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, " c@example.test");
}

TEST_F(ImapCheckTest, AnAccountWhoseServerOfferedEncryptionNeverLogsOnInTheClear) {
  // Offered, then refused: the check ends before the logon, and the offer is remembered.
  FakeImapBox Offering = Box({{3, false, "a@example.test", 100}});
  Offering.Capabilities = "IMAP4rev1 STARTTLS IDLE";
  Offering.Override = [](const std::string& Tag, const std::string& Command) -> std::optional<FakeImapReply> {
    if (Command == "STARTTLS") return FakeImapReply{Tag + " NO not today\r\n"};
    return std::nullopt;
  };
  FakeImapServer Server(Offering);
  AddImapAccount(Server);
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_TRUE(dmResource->GetAccountRequiresTls("imap"));

  // The offer taken out, as a man in the middle would: still no logon in the clear.
  Server.SetBox(Box({{3, false, "a@example.test", 100}}));
  EXPECT_FALSE(dmResource->CheckMail());
  std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find("STARTTLS refused"), std::string::npos) << Log;
  EXPECT_NE(Log.find("no longer offers encryption (STARTTLS is missing"), std::string::npos) << Log;
  for (const std::string& Command : Server.Commands()) EXPECT_EQ(Command.find("LOGIN"), std::string::npos) << Command;
  // Nor does the push try.
  TImapPush Push(*dmResource);
  Push.Refresh();
  EXPECT_EQ(Push.Idling(), 0);
  for (const std::string& Command : Server.Commands()) EXPECT_EQ(Command.find("LOGIN"), std::string::npos) << Command;
}

TEST_F(ImapCheckTest, TheLogonDialogServesImapAccountsAndRemembersTheAnswer) {
  FakeImapServer Server(Box({{3, false, "a@example.test", 100}}));
  AddImapAccount(Server);
  // A wrong password remembered: refused at LOGIN, asked once, the answer kept.
  WriteStoredPassword("imap", dmResource->ProtectPassword("wrong"));
  std::string Shown;
  {
    logontest::TLogonDriver Driver([&](const logontest::TLogonWindows& W) {
      Shown = logontest::WindowText(W.Password());
      logontest::SetText(W.Password(), "secret");
      logontest::Click(W.Ok());
    });
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 1);
  }
  EXPECT_EQ(Shown, "wrong");
  EXPECT_EQ(ReadStoredPassword("imap", "127.0.0.1"), "secret");
  Server.SetBox(Box({{3, false, "a@example.test", 100}, {4, false, "b@example.test", 10}}));
  {
    // Remembered: no dialog on the next check.
    logontest::TLogonDriver Driver(std::vector<logontest::TLogonDriver::TScript>{});
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 0);
  }
  std::vector<std::string> Commands = Server.Commands();
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), "LOGIN \"anna\" \"wrong\""), 1);
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), "LOGIN \"anna\" \"secret\""), 2);
}

TEST_F(ImapCheckTest, ANewUidValidityAtEverySessionAnnouncesNothingTwice) {
  // A cache written before fingerprints were kept is read as it was.
  FakeImapServer Server(Box({{3, false, "a@example.test", 100}, {5, true, "b@example.test", 200}}));
  AddImapAccount(Server);
  WriteCacheFile(Cache, Ids({"7.3", "7.5"}));
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(ReadCacheFile(Cache), Ids({"7.3", "7.5"}));

  // One told by its Message-ID, one without one by sender, date and size.
  FakeImapBox Changing = Box({{3, false, "a@example.test", 100, "Message-ID: <a1@example.test>\r\n"},
                              {5, true, "b@example.test", 200},
                              {9, false, "c@example.test", 300, "Date: Mon, 4 Jan 2027 00:00:00 +0000\r\n"}},
                             100);
  Changing.FreshUidValidity = true;
  Server.SetBox(Changing);
  testsupport::DeleteFileIfExists(Cache);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"100.3", "100.5", "100.9"}));
  for (uint32_t Validity : {101u, 102u, 103u}) {
    SCOPED_TRACE(Validity);
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 0);
    const std::string V = std::to_string(Validity);
    EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({V + ".3", V + ".5", V + ".9"}));
  }

  // What is new is still news, once; and so is a message that only looks
  // like an old one in part.
  Server.Deliver({10, false, "d@example.test", 50, "Message-ID: <d1@example.test>\r\n"});
  Server.Deliver({11, false, "c@example.test", 301, "Date: Mon, 4 Jan 2027 00:00:00 +0000\r\n"});
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FFirstSender, " d@example.test");
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
}

TEST_F(ImapCheckTest, AnOutsizedSenderFailsThatMessageAlone) {
  const std::string Huge = "\"" + std::string(1536 * 1024, 'x') + "\" <big@example.test>";
  FakeImapServer Server(
      Box({{3, false, "a@example.test", 100}, {4, false, Huge, 2000}, {5, false, "c@example.test", 300}}));
  AddImapAccount(Server);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 3);
  EXPECT_EQ(dmResource->FNewSize, 2400);
  EXPECT_EQ(dmResource->FFirstSender, " a@example.test");
  EXPECT_EQ(dmResource->FAccountFailure, "");
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.4", "7.5"}));
  const std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_EQ(Occurrences(Log, "IMAP message 4 of account imap on 127.0.0.1: its From field is longer than"), 1u) << Log;
  EXPECT_EQ(Log.find("EImapError"), std::string::npos) << Log;

  // Known now: not asked for, not logged again.
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(testsupport::ReadFileBytes(LogName), Log);
}

TEST_F(ImapCheckTest, PreauthInTheClearOnAnEncryptedAccountReadsNothing) {
  FakeImapBox Forged = Box({{3, false, "ceo@example.test", 100}});
  Forged.Greeting = "* PREAUTH [CAPABILITY IMAP4rev1 IDLE] ready";
  FakeImapServer Server(Forged);
  AddImapAccount(Server);
  dmResource->SetAccountRequiresTls("imap", "127.0.0.1");
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  EXPECT_EQ(dmResource->FFirstSender, "");
  EXPECT_FALSE(FileExists(Cache));
  const std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find("greeted with PREAUTH in the clear"), std::string::npos) << Log;
  // Nor does the push read anything.
  {
    TImapPush Push(*dmResource);
    Push.Refresh();
    EXPECT_EQ(Push.Idling(), 0);
  }
  for (const std::string& Command : Server.Commands()) EXPECT_EQ(Command, "<connect>");

  // Unmarked, the same greeting is a logon made by the server.
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, RequireTlsKeyPath());
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FFirstSender, " ceo@example.test");
}

TEST_F(ImapCheckTest, NoLogonInTheClearIsLoggedWithoutAsking) {
  for (bool Remembered : {true, false}) {
    SCOPED_TRACE(Remembered ? "password remembered" : "no password");
    FakeImapBox Disabled = Box({{3, false, "a@example.test", 100}});
    Disabled.Capabilities = "IMAP4rev1 LOGINDISABLED AUTH=PLAIN";
    FakeImapServer Server(Disabled);
    AddImapAccount(Server);
    if (!Remembered) testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    testsupport::DeleteFileIfExists(LogName);
    logontest::TLogonDriver Driver(std::vector<logontest::TLogonDriver::TScript>{});
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 0);
    const std::string Log = testsupport::ReadFileBytes(LogName);
    EXPECT_NE(Log.find("allows no logon in the clear"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("secret"), std::string::npos) << Log;
    for (const std::string& Command : Server.Commands()) {
      EXPECT_EQ(Command.find("LOGIN"), std::string::npos) << Command;
      EXPECT_EQ(Command.find("AUTHENTICATE"), std::string::npos) << Command;
    }
  }
}

// A cache that cannot be written once cost the announcement, and the same
// mail came back as new at every check, logged each time.
TEST_F(ImapCheckTest, CacheThatCannotBeWrittenStillAnnouncesAndKeepsTheIdsInMemory) {
  FakeImapServer Server(Box({{3, false, "a@example.test", 100}}));
  AddImapAccount(Server);
  ASSERT_TRUE(dmResource->CheckMail());
  const std::string Before = ReadCacheFile(Cache);
  Server.SetBox(Box({{3, false, "a@example.test", 100}, {4, false, "b@example.test", 20}}));
  // Another program holds the file open without letting it be replaced.
  HANDLE Holder = CreateFileA(Cache.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Holder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(dmResource->CheckMail()) << "the new mail is not announced";
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(ReadCacheFile(Cache), Before);
  const std::string FirstLog = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(FirstLog.find(Cache), std::string::npos) << "the failed write is not logged";
  // 7.4 is known from memory now; the write is tried again and not logged twice.
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0) << "b is new again";
  EXPECT_EQ(testsupport::ReadFileBytes(LogName), FirstLog);
  CloseHandle(Holder);
  // Once the file can be written, the next check writes what memory kept.
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.4"}));
}

// Once the cache holds the new ids they are seen: a stop before the window
// shows must leave their announcement for the next start.
TEST_F(ImapCheckTest, NewIdsInTheCacheLeaveTheirAnnouncementPending) {
  const std::string Pending = dmResource->GetPendingAnnouncementFileName();
  DeleteFileA(Pending.c_str());
  FakeImapServer Server(
      Box({{3, false, "a@example.test", 100}, {5, true, "b@example.test", 200}, {9, false, "c@example.test", 300}}));
  AddImapAccount(Server);
  ASSERT_TRUE(dmResource->CheckMail());
  // Nothing new: the record stays as the first check left it.
  EXPECT_FALSE(dmResource->CheckMail());
  dmResource->ResetTally();
  EXPECT_TRUE(dmResource->LoadPendingAnnouncement());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FNewSize, 400);
  EXPECT_EQ(dmResource->FFirstSender, " a@example.test");
  DeleteFileA(Pending.c_str());
}

// The push checks an account on its own, outside the cycle's loop: memory
// running out inside it ends that account's check, logged with the account.
TEST_F(ImapCheckTest, MemoryRunningOutEndsThatAccountsCheckOnly) {
  FakeImapServer Server(Box({{3, false, "a@example.test", 100}}));
  AddImapAccount(Server);
  // A cache larger than memory has room for at the moment.
  const std::size_t Large = 2 * 1024 * 1024;
  testsupport::WriteFileBytes(Cache, std::string(Large, 'x') + "\r\n");
  bool Result = true;
  FailAllocationsFrom = Large;
  try {
    Result = dmResource->CheckImapAccount("imap");
  } catch (...) {
    FailAllocationsFrom = 0;
    ADD_FAILURE() << "the failure left the account's check";
  }
  FailAllocationsFrom = 0;
  EXPECT_FALSE(Result);
  const std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find("Mail check of account imap on 127.0.0.1 failed: std::bad_alloc"), std::string::npos) << Log;
  EXPECT_NE(dmResource->FAccountFailure.find("std::bad_alloc"), std::string::npos) << dmResource->FAccountFailure;
}
