// The resident instance cycle after cycle at the shortest interval, against a
// server that answers in turn well, with a refusal, by hanging up and not at
// all. Each cycle samples the instance's memory and open handles: after the
// first rounds neither may grow, each failing cycle adds one record to the
// log, and each good one announces exactly the mail added since the last.
//
// The ctest run is short; MAILVANE_SOAK_CYCLES=100 runs the long one (see
// the README's test section for the command).
#include <algorithm>
#include <cstdlib>

#include "E2EFixture.h"
// After the Windows headers the fixture brings.
#include <psapi.h>

using namespace e2e;

namespace {

const char kUser[] = "anna";
const char kPassword[] = "soak-pass";

int CountOf(const std::string& Text, const std::string& Part) {
  int N = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

struct TSample {
  std::string Mode;
  SIZE_T WorkingSetKb;
  DWORD Handles;
  // As Linux sees the process: Wine keeps neither the private bytes nor the
  // handle count of another process.
  long RssKb;
  long Descriptors;
};

}  // namespace

TEST_F(EndToEnd, SoakAgainstARotatingServerKeepsMemoryAndHandlesFlat) {
  const char* CyclesText = std::getenv("MAILVANE_SOAK_CYCLES");
  const int Cycles = CyclesText ? std::max(10, std::atoi(CyclesText)) : 10;
  // A round of the four answers to settle in (ten cycles in a long run);
  // the rest must stay within what they took.
  const int WarmUp = Cycles >= 40 ? 10 : 4;
  const SIZE_T MemorySlackKb = 1024;
  const DWORD HandleSlack = 4;

  Control(std::string("user ") + kUser + " " + kPassword);
  TAccount Account;
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_ROTATING_PORT"));
  Account.User = kUser;
  Account.TimeoutSeconds = 2;
  WriteAccount(Account);
  RememberPassword(Account.Id, kPassword);

  int Added = 0;
  auto AddMail = [&] {
    ++Added;
    Control("add s" + std::to_string(Added) + " " + Hex(MailMessage(" soak@example.org", "soak", 500)));
  };
  AddMail();
  auto Resident = Start("-STARTUP");
  std::vector<TSample> Samples;
  int Failing = 0, Announced = 0, Windows = 0;
  std::string CacheAfterGood;
  std::printf("cycle mode        working-set-KB handles rss-KB descriptors log-records\n");
  // The resident's command line names its folder, which is this test's own.
  const std::string Folder = Dir.substr(Dir.find_last_of('\\', Dir.size() - 2) + 1);
  for (int Cycle = 1; Cycle <= Cycles; ++Cycle) {
    ASSERT_TRUE(WaitFor([&] { return static_cast<int>(Split(Control("rotating-served"), '|').size()) >= Cycle; },
                        60000))
        << "cycle " << Cycle << " never connected" << Log();
    const std::string Mode = Split(Control("rotating-served"), '|')[static_cast<std::size_t>(Cycle) - 1];
    if (Mode == "good") {
      HWND Message = WaitForVisibleWindow("TfmMessage", 20000);
      ASSERT_NE(Message, nullptr) << "cycle " << Cycle << ": the mail added is not announced" << Log();
      ++Windows;
      const int Expected = Added - Announced;
      const std::string Shown = ShownText(Message);
      EXPECT_NE(
          Shown.find(Expected == 1 ? "New mail has arrived" : "You have " + std::to_string(Expected) + " new messages"),
          std::string::npos)
          << "cycle " << Cycle << ": " << Shown;
      Announced = Added;
      CacheAfterGood = CacheOf(ServerIds());
      Click(FindControl(Message, "Cancel"));
      ASSERT_TRUE(WaitForWindowGone(Message, 5000));
    } else {
      ++Failing;
      EXPECT_TRUE(WaitFor([&] { return CountOf(Log(), " exception class ") >= Failing; }, 20000))
          << "cycle " << Cycle << " (" << Mode << ") logged nothing";
    }
    // Mail arrives between cycles; a failing cycle leaves it for the next good one.
    AddMail();
    Sleep(1000);
    PROCESS_MEMORY_COUNTERS_EX Memory{};
    Memory.cb = sizeof Memory;
    ASSERT_TRUE(GetProcessMemoryInfo(Resident.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&Memory),
                                     sizeof Memory));
    DWORD Handles = 0;
    GetProcessHandleCount(Resident.hProcess, &Handles);
    const std::vector<std::string> Linux = Split(Control("process-stats " + Folder), ' ');
    ASSERT_EQ(Linux.size(), 2u);
    Samples.push_back({Mode, Memory.WorkingSetSize / 1024, Handles, std::atol(Linux[0].c_str()), std::atol(Linux[1].c_str())});
    const TSample& S = Samples.back();
    const int Records = CountOf(Log(), " exception class ");
    std::printf("%5d %-11s %14lu %7lu %6ld %11ld %11d\n", Cycle, Mode.c_str(), static_cast<unsigned long>(S.WorkingSetKb),
                static_cast<unsigned long>(S.Handles), S.RssKb, S.Descriptors, Records);
    std::fflush(stdout);
    EXPECT_EQ(Records, Failing) << "one record per failing cycle, cycle " << Cycle << "\n" << Log();
    EXPECT_FALSE(Ended(Resident.hProcess, 0));
  }
  SIZE_T MaxWorkingSet = 0;
  DWORD MaxHandles = 0;
  long MaxRss = 0, MaxDescriptors = 0;
  for (int I = 0; I < WarmUp; ++I) {
    const TSample& S = Samples[static_cast<std::size_t>(I)];
    MaxWorkingSet = std::max(MaxWorkingSet, S.WorkingSetKb);
    MaxHandles = std::max(MaxHandles, S.Handles);
    MaxRss = std::max(MaxRss, S.RssKb);
    MaxDescriptors = std::max(MaxDescriptors, S.Descriptors);
  }
  for (std::size_t I = WarmUp; I < Samples.size(); ++I) {
    const TSample& S = Samples[I];
    EXPECT_LE(S.WorkingSetKb, MaxWorkingSet + MemorySlackKb) << "memory grows at cycle " << I + 1;
    EXPECT_LE(S.RssKb, MaxRss + static_cast<long>(MemorySlackKb)) << "memory grows at cycle " << I + 1;
    EXPECT_LE(S.Handles, MaxHandles + HandleSlack) << "handles grow at cycle " << I + 1;
    EXPECT_LE(S.Descriptors, MaxDescriptors + static_cast<long>(HandleSlack)) << "descriptors grow at cycle " << I + 1;
  }
  EXPECT_EQ(Windows, (Cycles + 3) / 4) << "one window per good cycle";
  // Whatever the failing rounds did, the cache holds the mailbox of the last good one.
  EXPECT_EQ(testsupport::ReadFileBytes(CacheFile("127.0.0.1", kUser)), CacheAfterGood);
}
