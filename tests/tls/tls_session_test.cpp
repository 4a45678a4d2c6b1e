// The encryption layer on its own, over a plain socket, against Dovecot
// with real certificates and against small misbehaving peers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "TestSupport.h"

#include "TlsServers.h"

using namespace tlstest;

namespace {

constexpr int TimeOut = 5000;

std::string Login(TLineChannel& Channel) {
  std::string User = Channel.Ask("USER " + TestUser());
  if (User.rfind("+OK", 0) != 0) return User;
  return Channel.Ask("PASS " + TestPassword());
}

bool StartsWith(const std::string& Text, const std::string& Prefix) { return Text.rfind(Prefix, 0) == 0; }

}  // namespace

TEST(TlsSession, ImplicitTlsCarriesAWholeConversation) {
  int LoginsBefore = CountLogins(ServerLog("GOOD"));
  TRawSocket Socket(ServerPort("GOOD", true), TimeOut);
  TTlsSession Session(Socket, "localhost");
  TLineChannel Channel(Socket);
  Channel.StartTls(Session);
  EXPECT_TRUE(StartsWith(Channel.ReadLine(), "+OK"));
  EXPECT_TRUE(StartsWith(Login(Channel), "+OK"));
  EXPECT_EQ(Channel.Ask("STAT").substr(0, 6), "+OK 3 ");

  // The long message spans many records, and a record may end anywhere in
  // a line: the sizes must agree to the byte.
  std::string List = Channel.Ask("LIST 3");
  ASSERT_TRUE(StartsWith(List, "+OK 3 ")) << List;
  size_t Expected = std::stoul(List.substr(6));
  ASSERT_TRUE(StartsWith(Channel.Ask("RETR 3"), "+OK"));
  size_t Octets = 0;
  for (std::string Line = Channel.ReadLine(); Line != "."; Line = Channel.ReadLine())
    Octets += (StartsWith(Line, "..") ? Line.size() - 1 : Line.size()) + 2;
  EXPECT_EQ(Octets, Expected);
  EXPECT_GT(Octets, 100000u);

  EXPECT_TRUE(StartsWith(Channel.Ask("QUIT"), "+OK"));
  // After QUIT the server ends the session; that reads as the end, not an error.
  char Rest[16];
  EXPECT_EQ(Session.Receive(Rest, sizeof Rest), 0u);
  EXPECT_EQ(Session.Receive(Rest, sizeof Rest), 0u);

  std::string Log = ServerLog("GOOD");
  EXPECT_EQ(CountLogins(Log), LoginsBefore + 1);
  EXPECT_NE(Log.find("Login: user=<" + TestUser() + ">"), std::string::npos);
  EXPECT_NE(Log.rfind(", TLS, "), std::string::npos);
}

TEST(TlsSession, StlsUpgradesThePlainListener) {
  TRawSocket Socket(ServerPort("GOOD", false), TimeOut);
  TLineChannel Channel(Socket);
  EXPECT_TRUE(StartsWith(Channel.ReadLine(), "+OK"));
  ASSERT_TRUE(StartsWith(Channel.Ask("CAPA"), "+OK"));
  bool Stls = false;
  for (std::string Line = Channel.ReadLine(); Line != "."; Line = Channel.ReadLine()) Stls |= Line == "STLS";
  ASSERT_TRUE(Stls);
  ASSERT_TRUE(StartsWith(Channel.Ask("STLS"), "+OK"));
  ASSERT_FALSE(Channel.Buffered());
  TTlsSession Session(Socket, "localhost");
  Channel.StartTls(Session);
  EXPECT_TRUE(StartsWith(Login(Channel), "+OK"));
  EXPECT_TRUE(StartsWith(Channel.Ask("STAT"), "+OK 3 "));
  EXPECT_TRUE(StartsWith(Channel.Ask("QUIT"), "+OK"));
  std::string Log = ServerLog("GOOD");
  size_t LastLogin = Log.rfind("Login: user=<");
  ASSERT_NE(LastLogin, std::string::npos);
  EXPECT_NE(Log.substr(LastLogin, Log.find('\n', LastLogin) - LastLogin).find(", TLS, "), std::string::npos);
}

struct TCertificateCase {
  const char* Server;
  const char* Name;     // the name the certificate is checked against
  const char* Refusal;  // a part of why it is refused; accepted when null
  const char* Warning;  // a part of what accepting it logs; nothing when null
};

void PrintTo(const TCertificateCase& Case, std::ostream* Out) { *Out << Case.Server << " as " << Case.Name; }

// Collects what the sessions report while it lives.
class TWarnings {
 public:
  TWarnings() {
    SetTlsWarningHandler([this](const ETlsWarning& W) { FMessages.push_back(W.Message()); });
  }
  ~TWarnings() { SetTlsWarningHandler(nullptr); }
  const std::vector<std::string>& Messages() const { return FMessages; }

 private:
  std::vector<std::string> FMessages;
};

// The handshake with one server of the tests: empty when the certificate
// was accepted and the server's greeting came through, else the error.
std::string TryHandshake(const std::string& Server, const std::string& Name, int32_t SessionTimeOut) {
  TRawSocket Socket(ServerPort(Server, true), TimeOut);
  TTlsSession Session(Socket, Name, SessionTimeOut);
  TLineChannel Channel(Socket);
  try {
    Channel.StartTls(Session);
  } catch (const ETlsError& E) {
    // Nothing can be sent over a session that failed its check.
    EXPECT_THROW(Session.Send("USER x\r\n", 8), ETlsError);
    return E.Message();
  }
  std::string Greeting = Channel.ReadLine();
  return StartsWith(Greeting, "+OK") ? "" : "no greeting: " + Greeting;
}

class TlsCertificate : public testing::TestWithParam<TCertificateCase> {};

TEST_P(TlsCertificate, IsAcceptedOrRefusedWithTheReason) {
  const TCertificateCase& Case = GetParam();
  const bool Logs = HasServerLog(Case.Server);
  const int LoginsBefore = Logs ? CountLogins(ServerLog(Case.Server)) : 0;
  TWarnings Warnings;
  const std::string Error = TryHandshake(Case.Server, Case.Name, TimeOut);
  if (Case.Refusal) {
    EXPECT_NE(Error.find(std::string("The certificate of the server ") + Case.Name + " was rejected: "),
              std::string::npos)
        << Error;
    EXPECT_NE(Error.find(Case.Refusal), std::string::npos) << Error;
  } else {
    EXPECT_EQ(Error, "");
  }
  if (Case.Warning) {
    ASSERT_EQ(Warnings.Messages().size(), 1u);
    EXPECT_NE(Warnings.Messages()[0].find("The certificate of the server " + std::string(Case.Name) +
                                          " was accepted without knowing whether it has been revoked: "),
              std::string::npos)
        << Warnings.Messages()[0];
    EXPECT_NE(Warnings.Messages()[0].find(Case.Warning), std::string::npos) << Warnings.Messages()[0];
  } else {
    EXPECT_EQ(Warnings.Messages(), std::vector<std::string>{});
  }
  if (Logs) {
    EXPECT_EQ(CountLogins(ServerLog(Case.Server)), LoginsBefore);
  }
}

const char* const AddressAsName =
    "it is issued for 127.0.0.1, not for 127.0.0.1 (it gives the address as a host name, and an address counts only "
    "as an address entry)";

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsCertificate,
    testing::Values(
        TCertificateCase{"GOOD", "localhost", nullptr, nullptr},
        // Host names compare without regard to case or a trailing dot.
        TCertificateCase{"GOOD", "LocalHost.", nullptr, nullptr},
        TCertificateCase{"UNTRUSTED", "localhost", "its root certificate is not trusted", nullptr},
        // The system's policy check alone lets this one pass.
        TCertificateCase{"NOISSUER", "localhost", "its issuer is unknown", nullptr},
        TCertificateCase{"WRONGNAME", "localhost", "it is issued for mail.example.test, not for localhost", nullptr},
        TCertificateCase{"EXPIRED", "localhost", "it has expired", nullptr},
        TCertificateCase{"GOOD", "127.0.0.1", "it is issued for localhost, not for 127.0.0.1", nullptr},
        TCertificateCase{"GOOD", "mail.localhost", "it is issued for localhost, not for mail.localhost", nullptr},
        // Wildcards: the whole left-most label, two labels at least after it.
        TCertificateCase{"WILDCOM", "mail.com",
                         "it is issued for *.com, not for mail.com (a wildcard stands only for the whole first label "
                         "of a name with at least two more after it)",
                         nullptr},
        TCertificateCase{"WILDCARD", "mail.example.test", nullptr, nullptr},
        TCertificateCase{"WILDCARD", "a.mail.example.test",
                         "it is issued for *.example.test, not for a.mail.example.test", nullptr},
        TCertificateCase{"WILDCARD", "example.test", "it is issued for *.example.test, not for example.test", nullptr},
        TCertificateCase{"PARTWILD", "mail.example.test",
                         "it is issued for m*.example.test, not for mail.example.test (a wildcard", nullptr},
        // The common name counts only where no DNS name is listed.
        TCertificateCase{"CNONLY", "localhost", nullptr, nullptr},
        TCertificateCase{"CNBESIDE", "localhost",
                         "it is issued for mail.example.test, not for localhost (its common name counts only in a "
                         "certificate that lists no host names)",
                         nullptr},
        // An address only from an address entry.
        TCertificateCase{"IPCN", "127.0.0.1", AddressAsName, nullptr},
        TCertificateCase{"IPDNS", "127.0.0.1", AddressAsName, nullptr},
        TCertificateCase{"IPSAN", "127.0.0.1", nullptr, nullptr}, TCertificateCase{"IPSAN", "::1", nullptr, nullptr},
        TCertificateCase{"IPSAN", "127.0.0.2", "it is issued for 127.0.0.1, 0:0:0:0:0:0:0:1, not for 127.0.0.2",
                         nullptr},
        // Signatures and keys anywhere below the root.
        TCertificateCase{"MD5", "localhost", "its signature uses MD5, which can be forged", nullptr},
        TCertificateCase{"SHA1", "localhost", "its signature uses SHA-1, which can be forged", nullptr},
        TCertificateCase{"WEAKISSUER", "localhost",
                         "its chain is not trusted: it was signed by Mailvane SHA-1 Intermediate, whose signature "
                         "uses SHA-1, which can be forged",
                         nullptr},
        TCertificateCase{"SHORTKEY", "localhost", "its RSA key has only 1024 bits, fewer than 2048", nullptr},
        TCertificateCase{"SHORTISSUER", "localhost",
                         "its chain is not trusted: it was signed by Mailvane 1024-bit Intermediate, whose RSA key "
                         "has only 1024 bits, fewer than 2048",
                         nullptr},
        // Name constraints bind the common name the check goes by too.
        TCertificateCase{"NCCN", "localhost",
                         "its chain is not trusted: it was signed by Mailvane example.test Intermediate, which may "
                         "not issue certificates for localhost",
                         nullptr},
        TCertificateCase{"NCSAN", "localhost",
                         "its chain is not trusted: it was signed by Mailvane example.test Intermediate, which may "
                         "not issue certificates for localhost",
                         nullptr},
        TCertificateCase{"NCOK", "mail.example.test", nullptr, nullptr},
        TCertificateCase{"NCEXCLUDED", "localhost",
                         "its chain is not trusted: it was signed by Mailvane Intermediate Without localhost, which "
                         "may not issue certificates for localhost",
                         nullptr},
        // Revocation, from a CRL or an OCSP responder on the loopback.
        TCertificateCase{"CRLGOOD", "localhost", nullptr, nullptr},
        TCertificateCase{"CRLREVOKED", "localhost", "it has been revoked", nullptr},
        // Asked again: Wine's engine takes it for good from its second check on.
        TCertificateCase{"CRLREVOKED", "localhost", "it has been revoked", nullptr},
        TCertificateCase{"REVOKEDISSUER", "localhost",
                         "its chain is not trusted: it was signed by Mailvane Revoked Intermediate, which has been "
                         "revoked",
                         nullptr},
        TCertificateCase{"CRLOFFLINE", "localhost", nullptr, "no usable answer came from http://127.0.0.1:1/ca.crl"},
        TCertificateCase{"OCSPGOOD", "localhost", nullptr, nullptr},
        TCertificateCase{"OCSPREVOKED", "localhost", "it has been revoked", nullptr}));

// The fetch of a revocation list runs while the program waits for it; a
// server that never answers must not hold the program, nor every check
// after it.
TEST(TlsSession, RevocationServerThatNeverAnswersIsNotWaitedFor) {
  const int32_t Wait = 1000;
  {
    TWarnings Warnings;
    EXPECT_EQ(TryHandshake("CRLSTALL", "localhost", Wait), "");
    ASSERT_EQ(Warnings.Messages().size(), 1u);
    EXPECT_NE(Warnings.Messages()[0].find("/stall/ca.crl"), std::string::npos) << Warnings.Messages()[0];
  }
  {
    // While that fetch hangs, no other is started.
    TWarnings Warnings;
    EXPECT_EQ(TryHandshake("CRLREVOKED", "localhost", Wait), "");
    ASSERT_EQ(Warnings.Messages().size(), 1u);
    EXPECT_NE(Warnings.Messages()[0].find("/ca.crl"), std::string::npos) << Warnings.Messages()[0];
  }
  testsupport::WriteFileBytes(testsupport::HostPath(std::string(std::getenv("MAILVANE_TLS_DIR")) + "/release-stall"),
                              "");
  // Once it has come back, revocation is asked again.
  std::string Error;
  for (int Attempt = 0; Attempt < 100 && Error.empty(); ++Attempt) {
    Error = TryHandshake("CRLREVOKED", "localhost", Wait);
    if (Error.empty()) Sleep(200);
  }
  EXPECT_NE(Error.find("it has been revoked"), std::string::npos) << Error;
}

TEST(TlsSession, ServerNameIsRequired) {
  TRawSocket Socket(ServerPort("GOOD", true), TimeOut);
  TTlsSession Session(Socket, "");
  try {
    Session.Handshake();
    FAIL() << "a certificate was accepted without a name to check";
  } catch (const ETlsError& E) {
    EXPECT_NE(E.Message().find("no server name"), std::string::npos) << E.Message();
  }
}

TEST(TlsSession, PlainServerOnTheTlsSideFails) {
  // A user marks an account secure but keeps the clear port: the greeting
  // is no TLS record, and the server gives up on what it gets instead.
  TRawSocket Socket(ServerPort("CLEAR", false), TimeOut);
  TTlsSession Session(Socket, "localhost");
  try {
    Session.Handshake();
    ADD_FAILURE() << "a handshake with a plain server succeeded";
  } catch (const ETlsError& E) {
    EXPECT_NE(E.Message().find("server localhost"), std::string::npos) << E.Message();
  }
}

TEST(TlsSession, SilentServerTimesOutInTheHandshake) {
  TSilentListener Server;
  TRawSocket Socket(Server.Port(), 300);
  TTlsSession Session(Socket, "localhost");
  try {
    Session.Handshake();
    FAIL() << "the handshake ended without an answer";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "raw socket: time-out");
  }
}

TEST(TlsSession, PeerThatHangsUpInTheHandshake) {
  struct TCase {
    const char* Sends;  // before the peer closes
    const char* Expected;
  };
  const TCase Cases[] = {
      {"", "closed the connection during the TLS handshake"},
      // The start of a handshake record whose rest never comes.
      {"\x16\x03\x03\x01\x00\x02", "closed the connection during the TLS handshake"},
  };
  for (const TCase& Case : Cases) {
    TSilentListener Server;
    std::thread Peer([&] {
      SOCKET Client = Server.Accept();
      char Hello[512];
      recv(Client, Hello, sizeof Hello, 0);
      send(Client, Case.Sends, static_cast<int>(strlen(Case.Sends)), 0);
      closesocket(Client);
    });
    TRawSocket Socket(Server.Port(), TimeOut);
    TTlsSession Session(Socket, "localhost");
    try {
      Session.Handshake();
      ADD_FAILURE() << "handshake succeeded";
    } catch (const ETlsError& E) {
      EXPECT_NE(E.Message().find(Case.Expected), std::string::npos) << E.Message();
      EXPECT_NE(E.Message().find("localhost"), std::string::npos) << E.Message();
    }
    Peer.join();
  }
}

// The system's TLS cannot complete one, so the session must end with an
// error instead of waiting for data that never comes.
TEST(TlsSession, RenegotiationEndsTheSession) {
  int Port = std::atoi(std::getenv("MAILVANE_TLS_RENEGOTIATE"));
  TRawSocket Socket(Port, TimeOut);
  TTlsSession Session(Socket, "localhost");
  Session.Handshake();
  testsupport::WriteFileBytes(testsupport::HostPath(std::string(std::getenv("MAILVANE_TLS_DIR")) + "/renegotiate"), "");
  char Data[64];
  try {
    size_t Got = Session.Receive(Data, sizeof Data);
    ADD_FAILURE() << "received " << Got << " bytes";
  } catch (const ETlsError& E) {
    EXPECT_NE(E.Message().find("renegotiate"), std::string::npos) << E.Message();
  }
}
