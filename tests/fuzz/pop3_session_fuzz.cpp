// The POP3 client through a whole account check against a server that sends
// any bytes: greeting, capabilities, logon, STAT, the UIDL and LIST listings,
// the header blocks of TOP. Lines arrive split at any point. The first input
// byte chooses the client's options (summaries asked ahead among them, and
// whether all are then wanted), the rest is what the server sends.
// Besides the sanitizers' findings, a run fails when the client sends a
// command that is not one of reading, sends the password before an offered
// encryption, or hands on ids or summaries that break their contracts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NativePeer.h"
#include "Pop3Driver.h"

namespace {

// Enough to cross a batch and the listing paths; a check of two billion
// messages is the account check's to bound, not the client's.
constexpr int32_t kMostAsked = 6;

template <class F>
void Step(F&& Fn) {
  try {
    Fn();
  } catch (const Exception&) {
    // A refusal, a failure of the connection, a broken reply: the check
    // fails with this message and goes on with the next account.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  nativepeer::ServeBytes(std::string(reinterpret_cast<const char*>(Data) + 1, Size - 1), pop3driver::Hash(Data, Size));
  TNMPOP3 Pop3(nullptr);
  pop3driver::Prepare(Pop3, Data[0] & 1, Data[0] & 2);
  // Summaries asked ahead, and then only some of them wanted.
  Pop3.PrefetchSummaries = Data[0] & 4;
  const bool Every = !(Data[0] & 8);
  int Retries = 0;
  Pop3.OnAuthenticationFailed = [&](bool& Handled) { Handled = ++Retries == 1; };
  bool Connected = false;
  Step([&] {
    Pop3.Connect();
    Connected = true;
  });
  if (Connected) {
    const int32_t Count = Pop3.MessageCount();
    const int32_t Asked = std::clamp<int32_t>(Count, 0, kMostAsked);
    Step([&] {
      std::vector<std::string> Ids;
      if (Pop3.FetchUniqueIds(Ids)) {
        if (Ids.size() != static_cast<std::size_t>(std::max<int32_t>(Count, 0))) __builtin_trap();
      } else {
        for (int32_t N = 1; N <= Asked; ++N) Pop3.FetchUniqueId(N);
      }
    });
    std::vector<int32_t> Numbers;
    for (int32_t N = 1; N <= Asked; ++N)
      if (Every || N % 2 == 0) Numbers.push_back(N);
    std::vector<int32_t> Handed;
    Step([&] {
      Pop3.FetchSummaries(Numbers, [&](int32_t Number, const TSummary& Summary) {
        pop3driver::CheckSummary(Summary);
        Handed.push_back(Number);
      });
    });
    // Summaries come in the order asked, each once, none that was not asked.
    if (Handed.size() > Numbers.size() || !std::equal(Handed.begin(), Handed.end(), Numbers.begin()))
      __builtin_trap();
    if (Asked > 0) {
      Step([&] {
        Pop3.FetchSummary(Asked);
        pop3driver::CheckSummary(Pop3.Summary());
      });
    }
    Step([&] { Pop3.Disconnect(); });
  }
  pop3driver::CheckSent(nativepeer::Sent());
  return 0;
}
