// The resident instance killed while it writes a message-id cache: at each
// step of the write, and at a random moment of the check, for a POP3 and an
// IMAP account. Whatever the moment, the cache is the old list or the new
// one, the new mail is announced exactly once over the runs that follow, and
// no temporary file of the write stays behind.
#include <cstdlib>
#include <random>

#include "E2EFixture.h"

using namespace e2e;

namespace {

const char kUser[] = "anna";
const char kPassword[] = "kill-pass";
// The exit code of the test build when it stopped itself at the step.
constexpr DWORD StoppedAtStep = 77;
const int OldMessages = 1000;
const int NewMessages = 20;
const DWORD MaxKillDelayMs = 60;

struct TStep {
  const char* Name;
  const char* In;  // part of the written file's name
};

std::vector<std::string> TempFilesIn(const std::string& Dir) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAA Data;
  HANDLE Find = FindFirstFileA((Dir + "mil*.tmp").c_str(), &Data);
  if (Find == INVALID_HANDLE_VALUE) return Names;
  do Names.push_back(Data.cFileName);
  while (FindNextFileA(Find, &Data));
  FindClose(Find);
  return Names;
}

// The test build of the program in place of the real one, and what the
// windows of its runs announce.
class KilledResident : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_TRUE(CopyFileA(testsupport::HostPath(MAILVANE_STOPPABLE_EXE_PATH).c_str(), Exe.c_str(), FALSE));
    Control(std::string("user ") + kUser + " " + kPassword);
  }
  void TearDown() override {
    SetEnvironmentVariableA("MAILVANE_STOP_AT", nullptr);
    SetEnvironmentVariableA("MAILVANE_STOP_IN", nullptr);
    EndToEnd::TearDown();
  }

  // How many messages a new-mail window announces.
  static int MessagesIn(HWND Message) {
    const std::string Text = ShownText(Message);
    if (Text.find("New mail has arrived") != std::string::npos) return 1;
    const std::size_t At = Text.find("You have ");
    EXPECT_NE(At, std::string::npos) << Text;
    return At == std::string::npos ? 0 : std::atoi(Text.c_str() + At + 9);
  }

  // For TimeoutMs: every new-mail window that shows is closed; the messages
  // they announced.
  int WatchAnnouncements(DWORD TimeoutMs) {
    int Announced = 0;
    for (DWORD Start = GetTickCount(); GetTickCount() - Start < TimeoutMs; Sleep(100)) Announced += CloseAnnouncement();
    return Announced;
  }
  // Closes the new-mail window that is open now; the messages it announced.
  int CloseAnnouncement() { return CloseAnnouncement(FindVisibleWindow("TfmMessage")); }
  int CloseAnnouncement(HWND Message) {
    if (!Message) return 0;
    const int Announced = MessagesIn(Message);
    Click(FindControl(Message, "Cancel"));
    EXPECT_TRUE(WaitForWindowGone(Message, 5000));
    return Announced;
  }

  static bool FileExists(const std::string& Name) {
    return GetFileAttributesA(Name.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // A run of the test build until it stops itself at Step; stopped inside
  // a write, the write's temporary file is there.
  void RunUntilStoppedAt(const TStep& Step) {
    SetEnvironmentVariableA("MAILVANE_STOP_AT", Step.Name);
    SetEnvironmentVariableA("MAILVANE_STOP_IN", Step.In);
    auto Killed = Start("-STARTUP");
    ASSERT_TRUE(Ended(Killed.hProcess, 75000)) << "the write never reached the step" << Log();
    DWORD Code = 0;
    GetExitCodeProcess(Killed.hProcess, &Code);
    ASSERT_EQ(Code, StoppedAtStep);
    EXPECT_EQ(TempFilesIn(Dir).size(), std::string(Step.Name) != "replace" ? 1u : 0u);
    SetEnvironmentVariableA("MAILVANE_STOP_AT", nullptr);
  }
};

class KillWhileWriting : public KilledResident {
 protected:
  void SetUp() override {
    KilledResident::SetUp();
    if (HasFatalFailure()) return;
    for (int N = 1; N <= OldMessages; ++N)
      Control("add o" + std::to_string(N) + " " + Hex(MailMessage(" old@example.org", "old", 100)));
    Old = ServerIds();
    ASSERT_EQ(Old.size(), static_cast<std::size_t>(OldMessages));
    TAccount Account;
    Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
    Account.User = kUser;
    WriteAccount(Account);
    RememberPassword(Account.Id, kPassword);
    Cache = CacheFile("127.0.0.1", kUser);
    testsupport::WriteFileBytes(Cache, CacheOf(Old));
    for (int N = 1; N <= NewMessages; ++N)
      Control("add n" + std::to_string(N) + " " + Hex(MailMessage(" new@example.org", "new", 100)));
    All = ServerIds();
  }

  // After the kills: one more run of the instance, until one whole check
  // has ended; with what the killed runs showed, every new message must
  // have been announced exactly once.
  void ExpectEachAnnouncedOnce(int AnnouncedBefore, int Added) {
    SetEnvironmentVariableA("MAILVANE_STOP_AT", nullptr);
    const int Sessions = CountRelayLines("QUIT");
    auto Resident = Start("-STARTUP");
    // A pending announcement shows at the start, mail found again after the
    // first check: both would come by the end of that check.
    int Announced = AnnouncedBefore;
    for (DWORD Start = GetTickCount(); GetTickCount() - Start < 90000 && CountRelayLines("QUIT") <= Sessions;)
      Announced += WatchAnnouncements(500);
    ASSERT_GT(CountRelayLines("QUIT"), Sessions) << "no check after the kill" << Log();
    Announced += WatchAnnouncements(4000);
    EXPECT_EQ(Announced, Added) << Added << " new messages, announced " << Announced;
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(All));
    EXPECT_EQ(TempFilesIn(Dir), std::vector<std::string>{}) << "a leftover of the killed write stays";
    EXPECT_FALSE(FileExists(Dir + "pending.mvn")) << "announced, yet still pending";
    EXPECT_FALSE(Ended(Resident.hProcess, 0));
  }

  std::string Cache;
  std::vector<std::string> Old, All;
};

class KillAtStep : public KillWhileWriting, public ::testing::WithParamInterface<TStep> {};

TEST_P(KillAtStep, CacheIsOldOrNewAndTheMailIsAnnouncedOnce) {
  ASSERT_NO_FATAL_FAILURE(RunUntilStoppedAt(GetParam()));

  const std::string Text = testsupport::ReadFileBytes(Cache);
  EXPECT_TRUE(Text == CacheOf(Old) || Text == CacheOf(All)) << "torn cache of " << Text.size() << " bytes";
  ExpectEachAnnouncedOnce(0, NewMessages);
}

const TStep Steps[] = {
    {"create", ".mil"},  {"write", ".mil"},     {"close", ".mil"},
    {"replace", ".mil"}, {"create", "pending"}, {"replace", "pending"},
};
INSTANTIATE_TEST_SUITE_P(Steps, KillAtStep, ::testing::ValuesIn(Steps), [](const auto& Info) {
  return std::string(Info.param.Name) + "_" + (std::string(Info.param.In) == ".mil" ? "cache" : "pending");
});

// Killed from outside at a moment drawn from a seed (MAILVANE_KILL_SEED
// replays one) within the check, several times over (MAILVANE_KILLS); new
// mail arrives before each run, so every run has a cache to write.
TEST_F(KillWhileWriting, KilledAtRandomMomentsOfTheCheck) {
  const char* SeedText = std::getenv("MAILVANE_KILL_SEED");
  const unsigned Seed = SeedText ? static_cast<unsigned>(std::atoi(SeedText)) : std::random_device{}();
  const char* KillsText = std::getenv("MAILVANE_KILLS");
  const int Kills = KillsText ? std::atoi(KillsText) : 2;
  std::printf("kill seed %u, %d kills\n", Seed, Kills);
  std::mt19937 Random(Seed);
  int Added = NewMessages, Announced = 0;
  // Ids only ever join the cache: how many of the server's it holds.
  std::size_t Known = Old.size();
  for (int Kill = 0; Kill < Kills; ++Kill) {
    if (Kill > 0) {
      for (int N = 1; N <= NewMessages; ++N)
        Control("add k" + std::to_string(Kill) + "-" + std::to_string(N) + " " +
                Hex(MailMessage(" new@example.org", "new", 100)));
      Added += NewMessages;
      All = ServerIds();
    }
    const std::string Before = testsupport::ReadFileBytes(Cache);
    const int Uidls = CountRelayLines("UIDL");
    auto Resident = Start("-STARTUP");
    // Watched closely: the moment is counted from the listing's passing. A
    // window of an earlier run's pending mail comes before it, at the start,
    // and is counted here. This run's own window is counted once, below, from
    // its files: it can only show after its cache was written, while the
    // pending window holds the check back, so the cache tells the two apart
    // (the relay's count of the listing may come later than the window).
    bool Listed = false;
    for (DWORD Start = GetTickCount(), Polls = 0; !Listed && GetTickCount() - Start < 60000; Sleep(5), ++Polls) {
      if (Polls % 20 == 0) {
        HWND Message = FindVisibleWindow("TfmMessage");
        if (Message && testsupport::ReadFileBytes(Cache) != Before) {
          Listed = true;
          break;
        }
        Announced += CloseAnnouncement(Message);
      }
      Listed = CountRelayLines("UIDL") > Uidls;
    }
    ASSERT_TRUE(Listed) << "no check" << Log();
    // The rest of the check, the cache write among it, takes some tens of
    // milliseconds after the listing has passed the relay.
    const DWORD Delay = std::uniform_int_distribution<DWORD>(0, MaxKillDelayMs)(Random);
    Sleep(Delay);
    HWND Seen = FindVisibleWindow("TfmMessage");
    const int SeenCount = Seen ? MessagesIn(Seen) : 0;
    TerminateProcess(Resident.hProcess, 1);
    WaitForSingleObject(Resident.hProcess, 5000);
    const std::string Text = testsupport::ReadFileBytes(Cache);
    EXPECT_TRUE(Text == Before || Text == CacheOf(All)) << "torn cache of " << Text.size() << " bytes";
    // The window can show in the moment between a look and the kill, and a
    // window seen may not have counted as shown yet: what the killed run
    // announced is told by its files. Its mail counts as announced once the
    // new cache is in place and its pending entry is gone.
    const int FoundNew = static_cast<int>(All.size() - Known);
    const bool Written = Text != Before && Text == CacheOf(All);
    const bool Shown = Written && !FileExists(Dir + "pending.mvn");
    if (Written) Known = All.size();
    if (Shown) Announced += FoundNew;
    if (Seen && Shown) {
      EXPECT_EQ(SeenCount, FoundNew);
    }
    std::printf("kill %d: %lu ms after UIDL, cache %s, window %s, %d of %d announced\n", Kill + 1,
                static_cast<unsigned long>(Delay),
                Written          ? "new"
                : Text == Before ? "old"
                                 : "torn",
                Shown  ? "shown"
                : Seen ? "seen, not yet counted"
                       : "not shown",
                Announced, Added);
    // The window of a killed process goes with it.
    WaitFor([] { return FindVisibleWindow("TfmMessage") == nullptr; }, 5000);
  }
  ExpectEachAnnouncedOnce(Announced, Added);
}

// The IMAP account's check keeps its cache in its own format: after the kill
// there is no cache yet or the one the next run leaves. (A first run to
// give it an old one would cost a checking interval more.)
class KillImapAtStep : public KilledResident, public ::testing::WithParamInterface<TStep> {
 protected:
  void SetUp() override {
    KilledResident::SetUp();
    if (HasFatalFailure()) return;
    const std::string Key = std::string(e2e::kAccountsKey) + "\\00000001";
    testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "Account Name", "Work mail");
    testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "SMTP Server", "127.0.0.1");
    testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "IMAP Server", "127.0.0.1");
    testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "IMAP User Name", kUser);
    testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "IMAP Port",
                               static_cast<DWORD>(ServerPort("MAILVANE_IMAP_GATE_PORT")));
    testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "IMAP Timeout", 30);
    RememberPassword("00000001", kPassword);
    Cache = Dir + "imap#127.0.0.1." + kUser + ".mil";
    for (int N = 1; N <= NewMessages; ++N)
      Control("add n" + std::to_string(N) + " " + Hex(MailMessage(" new@example.org", "new", 100)));
  }

  static int CountImapCommands(const std::string& Command) {
    int N = 0;
    for (const auto& C : e2e::Split(Control("imap-relay-lines"), '|'))
      if (C == Command) ++N;
    return N;
  }

  std::string Cache;
};

TEST_P(KillImapAtStep, CacheIsOldOrNewAndTheMailIsAnnouncedOnce) {
  ASSERT_NO_FATAL_FAILURE(RunUntilStoppedAt(GetParam()));
  const std::string AfterKill = testsupport::ReadFileBytes(Cache);
  const int Checks = CountImapCommands("LOGOUT");
  auto Resident = Start("-STARTUP");
  // A pending announcement shows at the start, mail found again after the
  // first check: both would come by the end of that check.
  int Announced = 0;
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < 90000 && CountImapCommands("LOGOUT") <= Checks;)
    Announced += WatchAnnouncements(500);
  ASSERT_GT(CountImapCommands("LOGOUT"), Checks) << "no check after the kill" << Log();
  Announced += WatchAnnouncements(4000);
  EXPECT_EQ(Announced, NewMessages) << NewMessages << " new messages, announced " << Announced;
  const std::string Final = testsupport::ReadFileBytes(Cache);
  EXPECT_NE(Final, "");
  EXPECT_TRUE(AfterKill == "" || AfterKill == Final) << "torn cache of " << AfterKill.size() << " bytes";
  EXPECT_EQ(TempFilesIn(Dir), std::vector<std::string>{}) << "a leftover of the killed write stays";
  EXPECT_FALSE(FileExists(Dir + "pending.mvn")) << "announced, yet still pending";
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
  EXPECT_EQ(Log(), "");
}

// Killed once the cache holds the new ids, only the pending announcement
// still knows of the mail; killed while that is written, before the cache,
// the mail is found again and must not be announced twice.
const TStep ImapSteps[] = {{"replace", "imap#"}, {"replace", "pending"}};
INSTANTIATE_TEST_SUITE_P(ImapSteps, KillImapAtStep, ::testing::ValuesIn(ImapSteps), [](const auto& Info) {
  return std::string(Info.param.Name) + "_" + (std::string(Info.param.In) == "imap#" ? "cache" : "pending");
});

}  // namespace
