// A man in the middle in front of a POP3 server.
#include "StlsProxy.h"

#include <stdexcept>

namespace tlstest {

namespace {

bool SendAll(SOCKET Socket, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    int Sent = send(Socket, Text.data() + Done, static_cast<int>(Text.size() - Done), 0);
    if (Sent <= 0) return false;
    Done += static_cast<std::size_t>(Sent);
  }
  return true;
}

SOCKET ConnectLoopback(int Port) {
  SOCKET Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<u_short>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    closesocket(Socket);
    return INVALID_SOCKET;
  }
  return Socket;
}

// Takes the complete lines (CR LF included) off the front of Buffer.
std::string TakeLine(std::string& Buffer) {
  std::size_t End = Buffer.find('\n');
  if (End == std::string::npos) return "";
  std::string Line = Buffer.substr(0, End + 1);
  Buffer.erase(0, End + 1);
  return Line;
}

}  // namespace

TStlsProxy::TStlsProxy(int ServerPort) : FServerPort(ServerPort) {
  WSADATA Data;
  WSAStartup(MAKEWORD(2, 2), &Data);
  FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FListener, 4) != 0)
    throw std::runtime_error("the proxy cannot listen");
  int Length = sizeof Address;
  getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  FThread = std::thread([this] { Run(); });
}

TStlsProxy::~TStlsProxy() {
  FStopping = true;
  closesocket(FListener);
  FThread.join();
  WSACleanup();
}

std::string TStlsProxy::TakeClientBytes() {
  std::lock_guard<std::mutex> Guard(FLock);
  std::string Bytes;
  Bytes.swap(FClientBytes);
  return Bytes;
}

void TStlsProxy::Run() {
  while (!FStopping) {
    SOCKET Client = accept(FListener, nullptr, nullptr);
    if (Client == INVALID_SOCKET) return;
    ++FConnections;
    Serve(Client);
    closesocket(Client);
  }
}

void TStlsProxy::Serve(SOCKET Client) {
  SOCKET Server = ConnectLoopback(FServerPort);
  if (Server == INVALID_SOCKET) return;
  const TMode Mode = FMode;
  // Line by line while the conversation is in the clear; once the server
  // has answered a STLS that went through, bytes are only passed on.
  bool StlsSent = false;
  bool Raw = false;
  // A man in the middle answers in turn: nothing of the client's is
  // answered or passed on before the server's greeting has gone through.
  bool Greeted = false;
  std::string FromClient, FromServer;
  auto ClientLines = [&] {
    bool Ok = true;
    for (std::string Line = TakeLine(FromClient); Ok && !Line.empty(); Line = TakeLine(FromClient)) {
      if (Mode == RefuseCapa && Line == "CAPA\r\n") {
        Ok = SendAll(Client, "-ERR unknown command\r\n");
      } else if (Mode == RefuseStls && Line == "STLS\r\n") {
        Ok = SendAll(Client, "-ERR not now\r\n");
      } else {
        StlsSent = StlsSent || Line == "STLS\r\n";
        // What follows STLS in the same piece is the handshake.
        Ok = SendAll(Server, Line + (StlsSent ? FromClient : ""));
        if (StlsSent) FromClient.clear();
      }
    }
    return Ok;
  };
  char Chunk[16384];
  for (;;) {
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(Client, &Read);
    FD_SET(Server, &Read);
    timeval Wait{0, 100000};
    int Ready = select(0, &Read, nullptr, nullptr, &Wait);
    if (FStopping || Ready < 0) break;
    if (Ready == 0) continue;
    if (FD_ISSET(Client, &Read)) {
      int Got = recv(Client, Chunk, sizeof Chunk, 0);
      if (Got <= 0) break;
      std::string Bytes(Chunk, static_cast<std::size_t>(Got));
      {
        std::lock_guard<std::mutex> Guard(FLock);
        FClientBytes += Bytes;
      }
      if (Raw || StlsSent) {
        if (!SendAll(Server, Bytes)) break;
      } else {
        FromClient += Bytes;
        if (Greeted && !ClientLines()) break;
      }
    }
    if (FD_ISSET(Server, &Read)) {
      int Got = recv(Server, Chunk, sizeof Chunk, 0);
      if (Got <= 0) break;
      std::string Bytes(Chunk, static_cast<std::size_t>(Got));
      if (Raw) {
        if (!SendAll(Client, Bytes)) break;
        continue;
      }
      FromServer += Bytes;
      bool Ok = true;
      for (std::string Line = TakeLine(FromServer); Ok && !Line.empty(); Line = TakeLine(FromServer)) {
        if (Mode == StripStls && Line == "STLS\r\n") continue;
        Ok = SendAll(Client, Line);
        if (!Greeted) {
          Greeted = true;
          Ok = Ok && ClientLines();
        }
        // The server's answer to STLS: the handshake follows.
        if (StlsSent) {
          Raw = true;
          Ok = Ok && SendAll(Client, FromServer);
          FromServer.clear();
          break;
        }
      }
      if (!Ok) break;
    }
  }
  closesocket(Server);
}

}  // namespace tlstest
