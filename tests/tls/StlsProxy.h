// A man in the middle on a loopback port in front of a POP3 server's plain
// listener, run on a thread of the test program. It relays both ways and
// keeps every byte the client sent; until a STLS goes through it can take
// the encryption away: strip STLS from the capabilities, refuse CAPA, or
// refuse STLS itself. After a STLS it has let through it only relays.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace tlstest {

class TStlsProxy {
 public:
  enum TMode { Relay, StripStls, RefuseCapa, RefuseStls };

  explicit TStlsProxy(int ServerPort);
  ~TStlsProxy();
  TStlsProxy(const TStlsProxy&) = delete;
  TStlsProxy& operator=(const TStlsProxy&) = delete;

  int Port() const { return FPort; }
  // For the connections to come.
  void SetMode(TMode Mode) { FMode = Mode; }
  // Everything clients sent since the last call, as it crossed the wire.
  std::string TakeClientBytes();
  int Connections() const { return FConnections; }

 private:
  void Run();
  void Serve(SOCKET Client);

  int FServerPort;
  int FPort = 0;
  SOCKET FListener = INVALID_SOCKET;
  std::atomic<TMode> FMode{Relay};
  std::atomic<int> FConnections{0};
  std::atomic<bool> FStopping{false};
  std::mutex FLock;
  std::string FClientBytes;
  std::thread FThread;
};

}  // namespace tlstest
