// The POP3 client and the account check over TLS: implicit TLS and STLS
// against Dovecot with real certificates, rejected certificates that stop the
// logon, and scripted servers that misbehave around STLS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "LogonDriver.h"
#include "StlsProxy.h"
#include "TlsServers.h"
#include "mail/MailFixture.h"
#include "pop3/FakePop3Server.h"
#include "pop3/Pop3.h"

using namespace tlstest;
using testsupport::FakeMailbox;
using testsupport::FakePop3Server;
using testsupport::FakeReply;

namespace {

// Drives the POP3 client against real TLS servers, scripted fake servers and a proxy that tampers
// with STLS, first directly and then through the data module's CheckMail. Success is judged from
// both ends: what the client reports, and what the server logged or received. The failure tests
// therefore look for an error text and also for the absence of a logon. The CheckMail tests share
// the registry's account keys and the log file, so their fixture clears the accounts before and
// after each test.
constexpr int32_t TimeOut = 5000;

// Frees the client on every way out of a test, including a failed ASSERT, which returns early, and
// an exception.
struct TPop3Holder {
  TNMPOP3* Client = new TNMPOP3(nullptr);
  ~TPop3Holder() { Client->Free(); }
};

// Connect also logs on, so the account and the time-out have to be set before it. With Secure
// false the client starts in the clear and may still upgrade through STLS.
void ConnectTo(TNMPOP3& Pop3, int Port, bool Secure, const std::string& Host = "localhost",
               int32_t Wait = TimeOut) {
  Pop3.Host = Host;
  Pop3.Port = Port;
  Pop3.SecureConnection = Secure;
  Pop3.UserID = TestUser();
  Pop3.Password = TestPassword();
  Pop3.TimeOut = Wait;
  Pop3.Connect();
}

// The last line of the log that holds Text, without its line end.
std::string LastLineWith(const std::string& Log, const std::string& Text) {
  size_t At = Log.rfind(Text);
  if (At == std::string::npos) return "";
  size_t Start = Log.rfind('\n', At);
  Start = Start == std::string::npos ? 0 : Start + 1;
  // For "a\nLogin x\nb" and the text "x", At is 8, Start is 2 and the next line end is at 9, which
  // gives the 7 characters "Login x". On a last line without a line end, find returns npos and
  // substr simply takes the rest.
  return Log.substr(Start, Log.find('\n', At) - Start);
}

// An empty result means that nothing was thrown, so a test that looks for a message fails on an
// unexpected success too. Exceptions of other types pass through.
template <class F>
std::string ErrorOf(F&& Fn) {
  try {
    Fn();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}

// A whole read-only check: what the account check asks of the client.
void ReadMailbox(TNMPOP3& Pop3) {
  // A failed ASSERT leaves this helper but not the test that called it, so the caller's log checks
  // still run.
  ASSERT_EQ(Pop3.MessageCount(), 3);
  std::vector<std::string> Ids;
  ASSERT_TRUE(Pop3.FetchUniqueIds(Ids));
  ASSERT_EQ(Ids.size(), 3u);
  // Message numbers start at 1 and the vector at 0, so message 2 is Ids[1]. Asking for one id has
  // to agree with the whole list.
  EXPECT_EQ(Pop3.FetchUniqueId(2), Ids[1]);
  std::vector<TSummary> Summaries;
  Pop3.FetchSummaries({1, 2, 3}, [&](int32_t, const TSummary& S) { Summaries.push_back(S); });
  ASSERT_EQ(Summaries.size(), 3u);
  EXPECT_EQ(Summaries[0].From, " Sender 1 <sender1@example.test>");
  EXPECT_GT(Summaries[2].Bytes, 100000);
  Pop3.FetchSummary(3);
  // The single fetch must give the same subject as the batch did for message 3.
  EXPECT_EQ(Pop3.Summary().Subject, Summaries[2].Subject);
  Pop3.Disconnect();
  EXPECT_FALSE(Pop3.Connected());
}

}  // namespace

TEST(TlsPop3, ImplicitTlsChecksARealMailbox) {
  TPop3Holder Holder;
  ConnectTo(*Holder.Client, ServerPort("GOOD", true), true);
  ReadMailbox(*Holder.Client);
  // The log grows over the whole run, so the last matching line is taken; it belongs to this logon
  // as long as no other client logs on to the server meanwhile.
  std::string Login = LastLineWith(ServerLog("GOOD"), "Login: user=<" + TestUser() + ">");
  EXPECT_NE(Login.find(", TLS, "), std::string::npos) << Login;
}

TEST(TlsPop3, StlsUpgradesBeforeTheLogon) {
  TPop3Holder Holder;
  // The connection opens on the plain port without implicit TLS, so the TLS noted in the login
  // line below can only come from the STLS upgrade.
  ConnectTo(*Holder.Client, ServerPort("GOOD", false), false);
  // The capabilities are asked again over TLS; the server still pipelines.
  EXPECT_TRUE(Holder.Client->Pipelining());
  ReadMailbox(*Holder.Client);
  std::string Login = LastLineWith(ServerLog("GOOD"), "Login: user=<" + TestUser() + ">");
  EXPECT_NE(Login.find(", TLS, "), std::string::npos) << Login;
}

TEST(TlsPop3, ServerWithoutStlsStaysInTheClear) {
  TPop3Holder Holder;
  ConnectTo(*Holder.Client, ServerPort("CLEAR", false), false);
  ReadMailbox(*Holder.Client);
  std::string Login = LastLineWith(ServerLog("CLEAR"), "Login: user=<" + TestUser() + ">");
  // An empty line would pass the next check without proving anything, so the login has to be found
  // first.
  ASSERT_FALSE(Login.empty());
  EXPECT_EQ(Login.find("TLS"), std::string::npos) << Login;
}

// A server with a bad certificate and a part of the message that its refusal must contain. The
// message is searched for Reason, so the text need not be complete.
struct TRejectCase {
  const char* Server;
  bool Secure;  // implicit TLS, or STLS on the plain listener
  const char* Reason;
};

// GoogleTest finds this by its name and uses it to show the parameter in its output instead of the
// raw bytes of the struct.
void PrintTo(const TRejectCase& Case, std::ostream* Out) {
  *Out << Case.Server << (Case.Secure ? " implicit TLS" : " STLS");
}

class TlsPop3Rejected : public testing::TestWithParam<TRejectCase> {};

TEST_P(TlsPop3Rejected, NoLogonAfterAFailedCertificate) {
  const TRejectCase& Case = GetParam();
  // The same server can serve two cases and its log is not cleared, so only the difference in
  // logins counts.
  int LoginsBefore = CountLogins(ServerLog(Case.Server));
  TPop3Holder Holder;
  try {
    ConnectTo(*Holder.Client, ServerPort(Case.Server, Case.Secure), Case.Secure);
    FAIL() << "connected";
  } catch (const ETlsError& E) {
    EXPECT_NE(E.Message().find("The certificate of the server localhost was rejected: "), std::string::npos)
        << E.Message();
    EXPECT_NE(E.Message().find(Case.Reason), std::string::npos) << E.Message();
  }
  EXPECT_FALSE(Holder.Client->Connected());
  EXPECT_EQ(Holder.Client->MessageCount(), 0);
  std::string Log = ServerLog(Case.Server);
  EXPECT_EQ(CountLogins(Log), LoginsBefore);
  // Neither USER nor PASS reached the server.
  std::string Closed = LastLineWith(Log, "Disconnected");
  // The login count alone would miss a logon that was tried and refused; this phrase in the
  // server's closing line rules that out too.
  EXPECT_NE(Closed.find("no auth attempts"), std::string::npos) << Closed;
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsPop3Rejected,
                         testing::Values(TRejectCase{"UNTRUSTED", true, "its root certificate is not trusted"},
                                         TRejectCase{"UNTRUSTED", false, "its root certificate is not trusted"},
                                         TRejectCase{"NOISSUER", true, "its issuer is unknown"},
                                         TRejectCase{"NOISSUER", false, "its issuer is unknown"},
                                         TRejectCase{"WRONGNAME", true, "issued for mail.example.test"},
                                         TRejectCase{"WRONGNAME", false, "issued for mail.example.test"},
                                         TRejectCase{"EXPIRED", true, "it has expired"},
                                         TRejectCase{"EXPIRED", false, "it has expired"},
                                         TRejectCase{"NOTCA", true,
                                                     "its chain is not trusted: it was signed by Mailvane Not A CA, "
                                                     "which is no certificate authority"},
                                         TRejectCase{"NOSIGN", false,
                                                     "its chain is not trusted: it was signed by Mailvane CA Without "
                                                     "keyCertSign, whose key may not sign certificates"},
                                         // The name is the server's text: it must not write lines into the log.
                                         TRejectCase{"BADNAME", true,
                                                     "it is issued for mail?[2J?forged.example.test, not for "
                                                     "localhost"}));

TEST(TlsPop3, StlsThatGoesWrongNeverFallsBackToTheClear) {
  struct TCase {
    const char* Title;
    FakeReply Stls;  // the answer to STLS
    // Hides the constant of the same name only inside the struct; the table below still takes its
    // 5000 from the constant. The silent server makes the client wait its time-out out in full, so
    // that case uses 500.
    int32_t TimeOut;
    const char* Error;
  };
  const TCase Cases[] = {
      {"refused", {"-ERR [SYS/TEMP] TLS not now\r\n"}, TimeOut, "-ERR [SYS/TEMP] TLS not now"},
      {"accepted, then silence", {"+OK Begin TLS\r\n", FakeReply::Stall}, 500, "POP3 Timeout"},
      {"accepted, then closed", {"+OK Begin TLS\r\n", FakeReply::Close}, TimeOut, "closed the connection"},
      // A reply smuggled in before the handshake would be taken as the server's.
      {"accepted, with a line behind it", {"+OK Begin TLS\r\n+OK injected\r\n"}, TimeOut, "before the handshake"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Title);
    FakeMailbox Box;
    // CAPA has to list STLS, or the client would go on in the clear as it does with a server that
    // lacks it. The lambda holds Case by reference, which lasts as long as this round's server.
    Box.Override = [&](const std::string& Command) -> std::optional<FakeReply> {
      if (Command == "CAPA") return FakeReply{"+OK\r\nUSER\r\nSTLS\r\nPIPELINING\r\n.\r\n"};
      if (Command == "STLS") return Case.Stls;
      return std::nullopt;
    };
    FakePop3Server Server(Box);
    TPop3Holder Holder;
    Holder.Client->Host = "127.0.0.1";
    Holder.Client->Port = Server.Port();
    Holder.Client->UserID = "anna";
    Holder.Client->Password = "secret";
    Holder.Client->TimeOut = Case.TimeOut;
    std::string Error = ErrorOf([&] { Holder.Client->Connect(); });
    EXPECT_NE(Error.find(Case.Error), std::string::npos) << Error;
    EXPECT_FALSE(Holder.Client->Connected());
    // An error alone is not enough: the client could have sent the logon in the clear before it
    // failed. The commands the fake server received show that it did not.
    for (const std::string& Command : Server.Commands()) {
      EXPECT_NE(Command.substr(0, 4), "USER");
      EXPECT_NE(Command.substr(0, 4), "PASS");
    }
  }
}

TEST(TlsPop3, PlainTextAfterStlsFailsAtOnceAsTls) {
  // The plain reply comes after the client has begun the handshake; more
  // lines trickle in behind it and the connection ends only after seconds,
  // so waiting for a record to complete would show.
  std::string Text = "+OK Begin TLS\r\n";
  for (int I = 0; I < 10; ++I) Text += "+OK still talking in the clear\r\n";
  FakeReply Stls{Text, FakeReply::Close};
  Stls.LineDelayMs = 300;
  // 4000 ms is longer than the whole trickle, so in that round the time-out cannot be what ends
  // the handshake early.
  for (int32_t Wait : {0, 4000}) {
    SCOPED_TRACE(Wait);
    FakeMailbox Box;
    Box.Override = [&](const std::string& Command) -> std::optional<FakeReply> {
      if (Command == "CAPA") return FakeReply{"+OK\r\nUSER\r\nSTLS\r\n.\r\n"};
      if (Command == "STLS") return Stls;
      return std::nullopt;
    };
    FakePop3Server Server(Box);
    TPop3Holder Holder;
    Holder.Client->Host = "127.0.0.1";
    Holder.Client->Port = Server.Port();
    Holder.Client->UserID = "anna";
    Holder.Client->Password = "secret";
    Holder.Client->TimeOut = Wait;
    DWORD Start = GetTickCount();
    std::string Error;
    try {
      Holder.Client->Connect();
    } catch (const ETlsError& E) {
      Error = E.Message();
    } catch (const Exception& E) {
      ADD_FAILURE() << "not a TLS error: " << E.Message();
    }
    // Unsigned subtraction stays right even if the tick counter wraps round to 0 between the two
    // readings.
    DWORD Took = GetTickCount() - Start;
    EXPECT_EQ(Error,
              "The server 127.0.0.1 sent something that is not TLS (\"+OK still talking in the clear\") during the TLS "
              "handshake");
    EXPECT_LT(Took, 1500u);
    EXPECT_FALSE(Holder.Client->Connected());
    for (const std::string& Command : Server.Commands()) EXPECT_NE(Command.substr(0, 4), "USER");
  }
}

namespace {
// A global, because a timer callback gets no pointer to data of the caller's.
int TimerTicks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++TimerTicks; }
}  // namespace

TEST(TlsPop3, HandshakeWithASilentServerTimesOutWhileMessagesFlow) {
  // The system completes the TCP connection from the backlog without an Accept, so the client gets
  // through connecting and meets the silence in the handshake.
  TSilentListener Server;
  TPop3Holder Holder;
  Holder.Client->Host = "localhost";
  Holder.Client->Port = Server.Port();
  Holder.Client->SecureConnection = true;
  Holder.Client->UserID = "anna";
  Holder.Client->Password = "secret";
  Holder.Client->TimeOut = 600;
  TimerTicks = 0;
  // With no window the timer's messages go to this thread's queue, and CountTick runs only when
  // the thread dispatches them. Ticks counted during Connect therefore show that it handles
  // messages while it waits. 600 ms allow about 12 ticks of 50 ms; asking for more than 2 leaves
  // room for a slow machine.
  UINT_PTR Timer = SetTimer(nullptr, 0, 50, CountTick);
  std::string Error = ErrorOf([&] { Holder.Client->Connect(); });
  KillTimer(nullptr, Timer);
  EXPECT_EQ(Error, "POP3 Timeout");
  EXPECT_FALSE(Holder.Client->Connected());
  EXPECT_GT(TimerTicks, 2);
}

// The whole account check: an encrypted account is checked, another one
// whose certificate is refused is logged with the reason, the password
// appears nowhere in the log.
class TlsCheckMail : public DataModuleTest {
 protected:
  // The accounts go before the base class sets up, since any left in the registry by an aborted
  // run would be checked along with the test's own.
  void SetUp() override {
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
  }
  void TearDown() override {
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
  }
  // Secure picks both the listener's port and the account's setting. When it is false the setting
  // is not written at all, which loads as a connection without implicit TLS. The password is
  // stored through dmResource, so SetUp must have run.
  void AddAccount(const std::string& Id, const std::string& Server, bool Secure) {
    mailtest::AddMailAccount(Id, "localhost", TestUser());
    mailtest::SetAccountNumber(Id, "POP3 Port", static_cast<DWORD>(ServerPort(Server, Secure)));
    mailtest::SetAccountNumber(Id, "POP3 Timeout", 5);
    if (Secure) mailtest::SetAccountNumber(Id, "POP3 Secure Connection", 1);
    WriteStoredPassword(Id, dmResource->ProtectPassword(TestPassword()));
  }
};

TEST_F(TlsCheckMail, EncryptedAccountsAreCheckedAndRefusedOnesLogged) {
  // The good account stands between two refused ones, so the check has to carry on after a failure
  // to reach it.
  AddAccount("00000001", "WRONGNAME", true);
  AddAccount("00000002", "GOOD", true);
  AddAccount("00000003", "EXPIRED", false);
  int WrongNameLogins = CountLogins(ServerLog("WRONGNAME"));

  EXPECT_TRUE(dmResource->CheckMail());
  // The 3 new messages are those of the GOOD mailbox; the refused accounts add none.
  EXPECT_EQ(dmResource->FNewCount, 3);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 1 <sender1@example.test>");

  std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find("The certificate of the server localhost was rejected: it is issued for mail.example.test"),
            std::string::npos)
      << Log;
  EXPECT_NE(Log.find("The certificate of the server localhost was rejected: it has expired"), std::string::npos) << Log;
  EXPECT_EQ(Log.find(TestPassword()), std::string::npos);
  EXPECT_EQ(CountLogins(ServerLog("WRONGNAME")), WrongNameLogins);
}

TEST(TlsPop3, ReplyLinesStayBoundedOverTls) {
  TPop3Holder Holder;
  std::string Error =
      // The line's bound, not the wait, is what is tested: a machine busy with
      // other tests may take seconds to hand over the first 64 KiB.
      ErrorOf([&] {
        ConnectTo(*Holder.Client, std::atoi(std::getenv("MAILVANE_TLS_LONGLINE")), true, "localhost", 30000);
      });
  // The exact text tells the line's bound from a time-out, which would read "POP3 Timeout".
  EXPECT_EQ(Error, "POP3 reply line too long");
  EXPECT_FALSE(Holder.Client->Connected());
}

// A man in the middle that takes the encryption away after a check that had
// it: the account is never logged on in the clear again, until the user
// clears its mark; an account whose server never offered STLS goes on as
// before.
TEST_F(TlsCheckMail, EncryptionTakenAwayAfterAGoodCheckStopsTheLogon) {
  using tlstest::TStlsProxy;
  struct TCase {
    const char* Title;
    TStlsProxy::TMode Mode;
    const char* Reason;
  };
  const TCase Cases[] = {
      {"STLS stripped from CAPA", TStlsProxy::StripStls, "STLS is missing from its capabilities"},
      {"CAPA refused", TStlsProxy::RefuseCapa, "CAPA refused: -ERR unknown command"},
      {"STLS refused", TStlsProxy::RefuseStls, "STLS refused: -ERR not now"},
  };
  // One proxy serves all the cases, so the account keeps the same host and port while the server
  // behind them seems to change. A mode applies to later connections and is therefore set before
  // each check.
  TStlsProxy Proxy(ServerPort("GOOD", false));
  mailtest::AddMailAccount("00000001", "localhost", TestUser());
  mailtest::SetAccountNumber("00000001", "POP3 Port", static_cast<DWORD>(Proxy.Port()));
  mailtest::SetAccountNumber("00000001", "POP3 Timeout", 5);
  WriteStoredPassword("00000001", dmResource->ProtectPassword(TestPassword()));
  // Returns the server name stored as the account's mark, or an empty string if there is none.
  // Going through c_str() drops the terminating zero that registry strings are stored with.
  auto Marked = [] {
    DWORD Type = 0;
    std::string Data;
    if (!testsupport::GetRawValue(HKEY_CURRENT_USER, RequireTlsKeyPath(), "00000001", Type, Data)) return std::string();
    return std::string(Data.c_str());
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    // Without the old mark, this case's first check has to set it anew. The log is deleted as
    // well, so that the texts found later come from this case.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, RequireTlsKeyPath());
    testsupport::DeleteFileIfExists(LogName);
    Proxy.SetMode(TStlsProxy::Relay);
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Marked(), "localhost") << "the server offered STLS";
    EXPECT_EQ(testsupport::ReadFileBytes(LogName), "");

    Proxy.SetMode(C.Mode);
    // Throws away what the good check sent, so that the next call returns the bytes of the
    // tampered check alone.
    Proxy.TakeClientBytes();
    int Logins = CountLogins(ServerLog("GOOD"));
    EXPECT_FALSE(dmResource->CheckMail());
    std::string Sent = Proxy.TakeClientBytes();
    // The proxy keeps bytes as they crossed the wire, so a password sent in the clear would be
    // readable here.
    EXPECT_EQ(Sent.find(TestPassword()), std::string::npos) << "the password crossed the proxy";
    EXPECT_EQ(Sent.find("USER "), std::string::npos) << Sent;
    EXPECT_EQ(CountLogins(ServerLog("GOOD")), Logins);
    std::string Log = testsupport::ReadFileBytes(LogName);
    EXPECT_NE(Log.find("ETlsError"), std::string::npos) << Log;
    EXPECT_NE(Log.find(std::string("The server localhost no longer offers encryption (") + C.Reason + ")"),
              std::string::npos)
        << Log;
    // If a failed check dropped the mark, the next one would log on in the clear.
    EXPECT_EQ(Marked(), "localhost") << "a failed check keeps the mark";
  }

  // Cleared by the user, as the README says: the account is checked as the
  // server now allows, in the clear.
  testsupport::DeleteValue(HKEY_CURRENT_USER, RequireTlsKeyPath(), "00000001");
  Proxy.SetMode(TStlsProxy::StripStls);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(Marked(), "");
}

TEST_F(TlsCheckMail, ServerThatNeverOfferedStlsIsCheckedInTheClearUnmarked) {
  AddAccount("00000001", "CLEAR", false);
  // The second round matters: had the first check left a mark, this one would be refused for lack
  // of encryption.
  for (int Check = 1; Check <= 2; ++Check) {
    SCOPED_TRACE(Check);
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(testsupport::ReadFileBytes(LogName), "");
  }
  EXPECT_TRUE(testsupport::ValueNames(HKEY_CURRENT_USER, RequireTlsKeyPath()).empty());
}

// The server's name is the mail client's to change, and so anyone's who can
// write there: a renamed server keeps the account's mark, and a man in the
// middle that strips STLS still receives neither USER nor PASS.
TEST_F(TlsCheckMail, RenamedServerKeepsTheMarkAndGetsNothingInTheClear) {
  using tlstest::TStlsProxy;
  TStlsProxy Proxy(ServerPort("GOOD", false));
  mailtest::AddMailAccount("00000001", "localhost", TestUser());
  mailtest::SetAccountNumber("00000001", "POP3 Port", static_cast<DWORD>(Proxy.Port()));
  mailtest::SetAccountNumber("00000001", "POP3 Timeout", 5);
  WriteStoredPassword("00000001", dmResource->ProtectPassword(TestPassword()));
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_TRUE(dmResource->GetAccountRequiresTls("00000001"));

  Proxy.SetMode(TStlsProxy::StripStls);
  struct TCase {
    const char* Name;
    bool Asked;  // the remembered password was typed for another server
  };
  // (A trailing dot is the same name too, but "localhost." resolves to
  // nothing here.)
  for (const TCase& C : {TCase{"127.0.0.1", true}, TCase{"LOCALHOST", false}}) {
    const char* Name = C.Name;
    SCOPED_TRACE(Name);
    testsupport::DeleteFileIfExists(LogName);
    mailtest::SetAccountString("00000001", "POP3 Server", Name);
    Proxy.TakeClientBytes();
    const int Connections = Proxy.Connections();
    {
      // The user types the password for the new name as asked.
      std::vector<logontest::TLogonDriver::TScript> Scripts;
      if (C.Asked) {
        Scripts.push_back([](const logontest::TLogonWindows& W) {
          EXPECT_EQ(logontest::WindowText(W.Password()), "");
          logontest::SetText(W.Password(), TestPassword());
          logontest::Click(W.Ok());
        });
      }
      logontest::TLogonDriver Driver(Scripts);
      EXPECT_FALSE(dmResource->CheckMail());
      EXPECT_EQ(Driver.Shown(), C.Asked ? 1 : 0);
    }
    EXPECT_GT(Proxy.Connections(), Connections);
    const std::string Sent = Proxy.TakeClientBytes();
    EXPECT_EQ(Sent.find("USER "), std::string::npos) << Sent;
    EXPECT_EQ(Sent.find("PASS "), std::string::npos) << Sent;
    EXPECT_EQ(Sent.find(TestPassword()), std::string::npos) << "the password crossed the proxy";
    const std::string Log = testsupport::ReadFileBytes(LogName);
    EXPECT_NE(Log.find(std::string("The server ") + Name + " no longer offers encryption"), std::string::npos) << Log;
  }
}
