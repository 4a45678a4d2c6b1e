// TLS layered on the POP3 connection's byte stream.
#include "pop3/TlsTransport.h"

#include <algorithm>

#include "pop3/Tls.h"

namespace {

// The session speaks through the socket's transport; each call of the
// connection hands down the deadline of the line it is working on.
class TTlsPop3Transport : public TPop3Transport, private TTlsTransport {
 public:
  TTlsPop3Transport(std::unique_ptr<TPop3Transport> Inner, const std::string& ServerName, int32_t TimeOut,
                    const TPop3Deadline& Limit)
      : FInner(std::move(Inner)), FSession(*this, ServerName, TimeOut), FTimeOut(TimeOut), FLimit(Limit) {}

  ~TTlsPop3Transport() override {
    if (FFailed) return;
    // The close_notify is a courtesy; it must not hold up the close.
    FDeadline = TPop3Deadline::After(FTimeOut > 0 ? std::min<int32_t>(FTimeOut, 2000) : 2000);
    FSession.Shutdown();
  }

  void Handshake() {
    FHandshaking = true;
    Guarded([&] { FSession.Handshake(); });
    FHandshaking = false;
  }

  void Send(const char* Data, std::size_t Size, const TPop3Deadline& Deadline) override {
    FDeadline = Deadline;
    Guarded([&] { FSession.Send(Data, Size); });
  }

  std::size_t Receive(char* Buffer, std::size_t Size, const TPop3Deadline& Deadline) override {
    FDeadline = Deadline;
    std::size_t Received = 0;
    Guarded([&] { Received = FSession.Receive(Buffer, Size); });
    return Received;
  }

  void* DataEvent() const override { return FInner->DataEvent(); }
  bool DataReady() override { return FFailed || FSession.HasBuffered() || FInner->DataReady(); }

 private:
  // A session that failed in the middle of a call is in no known state: it
  // is never spoken to again, and the connection fails as a network failure
  // does, so it is closed at once.
  template <class F>
  void Guarded(F&& Fn) {
    if (FFailed) throw EPop3Error("POP3 TLS session broken off");
    try {
      Fn();
    } catch (...) {
      FFailed = true;
      throw;
    }
  }

  // Every wait of the handshake is one wait of its own; afterwards the
  // line's deadline bounds all the records it takes.
  TPop3Deadline Deadline() const { return FHandshaking ? TPop3Deadline::After(FTimeOut).EarlierOf(FLimit) : FDeadline; }
  void SendRaw(const char* Data, size_t Size) override { FInner->Send(Data, Size, Deadline()); }
  size_t ReceiveRaw(char* Data, size_t Size) override { return FInner->Receive(Data, Size, Deadline()); }

  std::unique_ptr<TPop3Transport> FInner;
  TTlsSession FSession;
  int32_t FTimeOut;
  TPop3Deadline FLimit;
  TPop3Deadline FDeadline;
  bool FHandshaking = false;
  bool FFailed = false;
};

}  // namespace

std::unique_ptr<TPop3Transport> StartTls(std::unique_ptr<TPop3Transport> Transport, const std::string& ServerName,
                                         int32_t TimeOut, const TPop3Deadline& Limit) {
  auto Tls = std::make_unique<TTlsPop3Transport>(std::move(Transport), ServerName, TimeOut, Limit);
  Tls->Handshake();
  return Tls;
}
