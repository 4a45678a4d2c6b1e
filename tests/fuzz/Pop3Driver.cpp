// The POP3 client run natively over scripted server bytes.
#include "Pop3Driver.h"

#include <memory>

#include "NativePeer.h"
#include "pop3/TlsTransport.h"

namespace {

// Where in the sent bytes encryption began; npos while it has not.
std::size_t TlsStartedAt = std::string::npos;

[[noreturn]] void Fail() { __builtin_trap(); }

bool StartsWith(const std::string& S, const char* Prefix) { return S.rfind(Prefix, 0) == 0; }

}  // namespace

// Encryption is the TLS layer's own business (and fuzzed by nobody here):
// the stream goes on in the clear, and the driver notes where it would have
// begun.
std::unique_ptr<TPop3Transport> StartTls(std::unique_ptr<TPop3Transport> Transport, const std::string&, int32_t,
                                         const TPop3Deadline&) {
  if (TlsStartedAt == std::string::npos) TlsStartedAt = nativepeer::Sent().size();
  return Transport;
}

namespace pop3driver {

void Prepare(TNMPOP3& Pop3, bool PrefetchUniqueIds, bool SecureConnection) {
  TlsStartedAt = std::string::npos;
  Pop3.Host = "127.0.0.1";
  Pop3.UserID = "anna";
  Pop3.Password = "Pw-fuzz";
  Pop3.TimeOut = 5000;
  Pop3.PrefetchUniqueIds = PrefetchUniqueIds;
  Pop3.SecureConnection = SecureConnection;
}

void CheckSent(const std::string& Sent) {
  static const char* const kAllowed[] = {"CAPA", "STLS", "USER ", "PASS ", "STAT", "UIDL", "LIST", "TOP ", "QUIT"};
  bool SawUser = false, SawStls = false;
  std::size_t At = 0;
  while (At < Sent.size()) {
    std::size_t End = Sent.find("\r\n", At);
    // Every command goes out with its line end.
    if (End == std::string::npos) Fail();
    const std::string Line = Sent.substr(At, End - At);
    if (Line.find_first_of("\r\n") != std::string::npos) Fail();
    bool Known = false;
    for (const char* Verb : kAllowed) Known = Known || StartsWith(Line, Verb);
    if (!Known) Fail();
    if (StartsWith(Line, "STLS")) SawStls = true;
    if (StartsWith(Line, "USER ")) {
      SawUser = true;
      if (SawStls && (TlsStartedAt == std::string::npos || At < TlsStartedAt)) Fail();
    }
    if (StartsWith(Line, "PASS ")) {
      if (!SawUser) Fail();
      if (SawStls && (TlsStartedAt == std::string::npos || At < TlsStartedAt)) Fail();
    }
    At = End + 2;
  }
}

void CheckSummary(const TSummary& Summary) {
  if (Summary.From.find('\n') != std::string::npos) Fail();
  if (Summary.Subject.find('\n') != std::string::npos) Fail();
  if (Summary.MessageId.find('\n') != std::string::npos) Fail();
  if (!Summary.Header.empty() && Summary.Header.compare(Summary.Header.size() - 2, 2, "\r\n") != 0) Fail();
  // The header block ends at its first empty line.
  if (Summary.Header.find("\n\r\n") != std::string::npos || StartsWith(Summary.Header, "\r\n")) Fail();
}

uint32_t Hash(const uint8_t* Data, std::size_t Size) {
  uint32_t H = 2166136261u;
  for (std::size_t I = 0; I < Size; ++I) H = (H ^ Data[I]) * 16777619u;
  return H;
}

}  // namespace pop3driver
