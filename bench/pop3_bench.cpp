// Times the account check of one mailbox: first with no cache file (every
// message new), then again (nothing new). Prints one line per check:
//   mailvane <all-new|nothing-new> <milliseconds> <new messages>
// The proxy in front of the server counts commands and round trips.
//
//   pop3_bench.exe PORT USER PASSWORD   (as Wine runs it; see bench/run.sh)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "core/uData.h"
#include "mail/uAccounts.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pop3_bench PORT USER PASSWORD\n");
    return 2;
  }
  auto App = std::make_unique<TApplication>();
  App->SetTitle("Mailvane");
  App->CreateForm(dmResource);

  const std::string Id = "00000001";
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
  const std::string Key = AccountKeyPath(Id);
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "SMTP Server", "127.0.0.1");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "POP3 Server", "127.0.0.1");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "POP3 User Name", argv[2]);
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "POP3 Port", static_cast<DWORD>(std::atoi(argv[1])));
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "POP3 Timeout", 120);
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "Leave Mail On Server", 1);
  WriteStoredPassword(Id, dmResource->ProtectPassword(argv[3]));
  const std::string Cache = dmResource->GetCacheFileName(Id);
  DeleteFileA(Cache.c_str());

  int Status = 0;
  for (const char* Run : {"all-new", "nothing-new"}) {
    LARGE_INTEGER Frequency, Start, End;
    QueryPerformanceFrequency(&Frequency);
    QueryPerformanceCounter(&Start);
    dmResource->CheckMail();
    QueryPerformanceCounter(&End);
    double Ms = 1000.0 * static_cast<double>(End.QuadPart - Start.QuadPart) / static_cast<double>(Frequency.QuadPart);
    std::printf("mailvane %s %.1f %d\n", Run, Ms, static_cast<int>(dmResource->FNewCount));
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
