// Times the account check of one mailbox: first with no cache file (every
// message new), then again (nothing new). Prints one line per check:
//   mailvane <all-new|nothing-new> <wall ms> <new messages> <cpu ms> <peak bytes>
// where cpu ms is the process's user and kernel time during the check and
// peak bytes the most resident memory the process had during the check
// above what it had before it. The proxy in front of the server counts
// commands and round trips and times the connection.
//
//   pop3_bench.exe PORT USER PASSWORD   (as Wine runs it; see bench/run.sh)
// psapi.h needs the types windows.h declares.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "BenchAccount.h"
#include "TestSupport.h"
#include "core/uData.h"
#include "mail/uAccounts.h"

namespace {

// The resident memory: what the check actually touches, heap pages included.
std::size_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS Counters{};
  Counters.cb = sizeof Counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &Counters, sizeof Counters);
  return Counters.WorkingSetSize;
}

double Milliseconds(const FILETIME& Kernel, const FILETIME& User) {
  auto Ticks = [](const FILETIME& T) { return (static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime; };
  return static_cast<double>(Ticks(Kernel) + Ticks(User)) / 10000.0;
}

double ProcessCpuMilliseconds() {
  FILETIME Creation, Exit, Kernel, User;
  GetProcessTimes(GetCurrentProcess(), &Creation, &Exit, &Kernel, &User);
  return Milliseconds(Kernel, User);
}

double ThreadCpuMilliseconds() {
  FILETIME Creation, Exit, Kernel, User;
  GetThreadTimes(GetCurrentThread(), &Creation, &Exit, &Kernel, &User);
  return Milliseconds(Kernel, User);
}

// Samples the resident bytes while the check runs: the system keeps no peak
// that could be reset between the two checks. Its own processor time is
// kept apart, so that it can be taken off the process's.
class TPeakSampler {
 public:
  TPeakSampler() : FIdle(ResidentBytes()), FPeak(FIdle) {
    FThread = std::thread([this] {
      const double Before = ThreadCpuMilliseconds();
      while (!FStop) {
        FPeak = std::max<std::size_t>(FPeak, ResidentBytes());
        Sleep(1);
      }
      FCpu = ThreadCpuMilliseconds() - Before;
    });
  }
  ~TPeakSampler() { Stop(); }
  std::size_t Stop() {
    if (FThread.joinable()) {
      FStop = true;
      FThread.join();
      FPeak = std::max<std::size_t>(FPeak, ResidentBytes());
    }
    return FPeak - FIdle;
  }
  double Cpu() const { return FCpu; }

 private:
  std::size_t FIdle;
  std::atomic<std::size_t> FPeak;
  std::atomic<bool> FStop{false};
  double FCpu = 0;
  std::thread FThread;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pop3_bench PORT USER PASSWORD\n");
    return 2;
  }
  auto App = std::make_unique<TApplication>();
  App->SetTitle("Mailvane");
  App->CreateForm(dmResource);

  const std::string Cache = WriteBenchAccount("POP3", argv[1], argv[2], argv[3]);

  int Status = 0;
  for (const char* Run : {"all-new", "nothing-new"}) {
    LARGE_INTEGER Frequency, Start, End;
    QueryPerformanceFrequency(&Frequency);
    TPeakSampler Peak;
    const double CpuBefore = ProcessCpuMilliseconds();
    QueryPerformanceCounter(&Start);
    dmResource->CheckMail();
    QueryPerformanceCounter(&End);
    const double Elapsed = ProcessCpuMilliseconds() - CpuBefore;
    const std::size_t PeakBytes = Peak.Stop();
    const double Cpu = Elapsed - Peak.Cpu();
    double Ms = 1000.0 * static_cast<double>(End.QuadPart - Start.QuadPart) / static_cast<double>(Frequency.QuadPart);
    std::printf("mailvane %s %.1f %d %.1f %lu\n", Run, Ms, static_cast<int>(dmResource->FNewCount), Cpu,
                static_cast<unsigned long>(PeakBytes));
    std::fflush(stdout);
  }
  std::string Log = testsupport::ReadFileBytes(ChangeFileExt(ParamStr(0), ".err"));
  if (!Log.empty()) {
    std::fprintf(stderr, "error log:\n%s\n", Log.c_str());
    Status = 1;
  }
  DeleteFileA(Cache.c_str());
  DeleteFileA(ChangeFileExt(ParamStr(0), ".err").c_str());
  App.reset();
  return Status;
}
