// Times the check of one IMAP account: first with no cache file (every
// unseen message new), then again (nothing new); one line per check:
//   mailvane <all-new|nothing-new> <milliseconds> <new messages>
// With a maildir, then the push: the resident's idle on the account, and
// Count messages delivered into the maildir one after the other, each timed
// from its delivery to the moment the new-mail window shows:
//   push <n> <milliseconds>
//   push median <milliseconds> worst <milliseconds>
//
//   imap_bench.exe PORT USER PASSWORD [MAILDIR [COUNT]]   (see bench/imap_run.sh)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchAccount.h"
#include "TestSupport.h"
#include "core/uData.h"
#include "core/uImapPush.h"
#include "imap/PushSupport.h"
#include "mail/uAccounts.h"

namespace {

double Milliseconds(const LARGE_INTEGER& Start, const LARGE_INTEGER& End) {
  LARGE_INTEGER Frequency;
  QueryPerformanceFrequency(&Frequency);
  return 1000.0 * static_cast<double>(End.QuadPart - Start.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

void Deliver(const std::string& Maildir, int N) {
  const std::string Name = "push" + std::to_string(N) + "." + std::to_string(GetTickCount());
  const std::string Text = "From: Pushed " + std::to_string(N) + " <pushed@example.test>\r\nSubject: push " +
                           std::to_string(N) + "\r\n\r\nHello.\r\n";
  testsupport::WriteFileBytes(Maildir + "tmp\\" + Name, Text);
  MoveFileA((Maildir + "tmp\\" + Name).c_str(), (Maildir + "new\\" + Name).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: imap_bench PORT USER PASSWORD [MAILDIR [COUNT]]\n");
    return 2;
  }
  auto App = std::make_unique<TApplication>();
  App->SetTitle("Mailvane");
  App->CreateForm(dmResource);

  const std::string Cache = WriteBenchAccount("IMAP", argv[1], argv[2], argv[3]);
  // The resident's push hears what the checks see. Its window of connections
  // is shortened so that every delivery in a row is timed; the budget holds
  // one check per delivery anyway.
  TImapPush::TTimings Timings;
  Timings.Window = 1000;
  dmResource->FImapPush = std::make_shared<TImapPush>(*dmResource, Timings);
  TImapPush& Push = *dmResource->FImapPush;

  int Status = 0;
  for (const char* Run : {"all-new", "nothing-new"}) {
    LARGE_INTEGER Start, End;
    QueryPerformanceCounter(&Start);
    dmResource->CheckMail();
    QueryPerformanceCounter(&End);
    std::printf("mailvane %s %.1f %d\n", Run, Milliseconds(Start, End), static_cast<int>(dmResource->FNewCount));
    std::fflush(stdout);
  }

  if (argc >= 5) {
    const std::string Maildir = testsupport::HostPath(argv[4]) + "\\";
    const int Count = argc >= 6 ? std::atoi(argv[5]) : 20;
    dmResource->tiChecking->SetInterval(3600 * 1000);
    dmResource->tiChecking->SetEnabled(true);
    Push.Refresh();
    if (!pushtest::PumpUntil([&] { return Push.Idling() == 1; }, 10000)) {
      std::fprintf(stderr, "the account does not idle\n");
      Status = 1;
    }
    std::vector<double> Latencies;
    for (int N = 1; N <= Count && Status == 0; ++N) {
      pushtest::TMessageWindowCloser Closer;
      // Lets the previous check's connection end and the idle settle.
      pushtest::PumpUntil([] { return false; }, 300);
      LARGE_INTEGER Start, Shown;
      QueryPerformanceCounter(&Start);
      Deliver(Maildir, N);
      if (!pushtest::PumpUntil([&] { return Closer.Shown() > 0; }, 30000)) {
        std::fprintf(stderr, "delivery %d was not announced\n", N);
        Status = 1;
        break;
      }
      QueryPerformanceCounter(&Shown);
      Latencies.push_back(Milliseconds(Start, Shown));
      std::printf("push %d %.1f\n", N, Latencies.back());
      std::fflush(stdout);
    }
    if (!Latencies.empty()) {
      std::vector<double> Sorted = Latencies;
      std::sort(Sorted.begin(), Sorted.end());
      const std::size_t Mid = Sorted.size() / 2;
      const double Median = Sorted.size() % 2 ? Sorted[Mid] : (Sorted[Mid - 1] + Sorted[Mid]) / 2;
      std::printf("push median %.1f worst %.1f\n", Median, Sorted.back());
    }
    dmResource->tiChecking->SetEnabled(false);
  }

  std::string Log = testsupport::ReadFileBytes(ChangeFileExt(ParamStr(0), ".err"));
  if (!Log.empty()) {
    std::fprintf(stderr, "error log:\n%s\n", Log.c_str());
    Status = 1;
  }
  dmResource->FImapPush.reset();
  DeleteFileA(Cache.c_str());
  DeleteFileA(ChangeFileExt(ParamStr(0), ".err").c_str());
  App.reset();
  return Status;
}
