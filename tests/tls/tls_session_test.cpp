// The encryption layer on its own, over a plain socket, against Dovecot
// with real certificates and against small misbehaving peers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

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

struct TRejectCase {
  const char* Server;
  const char* Name;  // the name the certificate is checked against
  const char* Reason;
};

void PrintTo(const TRejectCase& Case, std::ostream* Out) { *Out << Case.Server << " as " << Case.Name; }

class TlsRejectedCertificate : public testing::TestWithParam<TRejectCase> {};

TEST_P(TlsRejectedCertificate, EndsTheHandshakeWithTheReason) {
  const TRejectCase& Case = GetParam();
  int LoginsBefore = CountLogins(ServerLog(Case.Server));
  TRawSocket Socket(ServerPort(Case.Server, true), TimeOut);
  TTlsSession Session(Socket, Case.Name);
  try {
    Session.Handshake();
    FAIL() << "the certificate was accepted";
  } catch (const ETlsError& E) {
    std::string Message = E.Message();
    EXPECT_NE(Message.find(std::string("server ") + Case.Name), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
  }
  // Nothing can be sent over a session that failed its check.
  EXPECT_THROW(Session.Send("USER x\r\n", 8), ETlsError);
  EXPECT_EQ(CountLogins(ServerLog(Case.Server)), LoginsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsRejectedCertificate,
    testing::Values(TRejectCase{"UNTRUSTED", "localhost", "its root certificate is not trusted"},
                    // The system's policy check alone lets this one pass.
                    TRejectCase{"NOISSUER", "localhost", "its issuer is unknown"},
                    TRejectCase{"WRONGNAME", "localhost", "it is issued for mail.example.test, not for localhost"},
                    TRejectCase{"EXPIRED", "localhost", "it has expired"},
                    TRejectCase{"GOOD", "127.0.0.1", "it is issued for localhost, not for 127.0.0.1"},
                    TRejectCase{"GOOD", "mail.localhost", "it is issued for localhost, not for mail.localhost"}));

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
