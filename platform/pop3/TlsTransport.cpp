#include "pop3/TlsTransport.h"

#include <algorithm>

#include "pop3/Tls.h"

namespace {

// The session speaks through the socket's transport; each call of the
// connection hands down the deadline of the line it is working on.
class TTlsPop3Transport : public TPop3Transport, private TTlsTransport {
 public:
  TTlsPop3Transport(std::unique_ptr<TPop3Transport> Inner, const std::string& ServerName, int32_t TimeOut)
      : FInner(std::move(Inner)), FSession(*this, ServerName), FTimeOut(TimeOut) {}

  ~TTlsPop3Transport() override {
    if (FBroken) return;
    // The close_notify is a courtesy; it must not hold up the close.
    FDeadline = TPop3Deadline::After(FTimeOut > 0 ? std::min<int32_t>(FTimeOut, 2000) : 2000);
    FSession.Shutdown();
  }

  void Handshake() {
    FHandshaking = true;
    FBroken = true;
    FSession.Handshake();
    FBroken = false;
    FHandshaking = false;
  }

  void Send(const char* Data, std::size_t Size, const TPop3Deadline& Deadline) override {
    FDeadline = Deadline;
    FBroken = true;
    FSession.Send(Data, Size);
    FBroken = false;
  }

  std::size_t Receive(char* Buffer, std::size_t Size, const TPop3Deadline& Deadline) override {
    FDeadline = Deadline;
    FBroken = true;
    std::size_t Received = FSession.Receive(Buffer, Size);
    FBroken = false;
    return Received;
  }

 private:
  // Every wait of the handshake is one wait of its own; afterwards the
  // line's deadline bounds all the records it takes.
  TPop3Deadline Deadline() const { return FHandshaking ? TPop3Deadline::After(FTimeOut) : FDeadline; }
  void SendRaw(const char* Data, size_t Size) override { FInner->Send(Data, Size, Deadline()); }
  size_t ReceiveRaw(char* Data, size_t Size) override { return FInner->Receive(Data, Size, Deadline()); }

  std::unique_ptr<TPop3Transport> FInner;
  TTlsSession FSession;
  int32_t FTimeOut;
  TPop3Deadline FDeadline;
  bool FHandshaking = false;
  // Set while a call is under way, so a session that failed in the middle of
  // one is never spoken to again.
  bool FBroken = false;
};

}  // namespace

std::unique_ptr<TPop3Transport> StartTls(std::unique_ptr<TPop3Transport> Transport, const std::string& ServerName,
                                         int32_t TimeOut) {
  auto Tls = std::make_unique<TTlsPop3Transport>(std::move(Transport), ServerName, TimeOut);
  Tls->Handshake();
  return Tls;
}
