// The push of the resident's IMAP accounts against the scripted server, run
// as the resident runs it: the cycle's checks tell the push what they saw,
// and the idles open between the cycles. News while idling, drops and
// reopenings, renewal, servers that cannot or will not idle, floods, and
// mail that comes while a check's window is open.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeImapServer.h"
#include "ImapCacheSupport.h"
#include "MailFixture.h"
#include "PushSupport.h"
#include "core/uImapPush.h"
#include "mail/uMessageCache.h"
#include "notify/uTray.h"
#include "ui/TrayIcon.h"

using namespace mailtest;
using testsupport::FakeImapBox;
using testsupport::FakeImapMessage;
using testsupport::FakeImapReply;
using testsupport::FakeImapServer;

namespace {

class ImapPushTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    // The checks make their own clients.
    dmResource->FPop3->Free();
    dmResource->FPop3 = nullptr;
    dmResource->SetCheckUpdates(false);
    // Between two cycles of the resident: its timer runs, far from its next tick.
    dmResource->tiChecking->SetInterval(3600 * 1000);
    dmResource->tiChecking->SetEnabled(true);
  }
  void TearDown() override {
    dmResource->StopTray();
    // The push's connections end before the server goes: it waits for them.
    dmResource->FImapPush.reset();
    FServer.reset();
    dmResource->tiChecking->SetEnabled(false);
    dmResource->FPop3 = new TNMPOP3(dmResource);
    if (!Cache.empty()) testsupport::DeleteFileIfExists(Cache);
    MailTest::TearDown();
  }

  void AddImapAccount(const FakeImapServer& Server, bool WithTimeOut = true) {
    Cache = SetUpImapAccount("127.0.0.1", Server.Port(), "anna", "secret", WithTimeOut ? 5 : 0);
  }

  FakeImapServer& StartServer(FakeImapBox Box) {
    dmResource->FImapPush.reset();
    FServer.reset();
    FServer = std::make_unique<FakeImapServer>(std::move(Box));
    return *FServer;
  }

  // The resident's push, which the checks from now on tell what they see.
  TImapPush& StartPush(const TImapPush::TTimings& Timings = {}) {
    dmResource->FImapPush = std::make_shared<TImapPush>(*dmResource, Timings);
    return *dmResource->FImapPush;
  }

  // One cycle of the resident, its new-mail window included.
  void Cycle() { dmResource->tiCheckingTimer(dmResource->tiChecking); }

  // The account, named "Home mail", idling after a first cycle, with the
  // resident's tray.
  void IdleWithTray(FakeImapServer& Server) {
    AddImapAccount(Server);
    SetAccountString("imap", "Account Name", "Home mail");
    dmResource->StartTray();
    TImapPush& Push = StartPush();
    Cycle();
    ASSERT_TRUE(pushtest::PumpUntil([&] { return Server.Idling() && Push.Idling() == 1; }, 5000));
  }

  std::string Cache;
  std::unique_ptr<FakeImapServer> FServer;
};

using imaptest::Box;
using imaptest::IdLines;
using imaptest::Ids;

std::ptrdiff_t Count(const std::vector<std::string>& Commands, const std::string& Command) {
  return std::count(Commands.begin(), Commands.end(), Command);
}

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Found = 0;
  for (std::size_t At = 0; (At = Text.find(Part, At)) != std::string::npos; At += Part.size()) ++Found;
  return Found;
}

// Answers the command that begins with Prefix with Text, TAG replaced by the command's tag.
std::optional<FakeImapReply> Answer(const std::string& Tag, const std::string& Command, const std::string& Prefix,
                                    std::string Text, FakeImapReply::TAfter After = FakeImapReply::Continue) {
  if (Command.compare(0, Prefix.size(), Prefix) != 0) return std::nullopt;
  for (std::size_t At; (At = Text.find("TAG")) != std::string::npos;) Text.replace(At, 3, Tag);
  return FakeImapReply{Text, After};
}

}  // namespace

TEST_F(ImapPushTest, NewsWhileIdlingStartsOneCheckAndOneWindow) {
  FakeImapServer& Server = StartServer(Box({{3, true, "a@example.test", 100}}));
  AddImapAccount(Server);
  {
    TImapPush& Push = StartPush();
    Cycle();
    ASSERT_TRUE(pushtest::PumpUntil([&] { return Server.Idling() && Push.Idling() == 1; }, 5000));
    pushtest::TMessageWindowCloser Closer;
    // A burst of three.
    for (uint32_t Uid : {4u, 5u, 6u}) Server.Deliver({Uid, false, "b" + std::to_string(Uid) + "@example.test", 10});
    EXPECT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0; }, 10000));
    // Time for a second window that must not come.
    pushtest::PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(Closer.Shown(), 1);
    EXPECT_EQ(dmResource->FNewCount, 3);
    EXPECT_EQ(dmResource->FFirstSender, " b4@example.test");
    EXPECT_EQ(IdLines(ReadCacheFile(Cache)), Ids({"7.3", "7.4", "7.5", "7.6"}));
    EXPECT_EQ(Push.Idling(), 1);
  }
  dmResource->FImapPush.reset();
  std::vector<std::string> Commands = Server.Commands();
  // The cycle's check, the idle, and one check for the burst.
  EXPECT_EQ(Count(Commands, "<connect>"), 3);
  EXPECT_EQ(Count(Commands, "IDLE"), 1);
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
}

// The tray's record of a missed window names the accounts of the check
// that opened it; the push's check is one of its own.
TEST_F(ImapPushTest, APushedWindowThatIsMissedNamesItsAccount) {
  FakeImapServer& Server = StartServer(Box({{3, true, "a@example.test", 100}}));
  ASSERT_NO_FATAL_FAILURE(IdleWithTray(Server));
  pushtest::TMessageWindowCloser Closer;
  Server.Deliver({4, false, "b@example.test", 10});
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0 && !FindWindowA("TfmMessage", nullptr); }, 10000));
  // As the window does when its time runs out unseen.
  dmResource->NoteMissedMail();
  const std::string Tip = dmResource->FTray->Icon()->Tip();
  EXPECT_NE(Tip.find("Missed new mail: 1 in Home mail since "), std::string::npos) << Tip;
}

// A pushed check is a check of the account like the cycle's: how it ended
// is what the tray tells.
TEST_F(ImapPushTest, APushedCheckThatFailsWarnsInTheTrayUntilOneSucceeds) {
  FakeImapBox First = Box({{3, true, "a@example.test", 100}});
  FakeImapServer& Server = StartServer(First);
  ASSERT_NO_FATAL_FAILURE(IdleWithTray(Server));
  FakeImapBox Failing = First;
  Failing.Override = [](const std::string&, const std::string& Command) -> std::optional<FakeImapReply> {
    if (Command.find("BODY.PEEK") != std::string::npos)
      return FakeImapReply{"* BYE going away\r\n", FakeImapReply::Close};
    return std::nullopt;
  };
  Server.SetBox(Failing);
  Server.Deliver({4, false, "b@example.test", 10});
  ASSERT_TRUE(pushtest::PumpUntil([&] { return dmResource->FTray->Failing(); }, 10000)) << "no warning";
  const std::string Tip = dmResource->FTray->Icon()->Tip();
  EXPECT_EQ(Tip.rfind("Checking Home mail failed: ", 0), 0u) << Tip;
  EXPECT_TRUE(dmResource->FTray->Icon()->Visible());

  pushtest::TMessageWindowCloser Closer;
  Server.SetBox(Box({{3, true, "a@example.test", 100}, {4, false, "b@example.test", 10}}));
  Server.Deliver({5, false, "c@example.test", 10});
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0 && !FindWindowA("TfmMessage", nullptr); }, 10000));
  EXPECT_FALSE(dmResource->FTray->Failing());
  EXPECT_FALSE(dmResource->FTray->Icon()->Visible());
}

TEST_F(ImapPushTest, ADroppedIdleIsReopenedAfterGrowingPausesAndLoggedOnce) {
  FakeImapServer& Server = StartServer(Box({}));
  AddImapAccount(Server);
  TImapPush& Push = StartPush({.FirstPause = 100, .MaxPause = 400, .Window = 1000});
  Cycle();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Server.Idling(); }, 5000));
  // The server goes away and refuses every connection for a while.
  FakeImapBox Refusing = Box({});
  Refusing.Greeting = "* BYE not now";
  Server.SetBox(Refusing);
  Server.Drop();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Push.Idling() == 0; }, 5000));
  pushtest::PumpUntil([] { return false; }, 2000);
  std::vector<std::string> Commands = Server.Commands();
  // Less the cycle's check and the first idle.
  const auto Tries = Count(Commands, "<connect>") - 2;
  // 100, 200, 400, 400 ... ms: several tries in two seconds, not dozens.
  EXPECT_GE(Tries, 3);
  EXPECT_LE(Tries, 8);
  std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_EQ(Occurrences(Log, "EImapError"), 1u) << Log;

  // Back again: idling resumes without a word more in the log.
  Server.SetBox(Box({}));
  EXPECT_TRUE(pushtest::PumpUntil([&] { return Server.Idling() && Push.Idling() == 1; }, 5000));
  EXPECT_EQ(testsupport::ReadFileBytes(LogName), Log);
}

TEST_F(ImapPushTest, NoIdleWithoutCapabilityOrRememberedPassword) {
  FakeImapBox NoIdle = Box({});
  NoIdle.Capabilities = "IMAP4rev1";
  FakeImapServer& Server = StartServer(NoIdle);
  AddImapAccount(Server);
  TImapPush& Push = StartPush();
  // The check saw that the server cannot push: no connection of the push's own.
  Cycle();
  Cycle();
  pushtest::PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Push.Idling(), 0);
  std::vector<std::string> Commands = Server.Commands();
  EXPECT_EQ(Count(Commands, "<connect>"), 2);
  EXPECT_EQ(Count(Commands, "IDLE"), 0);

  // A server that can, but no password remembered once the check is over.
  Server.SetBox(Box({}));
  TImapPush& Other = StartPush();
  dmResource->CheckMail();
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
  Other.Refresh();
  pushtest::PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Other.Idling(), 0);
  Commands = Server.Commands();
  EXPECT_EQ(Count(Commands, "<connect>"), 3);
  EXPECT_FALSE(FileExists(LogName));
}

TEST_F(ImapPushTest, TheIdleIsRenewedOnItsConnectionAndNewsInBetweenCounts) {
  FakeImapServer& Server = StartServer(Box({{3, true, "a@example.test", 100}}));
  AddImapAccount(Server);
  {
    TImapPush& Push = StartPush({.FirstPause = 100, .MaxPause = 400, .Renew = 300});
    Cycle();
    ASSERT_TRUE(pushtest::PumpUntil([&] { return Server.Idling(); }, 5000));
    pushtest::PumpUntil([] { return false; }, 1300);
    std::vector<std::string> Commands = Server.Commands();
    EXPECT_EQ(Count(Commands, "<connect>"), 2);
    EXPECT_GE(Count(Commands, "IDLE"), 3);
    EXPECT_GE(Count(Commands, "DONE"), 2);

    // A message that the server reports only in its answer to DONE.
    pushtest::TMessageWindowCloser Closer;
    FakeImapBox More = Box({{3, true, "a@example.test", 100}, {4, false, "b@example.test", 10}});
    More.BeforeIdleDone = "* 2 EXISTS\r\n";
    Server.SetBox(More);
    EXPECT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0; }, 5000));
    EXPECT_EQ(dmResource->FFirstSender, " b@example.test");
    EXPECT_EQ(Push.Idling(), 1);
  }
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
}

TEST_F(ImapPushTest, NoServerGetsMoreThanAHandfulOfConnections) {
  // Pauses that would allow dozens of reopenings in the time given.
  const TImapPush::TTimings Short{.FirstPause = 50, .MaxPause = 200};
  struct TCase {
    const char* Title;
    std::function<void(FakeImapBox&)> Script;
    // Connections of the push, beside the cycle's check.
    std::ptrdiff_t Most;
  };
  const auto Cases = std::vector<TCase>{
      {"lists no IDLE", [](FakeImapBox& B) { B.Capabilities = "IMAP4rev1 AUTH=PLAIN"; }, 0},
      {"greets with PREAUTH and lists no IDLE",
       [](FakeImapBox& B) { B.Greeting = "* PREAUTH [CAPABILITY IMAP4rev1] hi"; }, 0},
      {"fails one idle, then lists no IDLE",
       [](FakeImapBox& B) {
         auto Failed = std::make_shared<std::atomic<bool>>(false);
         B.Override = [Failed](const std::string& Tag, const std::string& Command) -> std::optional<FakeImapReply> {
           if (Command == "IDLE") {
             *Failed = true;
             return FakeImapReply{"", FakeImapReply::Close};
           }
           if (*Failed) return Answer(Tag, Command, "CAPABILITY", "* CAPABILITY IMAP4rev1\r\nTAG OK done\r\n");
           return std::nullopt;
         };
       },
       2},
      {"hangs up on every IDLE",
       [](FakeImapBox& B) {
         B.Override = [](const std::string& Tag, const std::string& Command) {
           return Answer(Tag, Command, "IDLE", "+ idling\r\n", FakeImapReply::Close);
         };
       },
       static_cast<std::ptrdiff_t>(TImapPush::Budget)},
      {"refuses every IDLE",
       [](FakeImapBox& B) {
         B.Override = [](const std::string& Tag, const std::string& Command) {
           return Answer(Tag, Command, "IDLE", "TAG NO not now\r\n");
         };
       },
       static_cast<std::ptrdiff_t>(TImapPush::Budget)},
      {"announces news and hangs up on every IDLE",
       [](FakeImapBox& B) {
         B.Override = [](const std::string& Tag, const std::string& Command) {
           return Answer(Tag, Command, "IDLE", "+ idling\r\n* 9 EXISTS\r\n", FakeImapReply::Close);
         };
       },
       static_cast<std::ptrdiff_t>(TImapPush::Budget)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Title);
    FakeImapBox Scripted = Box({{3, true, "a@example.test", 100}});
    Case.Script(Scripted);
    FakeImapServer& Server = StartServer(Scripted);
    AddImapAccount(Server);
    StartPush(Short);
    pushtest::TMessageWindowCloser Closer;
    Cycle();
    pushtest::PumpUntil([] { return false; }, 1500);
    dmResource->FImapPush.reset();
    const auto Connections = Count(Server.Commands(), "<connect>") - 1;
    std::printf("%s: %d connections of the push\n", Case.Title, static_cast<int>(Connections));
    EXPECT_LE(Connections, Case.Most);
  }
}

TEST_F(ImapPushTest, AServerThatNeverAnswersIdleHoldsUpNoCycle) {
  FakeImapBox Silent = Box({{3, true, "a@example.test", 100}});
  Silent.Override = [](const std::string& Tag, const std::string& Command) {
    return Answer(Tag, Command, "IDLE", "", FakeImapReply::Stall);
  };
  FakeImapServer& Server = StartServer(Silent);
  // No time-out: a missing value means none for a single wait.
  AddImapAccount(Server, false);
  TImapPush& Push = StartPush({.Conversation = 1000});
  pushtest::TRescue Rescue(10000, [&] { Server.Drop(); });
  Cycle();
  // Nothing of the idle inside the cycle: its check alone.
  EXPECT_EQ(Count(Server.Commands(), "<connect>"), 1);
  EXPECT_TRUE(dmResource->tiChecking->Enabled());
  // The idle opens after the cycle and gives up on its own.
  EXPECT_TRUE(pushtest::PumpUntil([&] { return Count(Server.Commands(), "IDLE") == 1; }, 5000));
  EXPECT_TRUE(pushtest::PumpUntil(
      [&] { return testsupport::ReadFileBytes(LogName).find("not finished within 1 s") != std::string::npos; }, 5000))
      << testsupport::ReadFileBytes(LogName);
  EXPECT_EQ(Push.Idling(), 0);

  // The next cycle checks as ever.
  FakeImapBox More = Silent;
  More.Messages.push_back({4, false, "b@example.test", 10});
  Server.SetBox(More);
  pushtest::TMessageWindowCloser Closer;
  Cycle();
  EXPECT_EQ(Closer.Shown(), 1);
  EXPECT_EQ(dmResource->FFirstSender, " b@example.test");
}

TEST_F(ImapPushTest, ACycleDueWhileThePushChecksWaitsForTheNextTick) {
  FakeImapServer& Server = StartServer(Box({{3, true, "a@example.test", 100}}));
  AddImapAccount(Server);
  SetAccountNumber("imap", "IMAP Timeout", 1);
  TImapPush& Push = StartPush();
  Cycle();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Push.Idling() == 1; }, 5000));
  // Every check from now on waits for its flags until it gives up, and the
  // cycle's timer comes due several times meanwhile.
  FakeImapBox Slow = Box({{3, true, "a@example.test", 100}, {4, false, "b@example.test", 10}});
  Slow.Override = [](const std::string& Tag, const std::string& Command) {
    return Answer(Tag, Command, "UID FETCH 1:* (FLAGS)", "", FakeImapReply::Stall);
  };
  Server.SetBox(Slow);
  std::atomic<bool> Stop{false};
  std::atomic<std::size_t> Most{0};
  std::thread Watcher([&] {
    for (; !Stop; Sleep(10)) Most = std::max<std::size_t>(Most, Server.Connected());
  });
  Server.Deliver({4, false, "b@example.test", 10});
  dmResource->tiChecking->SetInterval(300);
  const bool Failed = pushtest::PumpUntil(
      [&] { return testsupport::ReadFileBytes(LogName).find("IMAP Timeout") != std::string::npos; }, 5000);
  dmResource->tiChecking->SetInterval(3600 * 1000);
  pushtest::PumpUntil([] { return false; }, 1500);
  Stop = true;
  Watcher.join();
  EXPECT_TRUE(Failed) << testsupport::ReadFileBytes(LogName);
  // The idle and one check at a time: no cycle inside the push's check.
  EXPECT_EQ(Most, 2u);
}

TEST_F(ImapPushTest, AFloodWhileIdlingLeavesTheWindowThreadFreeAndTheNewsComesThrough) {
  FakeImapBox Noisy = Box({{3, true, "a@example.test", 100}});
  Noisy.Flood = "* OK [ALERT] noise\r\n* 1 FETCH (FLAGS (\\Seen))\r\n";
  Noisy.FloodFor = 4000;
  Noisy.FloodNews = FakeImapMessage{4, false, "b@example.test", 10};
  FakeImapServer& Server = StartServer(Noisy);
  AddImapAccount(Server);
  StartPush();
  Cycle();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Server.Idling(); }, 5000));
  const DWORD FloodStarted = GetTickCount();
  std::atomic<bool> ShownDuringFlood{false};
  pushtest::TMessageWindowCloser Closer([&](int) { ShownDuringFlood = Server.Flooding(); });
  pushtest::TAnswerProbe Probe;
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0; }, 10000));
  EXPECT_TRUE(ShownDuringFlood);
  const DWORD ShownAfter = Closer.ShownAt() - FloodStarted;
  pushtest::PumpUntil([&] { return !Server.Flooding(); }, 10000);
  Probe.Stop();
  std::printf("flood of %d ms: news shown after %lu ms, the window thread answered within %lu ms\n", Noisy.FloodFor,
              static_cast<unsigned long>(ShownAfter), static_cast<unsigned long>(Probe.Worst()));
  // Held for the flood, the thread would answer after it: 4 s.
  EXPECT_LT(Probe.Worst(), 2000u);
  EXPECT_EQ(dmResource->FFirstSender, " b@example.test");
  EXPECT_EQ(Closer.Shown(), 1);
}

TEST_F(ImapPushTest, NewsJustBeforeADropIsCheckedAtOnce) {
  FakeImapServer& Server = StartServer(Box({{3, true, "a@example.test", 100}}));
  AddImapAccount(Server);
  // A reopening far off: the news must not wait for it.
  StartPush({.FirstPause = 20000});
  Cycle();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Server.Idling(); }, 5000));
  pushtest::TMessageWindowCloser Closer;
  const DWORD Sent = GetTickCount();
  Server.Deliver({4, false, "b@example.test", 10});
  Server.Drop();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0; }, 5000));
  EXPECT_LT(Closer.ShownAt() - Sent, 3000u);
  EXPECT_EQ(dmResource->FFirstSender, " b@example.test");
}

TEST_F(ImapPushTest, MailThatCameWhileTheCyclesWindowWasOpenIsCheckedAtOnce) {
  struct TCase {
    const char* Title;
    // The mailbox once the first window shows.
    std::vector<FakeImapMessage> After;
  };
  const TCase Cases[] = {
      {"one message more", {{3, false, "a@example.test", 100}, {4, false, "b@example.test", 10}}},
      {"one gone and one more: the same count", {{4, false, "b@example.test", 10}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Title);
    FakeImapBox Before = Box({{3, false, "a@example.test", 100}});
    Before.SendUidNext = true;
    FakeImapServer& Server = StartServer(Before);
    AddImapAccount(Server);
    StartPush();
    FakeImapBox After = Before;
    After.Messages = Case.After;
    // The cycle's window stays a while; the mailbox changes meanwhile.
    pushtest::TMessageWindowCloser Closer(
        [&](int Shown) {
          if (Shown == 1) Server.SetBox(After);
        },
        500);
    Cycle();
    const DWORD CycleOver = GetTickCount();
    ASSERT_EQ(Closer.Shown(), 1);
    ASSERT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() == 2; }, 4000));
    EXPECT_LT(Closer.ShownAt() - CycleOver, 3000u);
    EXPECT_EQ(dmResource->FFirstSender, " b@example.test");
  }
}

TEST_F(ImapPushTest, ANewUidValidityAtEverySessionStartsNoCheckOfItsOwn) {
  FakeImapBox Fresh = Box({{3, true, "a@example.test", 100}});
  Fresh.FreshUidValidity = true;
  FakeImapServer& Server = StartServer(Fresh);
  AddImapAccount(Server);
  TImapPush& Push = StartPush();
  Cycle();
  ASSERT_TRUE(pushtest::PumpUntil([&] { return Push.Idling() == 1; }, 5000));
  pushtest::PumpUntil([] { return false; }, 1000);
  // The cycle's check and the idle: the mailbox is the one the check saw.
  EXPECT_EQ(Count(Server.Commands(), "<connect>"), 2);
}
