// What the encryption costs a mail check: the wall time of whole checks of
// the same mailbox in the clear, with STLS and with implicit TLS. Run it
// through tls-servers.sh; it prints figures and asserts nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TlsServers.h"
#include "pop3/Pop3.h"

namespace {

// One check as the account check makes it: logon, the ids, the summaries.
double CheckMilliseconds(int Port, bool Secure) {
  LARGE_INTEGER Frequency, Start, End;
  QueryPerformanceFrequency(&Frequency);
  QueryPerformanceCounter(&Start);
  TNMPOP3* Pop3 = new TNMPOP3(nullptr);
  try {
    Pop3->Host = "localhost";
    Pop3->Port = Port;
    Pop3->SecureConnection = Secure;
    Pop3->UserID = tlstest::TestUser();
    Pop3->Password = tlstest::TestPassword();
    Pop3->TimeOut = 10000;
    Pop3->Connect();
    std::vector<std::string> Ids;
    Pop3->FetchUniqueIds(Ids);
    std::vector<int32_t> Numbers;
    for (int32_t N = 1; N <= Pop3->MessageCount(); ++N) Numbers.push_back(N);
    Pop3->FetchSummaries(Numbers, [](int32_t, const TSummary&) {});
    Pop3->Disconnect();
  } catch (const Exception& E) {
    std::fprintf(stderr, "check failed: %s\n", E.Message().c_str());
    Pop3->Free();
    std::exit(1);
  }
  Pop3->Free();
  QueryPerformanceCounter(&End);
  return 1000.0 * static_cast<double>(End.QuadPart - Start.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  std::string Trust = tlstest::TrustTestCa();
  if (!Trust.empty()) {
    std::fprintf(stderr, "%s\n", Trust.c_str());
    return 1;
  }
  int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  struct TKind {
    const char* Name;
    const char* Server;
    bool SecurePort, Secure;
    std::vector<double> Times;
  } Kinds[] = {
      {"clear", "CLEAR", false, false, {}},
      {"STLS", "GOOD", false, false, {}},
      {"implicit TLS", "GOOD", true, true, {}},
  };
  // Interleaved, so that a slow moment of the machine hits every kind alike;
  // the first round warms up and is not counted.
  for (int Round = 0; Round <= Rounds; ++Round)
    for (TKind& Kind : Kinds) {
      double Ms = CheckMilliseconds(tlstest::ServerPort(Kind.Server, Kind.SecurePort), Kind.Secure);
      if (Round > 0) Kind.Times.push_back(Ms);
    }
  std::printf("whole check of one mailbox (3 messages), %d rounds, milliseconds\n", Rounds);
  std::printf("%-14s %8s %8s %8s %8s\n", "", "median", "mean", "min", "max");
  for (TKind& Kind : Kinds) {
    std::sort(Kind.Times.begin(), Kind.Times.end());
    double Sum = 0;
    for (double T : Kind.Times) Sum += T;
    std::printf("%-14s %8.2f %8.2f %8.2f %8.2f\n", Kind.Name, Kind.Times[Kind.Times.size() / 2],
                Sum / static_cast<double>(Kind.Times.size()), Kind.Times.front(), Kind.Times.back());
  }
  return 0;
}
