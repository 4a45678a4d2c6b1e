// The client side of an encrypted connection, on the system's own TLS
// (SChannel through SSPI). It knows nothing of the protocol spoken inside:
// the connection hands it the raw byte stream and speaks through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pop3/TlsError.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

// The raw byte stream under the encryption. Each call is one bounded wait
// that keeps window messages flowing; a time-out or a broken socket throws.
class TTlsTransport {
 public:
  // Sends every byte.
  virtual void SendRaw(const char* Data, size_t Size) = 0;
  // Waits for at least one byte and returns how many arrived (at most
  // Size); 0 when the peer has closed the connection.
  virtual size_t ReceiveRaw(char* Data, size_t Size) = 0;

 protected:
  ~TTlsTransport() = default;
};

class TTlsSession {
 public:
  // ServerName is the name the certificate must be issued for; it is also
  // sent to the server so that it can pick the right certificate.
  // TimeOut (ms, 0 none) bounds the wait for the certificate's revocation
  // status, which is never waited for without end.
  TTlsSession(TTlsTransport& Transport, std::string ServerName, int32_t TimeOut = 0);
  ~TTlsSession();
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;

  // Negotiates the session and checks the server's certificate; nothing may
  // be sent before this returned.
  void Handshake();
  void Send(const char* Data, size_t Size);
  // Waits for decrypted bytes; 0 once the server has ended the session.
  size_t Receive(char* Data, size_t Size);
  // Tells the server that the session ends; failures are ignored, the
  // connection is closed afterwards anyway.
  void Shutdown() noexcept;
  // Whether received bytes wait inside the session, decrypted or not.
  bool HasBuffered() const { return FPlainPos < FPlain.size() || !FIn.empty(); }

 private:
  void AcquireCredentials();
  // Appends what one wait brings, never letting the buffer grow past Limit;
  // how many bytes came, 0 when the server has closed the connection.
  size_t ReceiveMore(size_t Limit);
  // ReceiveMore for the rest of a message: a full buffer or a closed
  // connection fails, During saying in which part of the session.
  void ReadMore(size_t Limit, const char* During);
  // Fails at once when the unconsumed bytes cannot begin a TLS record.
  void CheckRecordStart(const char* During);
  void SendToken(const SecBuffer& Token);
  void KeepExtra(const SecBuffer& Extra);
  void DecryptRecord();

  TTlsTransport& FTransport;
  std::string FServerName;
  int32_t FTimeOut;
  CredHandle FCredentials{};
  bool FHasCredentials = false;
  CtxtHandle FContext{};
  bool FHasContext = false;
  bool FEstablished = false;
  bool FClosed = false;
  SecPkgContext_StreamSizes FSizes{};
  std::vector<char> FIn;     // encrypted bytes not consumed yet
  std::vector<char> FPlain;  // decrypted bytes not handed out yet
  size_t FPlainPos = 0;
};

struct TCertificateCheck {
  // Empty when Certificate, with the chain it came with, leads to a root
  // that the current user trusts, is valid today, has not been revoked,
  // is signed and keyed strongly enough below the root, keeps the name
  // constraints of its authorities and is issued for ServerName; otherwise
  // the reasons why not, for a person to read.
  std::string Refusal;
  // For an accepted certificate: why its revocation could not be checked,
  // when it names a place to ask; empty otherwise.
  std::string Notice;
};
// RevocationWait: the longest wait (ms) for revocation lists and responders.
TCertificateCheck CheckServerCertificate(PCCERT_CONTEXT Certificate, const std::string& ServerName,
                                         DWORD RevocationWait);
