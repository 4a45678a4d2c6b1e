// The TLS test servers that tls-servers.sh started.
#include "TlsServers.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "TestSupport.h"

namespace tlstest {

namespace {

// Lets the TLS tests reach servers that already run: their ports, log directory, user and password
// come from environment variables, read through one helper that throws when a variable is unset. A
// raw socket carries the bytes, and a line channel speaks CRLF lines over it until StartTls has
// completed a handshake, after which the same calls go through the session. Tests compare login
// counts taken from a server's log before and after an action.
std::string Env(const std::string& Name) {
  const char* Value = std::getenv(Name.c_str());
  if (!Value) throw std::runtime_error(Name + " is not set; run the test through tls-servers.sh");
  return Value;
}

struct TWinsockUser {
  TWinsockUser() {
    WSADATA Data;
    WSAStartup(MAKEWORD(2, 2), &Data);
  }
  ~TWinsockUser() { WSACleanup(); }
};

}  // namespace

std::string TrustTestCa() {
  // CreateProcessA gets one command line, so both paths are quoted to survive spaces. It also
  // needs a writable buffer, hence data().
  std::string Command;
  for (const std::string& Part : {testsupport::HostPath(MAILVANE_TLS_TRUST_EXE),
                                  testsupport::HostPath(Env("MAILVANE_TLS_DIR") + "/certs/ca.pem")})
    Command.append(Command.empty() ? "\"" : " \"").append(Part).append("\"");
  STARTUPINFOA Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  if (!CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process))
    return "cannot start " + Command;
  WaitForSingleObject(Process.hProcess, 60000);
  DWORD Code = 1;
  // After a wait that ran out the code is STILL_ACTIVE (259), which is not 0 and so counts as a
  // failure.
  GetExitCodeProcess(Process.hProcess, &Code);
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
  return Code == 0 ? "" : "the test CA could not be trusted";
}

int ServerPort(const std::string& Name, bool Secure) {
  // The variable holds two numbers, plain port first: "5110 5995" gives 5995 when Secure is set. A
  // number that is absent leaves 0.
  std::istringstream Ports(Env("MAILVANE_TLS_" + Name));
  int Plain = 0, Tls = 0;
  Ports >> Plain >> Tls;
  return Secure ? Tls : Plain;
}

namespace {

std::string ServerLogPath(const std::string& Name) {
  std::string Lower;
  for (char C : Name) Lower += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return testsupport::HostPath(Env("MAILVANE_TLS_DIR") + "/" + Lower + "/dovecot.log");
}

}  // namespace

std::string ServerLog(const std::string& Name) { return testsupport::ReadFileBytes(ServerLogPath(Name)); }

bool HasServerLog(const std::string& Name) {
  return GetFileAttributesA(ServerLogPath(Name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string TestUser() { return Env("MAILVANE_TLS_USER"); }
std::string TestPassword() { return Env("MAILVANE_TLS_PASSWORD"); }

int CountLogins(const std::string& Log) {
  int Count = 0;
  for (size_t At = Log.find("Login: user=<"); At != std::string::npos; At = Log.find("Login: user=<", At + 1)) ++Count;
  return Count;
}

TRawSocket::TRawSocket(int Port, int TimeOut) : FTimeOut(TimeOut) {
  // Static, so Winsock stays up until the program ends. TSilentListener has its own; startups and
  // cleanups are counted, so the two do not clash.
  static TWinsockUser Winsock;
  FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<u_short>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    // The destructor does not run for an object whose constructor throws.
    closesocket(FSocket);
    throw std::runtime_error("cannot connect to port " + std::to_string(Port));
  }
}

TRawSocket::~TRawSocket() { closesocket(FSocket); }

void TRawSocket::SendRaw(const char* Data, size_t Size) {
  while (Size > 0) {
    int Sent = send(FSocket, Data, static_cast<int>(Size), 0);
    if (Sent <= 0) throw Exception("send failed");
    Data += Sent;
    Size -= static_cast<size_t>(Sent);
  }
}

size_t TRawSocket::ReceiveRaw(char* Data, size_t Size) {
  fd_set Read;
  FD_ZERO(&Read);
  FD_SET(FSocket, &Read);
  // Seconds and microseconds: 1500 ms becomes 1 and 500000.
  timeval Wait{FTimeOut / 1000, (FTimeOut % 1000) * 1000};
  if (select(0, &Read, nullptr, nullptr, &Wait) != 1) throw Exception("raw socket: time-out");
  int Got = recv(FSocket, Data, static_cast<int>(Size), 0);
  // An error reads as the end of the connection, which ReadLine turns into an exception.
  if (Got < 0) return 0;
  return static_cast<size_t>(Got);
}

void TLineChannel::StartTls(TTlsSession& Session) {
  // If the handshake throws, FSession stays unset.
  Session.Handshake();
  FSession = &Session;
}

void TLineChannel::Send(const std::string& Line) {
  std::string Data = Line + "\r\n";
  if (FSession)
    FSession->Send(Data.data(), Data.size());
  else
    FSocket->SendRaw(Data.data(), Data.size());
}

std::string TLineChannel::ReadLine() {
  for (;;) {
    // One receive may bring several lines; those left in the buffer are returned before the
    // connection is read again.
    size_t End = FBuffer.find("\r\n");
    if (End != std::string::npos) {
      std::string Line = FBuffer.substr(0, End);
      FBuffer.erase(0, End + 2);
      return Line;
    }
    char Chunk[4096];
    size_t Got = FSession ? FSession->Receive(Chunk, sizeof Chunk) : FSocket->ReceiveRaw(Chunk, sizeof Chunk);
    if (Got == 0) throw Exception("connection closed");
    FBuffer.append(Chunk, Got);
  }
}

std::string TLineChannel::Ask(const std::string& Line) {
  Send(Line);
  return ReadLine();
}

TSilentListener::TSilentListener() {
  static TWinsockUser Winsock;
  FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, so the system picks a free one and getsockname tells which.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int Length = sizeof Address;
  if (bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FSocket, 4) != 0 ||
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
    closesocket(FSocket);
    throw std::runtime_error("cannot listen on the loopback");
  }
  FPort = ntohs(Address.sin_port);
}

TSilentListener::~TSilentListener() { closesocket(FSocket); }

// The caller owns the returned socket and must close it.
SOCKET TSilentListener::Accept() { return accept(FSocket, nullptr, nullptr); }

}  // namespace tlstest
