// What the TLS tests know of the servers that tls-servers.sh started for
// them, and a plain blocking socket to reach them without the POP3 client.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "pop3/Tls.h"

namespace tlstest {

// Makes the test's CA trusted in this Wine prefix, by a process of its own,
// before this process builds its first certificate chain. Empty, or what
// went wrong.
std::string TrustTestCa();

// Port of the server NAME ("GOOD", "CLEAR", ...): its plain listener or its
// implicit-TLS one.
int ServerPort(const std::string& Name, bool Secure);
// Everything the server has logged so far.
std::string ServerLog(const std::string& Name);
// Whether NAME is one of the Dovecot servers, which keep a log; the
// servers of the certificate table only greet.
bool HasServerLog(const std::string& Name);
std::string TestUser();
// The password is made per run; it is never printed.
std::string TestPassword();

// Lines in the server's log that record a login ("Login: user=<...>").
int CountLogins(const std::string& Log);

// A blocking TCP connection to 127.0.0.1 whose every wait ends after
// TimeOut milliseconds with an exception.
class TRawSocket : public TTlsTransport {
 public:
  TRawSocket(int Port, int TimeOut);
  ~TRawSocket();
  void SendRaw(const char* Data, size_t Size) override;
  size_t ReceiveRaw(char* Data, size_t Size) override;

 private:
  SOCKET FSocket = INVALID_SOCKET;
  int FTimeOut;
};

// Line reading and writing over either the clear socket or a session.
class TLineChannel {
 public:
  explicit TLineChannel(TRawSocket& Socket) : FSocket(&Socket) {}
  void StartTls(TTlsSession& Session);
  void Send(const std::string& Line);
  std::string ReadLine();  // without the line end
  // A command and its one-line reply.
  std::string Ask(const std::string& Line);
  bool Buffered() const { return !FBuffer.empty(); }

 private:
  TRawSocket* FSocket;
  TTlsSession* FSession = nullptr;
  std::string FBuffer;
};

// A listening socket on a free loopback port; connections queue up in the
// backlog and are never answered unless a test accepts them.
class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  int Port() const { return FPort; }
  SOCKET Accept();  // blocks

 private:
  SOCKET FSocket = INVALID_SOCKET;
  int FPort = 0;
};

}  // namespace tlstest
