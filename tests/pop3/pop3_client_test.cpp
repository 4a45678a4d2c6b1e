// The POP3 client against the scripted server: the conversation, the reply
// rules, the authentication events, time-outs, broken connections and
// bounded input, and the batch forms against the single ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pop3/FakePop3Server.h"
#include "pop3/Pop3.h"
#include "ui/Application.h"

using testsupport::FakeMailbox;
using testsupport::FakeMessage;
using testsupport::FakePop3Server;
using testsupport::FakeReply;
using testsupport::MakeMessage;

namespace {

// The third argument of MakeMessage is the size the server lists, so the summaries of messages 1
// to 3 are expected to give 100, 200 and 300 bytes throughout this suite. Distinct ids, senders
// and sizes make a reply credited to the wrong message show up at once.
FakeMailbox ThreeMessages() {
  FakeMailbox Box;
  Box.Messages = {MakeMessage("uid-1", "one@example.test", 100), MakeMessage("uid-2", "two@example.test", 200),
                  MakeMessage("uid-3", "three@example.test", 300)};
  return Box;
}

// Answers Command (compared exactly) with Text.
std::function<std::optional<FakeReply>(const std::string&)> Answering(const std::string& Command, FakeReply Reply) {
  // Command and Reply are captured by value, because the server calls the function long after the
  // arguments are gone. An empty optional leaves the command to the server's own answer. The whole
  // text has to match: Answering("LIST", ...) refuses the listing while "LIST 1" is still answered
  // as usual.
  return [Command, Reply](const std::string& Got) -> std::optional<FakeReply> {
    if (Got == Command) return Reply;
    return std::nullopt;
  };
}

// Cuts a command log down to the part from the first First on, that command included, so that a
// test can compare the logon and what follows without the connect marker and CAPA. A First that
// never came gives an empty list, which is also how a test states that nothing of the kind was
// sent.
std::vector<std::string> After(const std::vector<std::string>& Commands, const std::string& First) {
  for (std::size_t I = 0; I < Commands.size(); ++I) {
    if (Commands[I] == First) return std::vector<std::string>(Commands.begin() + I, Commands.end());
  }
  return {};
}

// Prefix is taken by value and grown in place, so the caller's text is untouched: Numbered("u", 3)
// gives "u3".
std::string Numbered(std::string Prefix, int N) {
  Prefix += std::to_string(N);
  return Prefix;
}

// A timer procedure without a window runs when the thread that set the timer dispatches its
// messages. It therefore takes effect during a wait only if the client keeps handling messages
// while it waits.
void CALLBACK TerminateApplication(HWND, UINT, UINT_PTR, DWORD) { Application->Terminate(); }

class Pop3ClientTest : public ::testing::Test {
 protected:
  // The client is freed before the log is read, so whatever it still sends while going away is
  // sent by then. Server can be null, since some tests reset it to get a port on which nothing
  // listens.
  void TearDown() override {
    if (Client) Client->Free();
    if (Server) {
      // Whatever a test did, the mailbox was only read.
      for (const std::string& Command : Server->Commands()) {
        // Comparing the first four characters catches the verb with or without arguments: "DELE 1"
        // gives "DELE". The connect marker is cut to "<con" and matches neither verb.
        std::string Verb = Command.substr(0, 4);
        EXPECT_TRUE(Verb != "DELE" && Verb != "RSET") << Command;
      }
    }
  }

  // Builds the server first, because its port is needed to set up the client, and replaces the one
  // before, so command log and connection count begin anew. Client is overwritten without being
  // freed: a test that calls Start more than once has to free the client and set it to null first.
  // The reference returned ends with that Free.
  TNMPOP3& Start(FakeMailbox Box, int32_t TimeOut = 5000) {
    Server = std::make_unique<FakePop3Server>(std::move(Box));
    Client = new TNMPOP3(nullptr);
    Client->Host = "127.0.0.1";
    Client->Port = Server->Port();
    Client->UserID = "anna";
    Client->Password = "secret";
    Client->TimeOut = TimeOut;
    return *Client;
  }

  // The message of what Fn raises; empty when it raises nothing.
  template <class F>
  static std::string ErrorOf(F&& Fn) {
    // Only what derives from Exception is turned into text. Anything else passes through and fails
    // the test with its own kind, which is what a test wants that expects one given message.
    try {
      Fn();
    } catch (const Exception& E) {
      return E.Message();
    }
    return "";
  }

  std::unique_ptr<FakePop3Server> Server;
  // Owned by the fixture and given back with Free, not through a smart pointer. Null means there
  // is nothing to free; a loop that frees the client sets this to null at once, or TearDown would
  // free it a second time.
  TNMPOP3* Client = nullptr;
};

TEST_F(Pop3ClientTest, ConnectLogsOnAndCountsTheMailbox) {
  TNMPOP3& Pop3 = Start(ThreeMessages());
  Pop3.Connect();
  EXPECT_EQ(Pop3.MessageCount(), 3);
  EXPECT_TRUE(Pop3.Pipelining());
  Pop3.Disconnect();
  EXPECT_FALSE(Pop3.Connected());
  // The whole log is compared, so it also shows what was not sent: without PrefetchUniqueIds no
  // UIDL follows STAT.
  EXPECT_EQ(Server->Commands(),
            (std::vector<std::string>{"<connect>", "CAPA", "USER anna", "PASS secret", "STAT", "QUIT"}));
}

TEST_F(Pop3ClientTest, RefusedConnectionSaysWhyInTheSystemsWords) {
  TNMPOP3& Pop3 = Start(ThreeMessages());
  Server.reset();  // nothing listens on its port any more
  const std::string Error = ErrorOf([&] { Pop3.Connect(); });
  // The port is read from the client, since the server that knew it is already gone. 10061 is the
  // Windows Sockets code for a refused connection; the words after it come from the system and
  // differ with its language, so only the frame around them is checked.
  const std::string Prefix = "POP3 cannot connect to 127.0.0.1:" + std::to_string(Pop3.Port) + " (socket error 10061: ";
  // This has to be an ASSERT: the checks below count back from the end of Error, and on an empty
  // text substr would be given a position outside it and throw.
  ASSERT_EQ(Error.substr(0, Prefix.size()), Prefix) << Error;
  // Some words of the system's, one line, no full stop before the bracket.
  EXPECT_GT(Error.size(), Prefix.size() + 4) << Error;
  EXPECT_EQ(Error.substr(Error.size() - 1), ")") << Error;
  EXPECT_NE(Error.substr(Error.size() - 2), ".)") << Error;
  EXPECT_EQ(Error.find_first_of("\r\n"), std::string::npos) << Error;
}

TEST_F(Pop3ClientTest, MessageCountIsTheSecondFieldOfStatOrZero) {
  struct TCase {
    const char* Reply;
    int32_t Count;
  };
  // Fields are parted by single blanks. "+OK  7 1234" has an empty second field and counts 0, and
  // in "+OK\t7 1" the tab parts nothing, so the second field is "1". A field that is not wholly a
  // number, as "7x", gives 0, and so does 2147483648, one more than an int32_t holds. A negative
  // number is taken as it stands, and 1000000 is the largest count accepted.
  const TCase Cases[] = {
      {"+OK 7 1234", 7},
      {"+OK 7", 7},
      {"+OK  7 1234", 0},
      {"+OK x 1234", 0},
      {"+OK 7x 1", 0},
      {"+OK", 0},
      {"+OK 2147483648 1", 0},
      {"+OK -1 0", -1},
      {"+OK 0 0", 0},
      {"+OK\t7 1", 1},
      {"+OK 1000000 0", 1000000},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Override = Answering("STAT", {std::string(C.Reply) + "\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    EXPECT_EQ(Pop3.MessageCount(), C.Count) << C.Reply;
    Pop3.Disconnect();
    // Each case needs its own client, because Start overwrites the pointer. Setting it to null
    // right after Free keeps TearDown from freeing it again should a later step end the test.
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, NegativeRepliesFailConnectWithTheReplyAndCloseAfterQuit) {
  struct TCase {
    const char* Command;  // the command answered negatively; "" for the greeting
    const char* Reply;
    // A server slow to read answers the CAPA written ahead well before QUIT:
    // the first answer after a refused greeting is not QUIT's.
    int ReadPauseMs;
  };
  const TCase Cases[] = {
      {"", "-ERR go away", 0}, {"", "-ERR go away", 100}, {"STAT", "-ERR [IN-USE] mailbox locked", 0}};
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    // "CAPA" with its line end is six bytes, so a read of six takes just that command, and the
    // pause keeps its answer well apart from the one to QUIT. A client that took the first line
    // after the refused greeting for the answer to QUIT would hang up too early.
    if (C.ReadPauseMs) {
      Box.ReadChunk = 6;  // one short command a read
      Box.ReadPause = C.ReadPauseMs;
    }
    if (*C.Command)
      Box.Override = Answering(C.Command, {std::string(C.Reply) + "\r\n"});
    else
      Box.Greeting = C.Reply;
    TNMPOP3& Pop3 = Start(Box);
    // The error is the server's line word for word, without its line end. Commands().back() below
    // then shows that a refused greeting or STAT is still followed by QUIT before the connection
    // is closed.
    EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), C.Reply);
    EXPECT_FALSE(Pop3.Connected());
    EXPECT_EQ(Server->Commands().back(), "QUIT") << C.Reply << ", read pause " << C.ReadPauseMs;
    Client->Free();
    Client = nullptr;
  }
}

// Pins down when the two events come. The first is raised before any connection is made, when user
// name or password is empty; the second after a refusal, with the connection still open. Each
// comes at most once in a Connect, and a handler that leaves Handled false ends the attempt with
// "Authentication failed".
TEST_F(Pop3ClientTest, AuthenticationEventsComeInTheirOrder) {
  struct TCase {
    const char* Name;
    std::string User, Password;
    std::vector<std::string> Accepted;
    bool HandleNeeded, HandleFailed;
    std::string NewPassword;  // what a handler types
    std::string Error;
    std::vector<std::string> Events;
    std::vector<std::string> Commands;  // from the first USER on
  };
  // "user missing, handled" sends "USER " with nothing behind it: a handled event is taken at its
  // word and the name is not checked again. "refused twice" has a single "failed", since the
  // second refusal is final. In the last case "?" is typed at the first event and refused, and the
  // second event supplies the password that is accepted.
  const TCase Cases[] = {
      {"password missing, not handled",
       "anna",
       "",
       {"secret"},
       false,
       false,
       "",
       "Authentication failed",
       {"needed"},
       {}},
      {"user missing, handled",
       "",
       "secret",
       {"secret"},
       true,
       false,
       "",
       "",
       {"needed"},
       {"USER ", "PASS secret", "STAT"}},
      {"missing, handler types it",
       "anna",
       "",
       {"secret"},
       true,
       false,
       "secret",
       "",
       {"needed"},
       {"USER anna", "PASS secret", "STAT"}},
      {"refused, then accepted",
       "anna",
       "wrong",
       {"secret"},
       false,
       true,
       "secret",
       "",
       {"failed"},
       {"USER anna", "PASS wrong", "USER anna", "PASS secret", "STAT"}},
      {"refused, not handled",
       "anna",
       "wrong",
       {"secret"},
       false,
       false,
       "",
       "Authentication failed",
       {"failed"},
       {"USER anna", "PASS wrong", "QUIT"}},
      {"refused twice",
       "anna",
       "wrong",
       {"secret"},
       false,
       true,
       "worse",
       "Authentication failed",
       {"failed"},
       {"USER anna", "PASS wrong", "USER anna", "PASS worse", "QUIT"}},
      {"missing, then refused, then accepted",
       "anna",
       "",
       {"secret"},
       true,
       true,
       "?",
       "",
       {"needed", "failed"},
       {"USER anna", "PASS ?", "USER anna", "PASS secret", "STAT"}},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Passwords = C.Accepted;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.UserID = C.User;
    Pop3.Password = C.Password;
    std::vector<std::string> Events;
    Pop3.OnAuthenticationNeeded = [&](bool& Handled) {
      EXPECT_FALSE(Handled);
      EXPECT_FALSE(Pop3.Connected()) << "asked before connecting";
      Events.push_back("needed");
      if (!C.NewPassword.empty()) Pop3.Password = C.NewPassword;
      Handled = C.HandleNeeded;
    };
    Pop3.OnAuthenticationFailed = [&](bool& Handled) {
      EXPECT_FALSE(Handled);
      EXPECT_TRUE(Pop3.Connected()) << "the connection stays open while the user types";
      Events.push_back("failed");
      // An empty first password or the marker "?" means that this is the event at which the right
      // password is typed. Otherwise the case's own word is used: "worse" is refused again, and an
      // empty one does not matter, because that case leaves Handled false.
      Pop3.Password = C.Password.empty() || C.NewPassword == "?" ? "secret" : C.NewPassword;
      Handled = C.HandleFailed;
    };
    std::string Error = ErrorOf([&] { Pop3.Connect(); });
    EXPECT_EQ(Error, C.Error) << C.Name;
    EXPECT_EQ(Events, C.Events) << C.Name;
    // "-" is no command the client sends, so After returns an empty list for the case that expects
    // no command at all. The connection count below then shows that the server was not even
    // reached.
    EXPECT_EQ(After(Server->Commands(), C.Commands.empty() ? "-" : C.Commands.front()), C.Commands) << C.Name;
    if (C.Commands.empty()) {
      EXPECT_EQ(Server->Connections(), 0) << C.Name;
    }
    EXPECT_EQ(Pop3.Connected(), C.Error.empty()) << C.Name;
    // The password never shows in what the client raises.
    if (!C.Password.empty()) {
      EXPECT_EQ(Error.find(C.Password), std::string::npos) << C.Name;
    }
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, RefusedUserSkipsThePasswordUnlessItWentOutWithIt) {
  // One by one, a refused USER gets no PASS; a server that pipelines gets
  // both in one piece, and the answer to PASS is read before asking again.
  struct TCase {
    bool Pipelining;
    std::vector<std::string> Commands;
  };
  // The override refuses "USER anna" every time, and the handler changes nothing but says Handled,
  // so both attempts fail. Without pipelining the log holds just the two USER commands before
  // QUIT. With it PASS is already under way, and its answer must be read, or it would be taken for
  // the answer to the second USER.
  const TCase Cases[] = {
      {false, {"USER anna", "USER anna", "QUIT"}},
      {true, {"USER anna", "PASS secret", "USER anna", "PASS secret", "QUIT"}},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Pipelining = C.Pipelining;
    Box.Override = Answering("USER anna", {"-ERR who?\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    int Failed = 0;
    Pop3.OnAuthenticationFailed = [&](bool& Handled) {
      ++Failed;
      Handled = true;
    };
    EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "Authentication failed");
    EXPECT_EQ(Failed, 1);
    EXPECT_EQ(After(Server->Commands(), "USER anna"), C.Commands);
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, RefusalForAnotherReasonThanTheCredentialsAsksNothing) {
  // Response codes (RFC 2449, 3206) say why a logon was refused; only none
  // or AUTH blames the user name and password.
  struct TCase {
    std::string Refused;  // the command refused: "USER" or "PASS"
    std::string Reply;
    bool Asks;
  };
  // The code is what stands in brackets right after -ERR, compared without regard to case, so
  // "[in-use]" counts. "[AUTH/EXPIRED]" still blames the credentials, as AUTH does. A bracket that
  // is never closed makes no code, and the refusal is then treated like a plain one: the user is
  // asked.
  const TCase Cases[] = {
      {"PASS", "-ERR [IN-USE] Mailbox in use", false},
      {"PASS", "-ERR [LOGIN-DELAY] Wait 15 minutes between logons", false},
      {"PASS", "-ERR [SYS/TEMP] Backend unavailable", false},
      {"PASS", "-ERR [SYS/PERM] Account disabled", false},
      {"PASS", "-ERR [in-use] held by another client", false},
      {"PASS", "-ERR [IN-USE] held\x1b[2J elsewhere", false},
      {"USER", "-ERR [SYS/TEMP] Try again later", false},
      {"PASS", "-ERR [AUTH] Authentication failed.", true},
      {"PASS", "-ERR [AUTH/EXPIRED] Authentication failed.", true},
      {"PASS", "-ERR Invalid password", true},
      {"PASS", "-ERR", true},
      {"PASS", "-ERR [IN-USE without its bracket", true},
      {"USER", "-ERR who?", true},
  };
  for (const bool Pipelining : {false, true}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.Reply + (Pipelining ? ", pipelining" : ""));
      FakeMailbox Box = ThreeMessages();
      Box.Pipelining = Pipelining;
      // With pipelining a refused USER has PASS right behind it, answered without a code. The
      // reason has to be taken from the reply to USER: judged by the second reply, "[SYS/TEMP]"
      // would be lost and the user asked for a password that is not at fault.
      Box.Override = [&](const std::string& Command) -> std::optional<FakeReply> {
        if (Command.compare(0, 4, C.Refused) == 0) return FakeReply{C.Reply + "\r\n"};
        // A refused USER leaves PASS without a user: its answer has no code.
        if (Command.compare(0, 4, "PASS") == 0 && C.Refused == "USER") return FakeReply{"-ERR No USER given\r\n"};
        return std::nullopt;
      };
      TNMPOP3& Pop3 = Start(Box);
      int Asked = 0;
      // Handled stays false, so a refusal that does ask is asked about once and then ends in
      // "Authentication failed". The count alone tells the two kinds of refusal apart.
      Pop3.OnAuthenticationFailed = [&](bool&) { ++Asked; };
      bool Succeeded = false;
      Pop3.OnAuthenticationSucceeded = [&] { Succeeded = true; };
      const std::string Error = ErrorOf([&] { Pop3.Connect(); });
      EXPECT_EQ(Asked, C.Asks ? 1 : 0);
      EXPECT_FALSE(Succeeded);
      // Control characters of the server's text are replaced one for one by a question mark and
      // the rest is kept: the escape in "held\x1b[2J elsewhere" gives "held?[2J elsewhere".
      std::string Shown = C.Reply;
      for (char& Ch : Shown)
        if (Ch == '\x1b') Ch = '?';
      EXPECT_EQ(Error, C.Asks ? "Authentication failed" : "POP3 server refused the logon: " + Shown);
      EXPECT_FALSE(Pop3.Connected());
      EXPECT_EQ(Server->Commands().back(), "QUIT");
      Client->Free();
      Client = nullptr;
    }
  }
}

TEST_F(Pop3ClientTest, SucceededIsRaisedOnceThePasswordIsTaken) {
  for (const bool Pipelining : {false, true}) {
    SCOPED_TRACE(Pipelining);
    FakeMailbox Box = ThreeMessages();
    Box.Pipelining = Pipelining;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Password = "wrong";
    std::vector<std::string> Events;
    Pop3.OnAuthenticationFailed = [&](bool& Handled) {
      Events.push_back("failed");
      Pop3.Password = "secret";
      Handled = true;
    };
    // The handler notes the password as it is at that moment. "succeeded with secret" thus shows
    // that the event comes after the accepted attempt, not after the refused one, and that the
    // client still holds the password that worked, for instance to store it.
    Pop3.OnAuthenticationSucceeded = [&] { Events.push_back("succeeded with " + Pop3.Password); };
    EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "");
    EXPECT_EQ(Events, (std::vector<std::string>{"failed", "succeeded with secret"}));
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

// CAPA goes out before the greeting. A server that minds that is asked in
// turn, on the same connection when it refuses, on a new one when it greets
// and hangs up, and in turn from then on; the check itself is the same.
TEST_F(Pop3ClientTest, ServerThatMindsCapaBeforeItsGreetingIsAskedInTurn) {
  using testsupport::FakeMailbox;
  struct TCase {
    const char* Name;
    FakeMailbox::TEarlyCommand Early;
    std::vector<std::string> FirstConnect;  // everything the server saw up to USER
  };
  // A refused early CAPA shows twice after one connect marker, because it is repeated on the same
  // connection once the greeting is there. In the last case the log has no early CAPA: the server
  // hung up on it, and the one listed belongs to the second connection.
  const TCase Cases[] = {
      {"takes it", FakeMailbox::TakeInTurn, {"<connect>", "CAPA"}},
      {"refuses it", FakeMailbox::RefuseEarly, {"<connect>", "CAPA", "CAPA"}},
      {"hangs up", FakeMailbox::HangUpOnEarly, {"<connect>", "<connect>", "CAPA"}},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.EarlyCommand = C.Early;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.PrefetchUniqueIds = true;
    // The second check uses the same client, which has to remember what it learned in the first.
    // Whatever the server minded, its log must then read one connection and one CAPA.
    for (int Check = 1; Check <= 2; ++Check) {
      SCOPED_TRACE(std::string(C.Name) + ", check " + std::to_string(Check));
      // The server's log runs on over both checks, so its length is noted first and the older part
      // erased below.
      const std::size_t Before = Server->Commands().size();
      EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "");
      EXPECT_EQ(Pop3.MessageCount(), 3);
      EXPECT_TRUE(Pop3.Pipelining()) << "the capabilities come from the answer in turn";
      std::vector<std::string> Ids;
      EXPECT_TRUE(Pop3.FetchUniqueIds(Ids));
      EXPECT_EQ(Ids.size(), 3u);
      EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
      std::vector<std::string> Seen = Server->Commands();
      Seen.erase(Seen.begin(), Seen.begin() + static_cast<std::ptrdiff_t>(Before));
      // Keeps what came before USER. If USER never came, find returns the end, the list keeps its
      // full length, and the comparison shows all that was sent.
      Seen.resize(std::find(Seen.begin(), Seen.end(), "USER anna") - Seen.begin());
      const std::vector<std::string> Expected =
          Check == 1 ? C.FirstConnect : std::vector<std::string>{"<connect>", "CAPA"};
      EXPECT_EQ(Seen, Expected);
    }
    Client->Free();
    Client = nullptr;
  }
  // A server that hangs up before it greets is down, not minding the
  // order: one connection, and its failure.
  FakeMailbox Down = ThreeMessages();
  // Reply 0 is the greeting. It is replaced by no text and a closed connection, which sets this
  // apart from the "hangs up" case, where the greeting still arrives and a second connection is
  // tried.
  Down.Mutate = [](int Index, const std::string&, FakeReply& Reply) {
    if (Index == 0) Reply = FakeReply{"", FakeReply::Close};
  };
  TNMPOP3& Pop3 = Start(Down);
  EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "POP3 connection closed by the server");
  EXPECT_EQ(Server->Connections(), 1);
}

// Nothing written ahead crosses the logon: a server may hand the
// connection to another process once it has taken the password (Courier
// does), and whatever came before its answer is lost. What follows PASS goes
// out in one piece when it has answered, and QUIT right behind the last
// request.
TEST_F(Pop3ClientTest, PipelinedLogonWaitsForThePasswordAndQuitFollowsTheLastRequest) {
  struct TCase {
    const char* Name;
    bool Pipelining;
    bool DropsAhead;                     // the server loses what came before its answer to PASS
    std::vector<std::string> Passwords;  // typed at each refusal
    bool Summaries;                      // the summaries of all messages, the last request
    bool Ahead;                          // summaries asked ahead, as when no id is known
    std::vector<std::string> Commands;   // after CAPA
    int64_t RoundTrips;                  // CAPA, written before the greeting, rides on its trip
  };
  // For a mailbox of three the size listing and the single LIST commands go out together: the
  // client does not wait to see whether the listing is usable, so each TOP carries its own LIST as
  // a fallback. The order is the same whether the summaries are asked ahead or not.
  const std::vector<std::string> AllNew = {"USER anna", "PASS secret", "STAT",   "UIDL",    "LIST",   "TOP 1 0",
                                           "LIST 1",    "TOP 2 0",     "LIST 2", "TOP 3 0", "LIST 3", "QUIT"};
  // Four trips are the greeting with CAPA, USER with PASS, STAT with UIDL, and QUIT. A refused
  // password adds one more USER with PASS, which makes five. One by one the five commands after
  // CAPA cost a trip each, six in all. The summaries add none, since QUIT goes out behind them.
  const TCase Cases[] = {
      {"nothing new", true, false, {}, false, false, {"USER anna", "PASS secret", "STAT", "UIDL", "QUIT"}, 4},
      {"nothing new, one by one",
       false,
       false,
       {},
       false,
       false,
       {"USER anna", "PASS secret", "STAT", "UIDL", "QUIT"},
       6},
      {"refused, then typed",
       true,
       false,
       {"secret"},
       false,
       false,
       {"USER anna", "PASS wrong", "USER anna", "PASS secret", "STAT", "UIDL", "QUIT"},
       5},
      {"all new", true, false, {}, true, false, AllNew, 4},
      {"all new, asked ahead", true, false, {}, true, true, AllNew, 4},
      {"losing, nothing new", true, true, {}, false, false, {"USER anna", "PASS secret", "STAT", "UIDL", "QUIT"}, 4},
      {"losing, refused, then typed",
       true,
       true,
       {"secret"},
       false,
       false,
       {"USER anna", "PASS wrong", "USER anna", "PASS secret", "STAT", "UIDL", "QUIT"},
       5},
      {"losing, all new", true, true, {}, true, false, AllNew, 4},
      {"losing, all new, asked ahead", true, true, {}, true, true, AllNew, 4},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Pipelining = C.Pipelining;
    // Such a server never answers what was written behind PASS. If STAT went out together with the
    // password, Connect would wait in vain and fail after the 2000 ms given below, so success
    // alone shows that the client held it back.
    Box.DropAheadOfLogon = C.DropsAhead;
    TNMPOP3& Pop3 = Start(Box, 2000);
    Pop3.PrefetchUniqueIds = true;
    Pop3.PrefetchSummaries = C.Ahead;
    if (!C.Passwords.empty()) Pop3.Password = "wrong";
    std::size_t Typed = 0;
    Pop3.OnAuthenticationFailed = [&](bool& Handled) {
      // Handled turns false once the listed passwords are used up, so a refusal that was not
      // expected ends the logon rather than repeating the last password.
      Handled = Typed < C.Passwords.size();
      if (Handled) Pop3.Password = C.Passwords[Typed++];
    };
    ASSERT_EQ(ErrorOf([&] { Pop3.Connect(); }), "") << C.Name;
    EXPECT_EQ(Pop3.MessageCount(), 3) << C.Name;
    std::vector<std::string> Ids;
    ASSERT_TRUE(Pop3.FetchUniqueIds(Ids)) << C.Name;
    // An id keeps the line end of its line when no blank follows it, just as FetchUniqueId returns
    // it. Both forms have to agree, or an id learned one way would not be found again the other
    // way.
    EXPECT_EQ(Ids, (std::vector<std::string>{"uid-1\r\n", "uid-2\r\n", "uid-3\r\n"})) << C.Name;
    if (C.Summaries) {
      std::vector<int32_t> Bytes;
      // The last argument says that no request follows this one. That is what allows QUIT to be
      // written right behind the summaries instead of waiting for their replies.
      Pop3.FetchSummaries({1, 2, 3}, [&](int32_t, const TSummary& S) { Bytes.push_back(S.Bytes); }, true);
      EXPECT_EQ(Bytes, (std::vector<int32_t>{100, 200, 300})) << C.Name;
    }
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << C.Name;
    EXPECT_FALSE(Pop3.Connected()) << C.Name;
    EXPECT_EQ(After(Server->Commands(), "USER anna"), C.Commands) << C.Name;
    EXPECT_EQ(Pop3.RoundTrips(), C.RoundTrips) << C.Name;
    Client->Free();
    Client = nullptr;
  }
}

// A server that deletes a message once it has been read may count TOP as
// reading: it is never sent there, by any of the ways summaries are asked
// for, and the summaries keep their sizes.
TEST_F(Pop3ClientTest, AServerThatDeletesWhatWasReadIsNeverAskedForTop) {
  struct TCase {
    const char* Expire;  // the capability line
    bool Pipelining;
    bool Deletes;
  };
  // The number counts, not its spelling: "0", "00", a missing blank and lower case all mean that
  // read messages are deleted, and a word behind the number changes nothing. "10" and "NEVER" do
  // not, and "0X" is no number, so TOP is used there.
  const TCase Cases[] = {
      {"EXPIRE 0", true, true},      {"EXPIRE 0", false, true},     {"EXPIRE0", true, true},
      {"expire 0 USER", true, true}, {"EXPIRE 00", false, true},    {"EXPIRE 10", true, false},
      {"EXPIRE NEVER", true, false}, {"EXPIRENEVER", false, false}, {"EXPIRE 0X", true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Expire) + (C.Pipelining ? ", pipelining" : ""));
    FakeMailbox Box = ThreeMessages();
    const std::string Capa =
        std::string("+OK\r\nTOP\r\nUIDL\r\nUSER\r\n") + (C.Pipelining ? "PIPELINING\r\n" : "") + C.Expire + "\r\n.\r\n";
    // The answer to CAPA is written out by hand, so the client learns of pipelining from this text
    // and not from the mailbox's setting. TOP is listed in every case: it is the EXPIRE line alone
    // that keeps the client from using it.
    Box.Override = Answering("CAPA", FakeReply{Capa});
    TNMPOP3& Pop3 = Start(Box, 2000);
    Pop3.PrefetchUniqueIds = true;
    Pop3.PrefetchSummaries = true;
    ASSERT_EQ(ErrorOf([&] { Pop3.Connect(); }), "");
    std::vector<std::string> Ids;
    ASSERT_TRUE(Pop3.FetchUniqueIds(Ids));
    std::vector<int32_t> Bytes;
    std::vector<std::string> Senders;
    // Messages 1 and 3 are taken from the batch and message 2 from the single command, with both
    // prefetches on, so the paths a summary can take are covered in one conversation. The sizes
    // therefore arrive as 100, 300, 200.
    Pop3.FetchSummaries({1, 3}, [&](int32_t, const TSummary& S) {
      Bytes.push_back(S.Bytes);
      Senders.push_back(S.From);
    });
    Pop3.FetchSummary(2);
    Bytes.push_back(Pop3.Summary().Bytes);
    Senders.push_back(Pop3.Summary().From);
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");

    EXPECT_EQ(Bytes, (std::vector<int32_t>{100, 300, 200}));
    // Without TOP there is no header and the sender is empty. With it the sender keeps the blank
    // that follows the colon in the header field.
    if (C.Deletes) {
      EXPECT_EQ(Senders, (std::vector<std::string>{"", "", ""}));
    } else {
      EXPECT_EQ(Senders, (std::vector<std::string>{" one@example.test", " three@example.test", " two@example.test"}));
    }
    const std::vector<std::string> Commands = Server->Commands();
    // rfind from position 0 finds a match only at the very start, so this asks whether the command
    // begins with "TOP ".
    const bool Topped = std::any_of(Commands.begin(), Commands.end(),
                                    [](const std::string& Command) { return Command.rfind("TOP ", 0) == 0; });
    EXPECT_EQ(Topped, !C.Deletes);
    Client->Free();
    Client = nullptr;
  }
}

// In a mailbox larger than the requests that go out before the size
// listing's reply, those requests count on the listing and are asked again
// when it does not stand in for "LIST n"; a few summaries beside a large
// mailbox take their sizes one by one and no listing is asked at all.
TEST_F(Pop3ClientTest, SummariesOfALargeMailboxTakeTheirSizesTheCheapestWay) {
  // Tied to the client's own limit, so the mailbox stays 476 messages larger than the requests
  // sent before the listing's reply, even if that limit is changed.
  constexpr int32_t Count = static_cast<int32_t>(TNMPOP3::MaxMessagesAheadOfListing) + 476;
  struct TCase {
    const char* Name;
    bool Ahead;     // a check that knows no id: summaries asked ahead
    bool Listing;   // the server gives the LIST listing
    int32_t First;  // the summaries of messages First..Count are asked for
    int SizeListings, SingleSizes, Tops;  // commands the server saw
  };
  // With the listing refused, the TOPs already sent relied on it and are repeated together with
  // LIST n. For a whole mailbox that is the limit plus Count; for a third of it everything had
  // gone out before the refusal came, so each TOP is sent twice. First = Count - Count / 3 makes
  // Count / 3 + 1 messages, as both ends are included.
  const TCase Cases[] = {
      {"all new", true, true, 1, 1, 0, Count},
      {"all new, listing refused", true, false, 1, 1, Count, static_cast<int>(TNMPOP3::MaxMessagesAheadOfListing) + Count},
      {"a third new", false, true, Count - Count / 3, 1, 0, Count / 3 + 1},
      {"a third new, listing refused", false, false, Count - Count / 3, 1, Count / 3 + 1, 2 * (Count / 3 + 1)},
      {"two new", false, true, Count - 1, 0, 2, 2},
  };
  // Built by appending: "m" + std::to_string(N) trips a false overlap warning of the compiler.
  auto Address = [](int32_t N) {
    std::string Text = "m";
    Text += std::to_string(N);
    Text += "@example.test";
    return Text;
  };
  FakeMailbox Box;
  // The size differs from message to message by its number, and so does the address. A size taken
  // from a neighbouring line of the listing would therefore be noticed.
  for (int32_t N = 1; N <= Count; ++N)
    Box.Messages.push_back(MakeMessage("uid-" + std::to_string(N), Address(N), 100 + N));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Box.ListListing = C.Listing;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.PrefetchUniqueIds = true;
    Pop3.PrefetchSummaries = C.Ahead;
    Pop3.Connect();
    std::vector<std::string> Ids;
    ASSERT_TRUE(Pop3.FetchUniqueIds(Ids));
    std::vector<int32_t> Wanted;
    for (int32_t N = C.First; N <= Count; ++N) Wanted.push_back(N);
    std::vector<int32_t> Order;
    int Wrong = 0;
    EXPECT_EQ(ErrorOf([&] {
                Pop3.FetchSummaries(
                    Wanted,
                    [&](int32_t N, const TSummary& S) {
                      Order.push_back(N);
                      // Mismatches are counted and checked once after the batch, so that a shift
                      // by one does not print a failure for each message of a large mailbox.
                      if (S.Bytes != 100 + N || S.From != " " + Address(N)) ++Wrong;
                    },
                    true);
              }),
              "");
    EXPECT_EQ(Order, Wanted);
    EXPECT_EQ(Wrong, 0);
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
    int SizeListings = 0, SingleSizes = 0, Tops = 0;
    for (const std::string& Command : After(Server->Commands(), "USER anna")) {
      // The bare "LIST" asks for the listing and "LIST " with a number for one size, so the two
      // are told apart by the whole text and by the beginning. Each comparison adds 0 or 1.
      SizeListings += Command == "LIST";
      SingleSizes += Command.rfind("LIST ", 0) == 0;
      Tops += Command.rfind("TOP ", 0) == 0;
    }
    EXPECT_EQ(SizeListings, C.SizeListings);
    EXPECT_EQ(SingleSizes, C.SingleSizes);
    EXPECT_EQ(Tops, C.Tops);
    EXPECT_EQ(Server->Commands().back(), "QUIT");
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, SummariesAskedAheadGiveWhatTheSingleCommandsGive) {
  // A check that knows no id asks for the summaries once STAT has answered;
  // what it then wants is handed over exactly as the single commands give
  // it, the rest is read and dropped, and the conversation stays in step.
  struct TCase {
    const char* Name;
    bool Pipelining;
    std::function<std::optional<FakeReply>(const std::string&)> Override;
    bool Listed;                        // FetchUniqueIds succeeds
    std::vector<int32_t> Wanted;        // asked of FetchSummaries
    std::vector<std::string> Commands;  // after CAPA
    const char* Error;                  // of FetchSummaries
  };
  const std::vector<std::string> Ahead = {"USER anna", "PASS secret", "STAT", "UIDL", "LIST", "TOP 1 0", "LIST 1",
                                          "TOP 2 0", "LIST 2", "TOP 3 0", "LIST 3"};
  auto AheadThen = [&](std::vector<std::string> Then) {
    std::vector<std::string> Commands = Ahead;
    Commands.insert(Commands.end(), Then.begin(), Then.end());
    return Commands;
  };
  const auto Refused = [](const char* Command) { return Answering(Command, {"-ERR gone\r\n"}); };
  // Replies asked ahead come in mailbox order and can be used only while they pass. For {3, 1}
  // messages 1 and 2 are read and dropped on the way to 3, so message 1 has to be asked again with
  // TOP and LIST. When the UIDL listing is refused nothing was sent ahead, and just the wanted
  // message 1 is asked for. The "UIDL 3" in each list comes from the check at the end of the loop.
  const TCase Cases[] = {
      {"all wanted", true, nullptr, true, {1, 2, 3}, AheadThen({"UIDL 3", "QUIT"}), ""},
      {"some wanted", true, nullptr, true, {2, 3}, AheadThen({"UIDL 3", "QUIT"}), ""},
      {"none wanted", true, nullptr, true, {}, AheadThen({"UIDL 3", "QUIT"}), ""},
      {"out of order", true, nullptr, true, {3, 1}, AheadThen({"TOP 1 0", "LIST 1", "UIDL 3", "QUIT"}), ""},
      {"a dropped one refused", true, Refused("TOP 1 0"), true, {2, 3}, AheadThen({"UIDL 3", "QUIT"}), ""},
      {"a wanted one refused", true, Refused("TOP 2 0"), true, {1, 2, 3}, AheadThen({"UIDL 3", "QUIT"}), "-ERR gone"},
      {"LIST listing refused", true, Refused("LIST"), true, {1, 3}, AheadThen({"UIDL 3", "QUIT"}), ""},
      {"UIDL listing refused: nothing ahead",
       true,
       Refused("UIDL"),
       false,
       {1},
       {"USER anna", "PASS secret", "STAT", "UIDL", "LIST", "TOP 1 0", "LIST 1", "UIDL 3", "QUIT"},
       ""},
      {"no pipelining",
       false,
       nullptr,
       true,
       {1, 2, 3},
       {"USER anna", "PASS secret", "STAT", "UIDL", "LIST", "TOP 1 0", "TOP 2 0", "TOP 3 0", "UIDL 3", "QUIT"},
       ""},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Pipelining = C.Pipelining;
    Box.Override = C.Override;
    std::vector<TSummary> Expected;
    std::string ExpectedError;
    {
      // The yardstick is a plain client on a server with the same mailbox and override, using
      // single commands. It stops at the first error just as the batch must, so the expected
      // summaries and the expected error come from the same run.
      TNMPOP3& Pop3 = Start(Box);
      Pop3.Connect();
      ExpectedError = ErrorOf([&] {
        for (int32_t N : C.Wanted) {
          Pop3.FetchSummary(N);
          Expected.push_back(Pop3.Summary());
        }
      });
      Pop3.Disconnect();
      Client->Free();
      Client = nullptr;
    }
    TNMPOP3& Pop3 = Start(Box);
    Pop3.PrefetchUniqueIds = true;
    Pop3.PrefetchSummaries = true;
    Pop3.Connect();
    std::vector<std::string> Ids;
    EXPECT_EQ(Pop3.FetchUniqueIds(Ids), C.Listed) << C.Name;
    std::vector<TSummary> Got;
    std::vector<int32_t> Order;
    std::string Error = ErrorOf([&] {
      Pop3.FetchSummaries(C.Wanted, [&](int32_t N, const TSummary& S) {
        Order.push_back(N);
        Got.push_back(S);
      });
    });
    EXPECT_EQ(Error, C.Error) << C.Name;
    EXPECT_EQ(Error, ExpectedError) << C.Name;
    // The loop below indexes Order, C.Wanted and Expected by the size of Got, so differing sizes
    // have to end the test here.
    ASSERT_EQ(Got.size(), Expected.size()) << C.Name;
    for (std::size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Order[I], C.Wanted[I]) << C.Name;
      EXPECT_EQ(Got[I].From, Expected[I].From) << C.Name << " " << I;
      EXPECT_EQ(Got[I].Bytes, Expected[I].Bytes) << C.Name << " " << I;
      EXPECT_EQ(Got[I].Header, Expected[I].Header) << C.Name << " " << I;
    }
    // One more command with a known answer shows that no reply asked ahead is left unread. A
    // single leftover line would be taken for the id.
    EXPECT_EQ(Pop3.FetchUniqueId(3), "uid-3\r\n") << C.Name;
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << C.Name;
    EXPECT_EQ(After(Server->Commands(), "USER anna"), C.Commands) << C.Name;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, PasswordTypedAgainFindsTheConnectionStillThere) {
  // Dovecot drops a client at its third command refused before the logon:
  // nothing rides behind a password, so a refused one costs no more.
  for (const bool Ahead : {false, true}) {
    FakeMailbox Box = ThreeMessages();
    // The refused password is the first bad command. Had STAT and UIDL been written behind it,
    // they would be refused as the second and third, and the server would hang up before the user
    // could type again.
    Box.MaxBadCommands = 3;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.PrefetchUniqueIds = true;
    Pop3.PrefetchSummaries = Ahead;
    Pop3.Password = "wrong";
    Pop3.OnAuthenticationFailed = [&](bool& Handled) {
      Pop3.Password = "secret";
      Handled = true;
    };
    EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "") << Ahead;
    std::vector<std::string> Ids;
    EXPECT_TRUE(Pop3.FetchUniqueIds(Ids)) << Ahead;
    std::vector<int32_t> Bytes;
    EXPECT_EQ(ErrorOf([&] {
      Pop3.FetchSummaries({1, 2, 3}, [&](int32_t, const TSummary& S) { Bytes.push_back(S.Bytes); }, true);
    }), "") << Ahead;
    EXPECT_EQ(Bytes, (std::vector<int32_t>{100, 200, 300})) << Ahead;
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << Ahead;
    const std::vector<std::string> Refused = {"USER anna", "PASS wrong", "USER anna", "PASS secret", "STAT"};
    const std::vector<std::string> Commands = After(Server->Commands(), "USER anna");
    // The comparison below takes the first five commands, as many as Refused holds. With a shorter
    // log begin() + 5 would point past its end.
    ASSERT_GE(Commands.size(), Refused.size()) << Ahead;
    EXPECT_EQ(std::vector<std::string>(Commands.begin(), Commands.begin() + 5), Refused) << Ahead;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, PasswordTypedAgainGoesOutOnANewConnectionWhenTheServerGaveUp) {
  // A server that allows one refusal a connection, or drops clients that
  // keep it waiting: the connection is gone once the user has typed.
  struct TCase {
    const char* Title;
    FakeReply Refusal;
    int Connections;
  };
  // In "said goodbye" a second line arrives along with the refusal while the user is typing. It
  // answers no command, and must not be read as the reply to the next USER; the client has to see
  // that the connection is over and open another one.
  const TCase Cases[] = {
      {"closed after the refusal", {"-ERR [AUTH] Authentication failed.\r\n", FakeReply::Close}, 2},
      {"said goodbye",
       {"-ERR [AUTH] Authentication failed.\r\n-ERR Disconnected for inactivity.\r\n", FakeReply::Close},
       2},
      {"still there", {"-ERR [AUTH] Authentication failed.\r\n"}, 1},
  };
  for (const bool Pipelining : {false, true}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Title) + (Pipelining ? ", pipelining" : ""));
      FakeMailbox Box = ThreeMessages();
      Box.Pipelining = Pipelining;
      Box.Override = Answering("PASS wrong", C.Refusal);
      TNMPOP3& Pop3 = Start(Box);
      Pop3.Password = "wrong";
      Pop3.OnAuthenticationFailed = [&](bool& Handled) {
        // The server's side is done by the time the user has typed.
        Sleep(100);
        Pop3.Password = "secret";
        Handled = true;
      };
      EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "");
      EXPECT_EQ(Pop3.MessageCount(), 3);
      EXPECT_EQ(Server->Connections(), C.Connections);
      const std::vector<std::string> Commands = Server->Commands();
      // The log covers both connections, so a count of one shows that the new password was sent a
      // single time. The logon then runs on to STAT, the last command of a Connect without
      // prefetching.
      EXPECT_EQ(std::count(Commands.begin(), Commands.end(), "PASS secret"), 1);
      EXPECT_EQ(Commands.back(), "STAT");
      EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
      Client->Free();
      Client = nullptr;
    }
  }
}

TEST_F(Pop3ClientTest, LineBreakInTheCredentialsSendsNoCommandOfItsOwn) {
  struct TCase {
    const char* Name;
    std::string User, Password;
    bool Refused;  // the first attempt is refused and the handler types the credentials
  };
  // A command ends at its line break, so a name or password that holds one would reach the server
  // as two commands, the second being "DELE 1". A single line feed is refused as well, since
  // servers may accept it as a line end. The last case brings the line break in through the
  // handler, so the check has to be repeated for credentials typed after a refusal.
  const TCase Cases[] = {
      {"user name", "anna\r\nDELE 1", "secret", false},
      {"password", "anna", "secret\r\nDELE 1", false},
      {"password, line feed only", "anna", "secret\nDELE 1", false},
      {"typed after a refusal", "anna", "secret\r\nDELE 1", true},
  };
  for (const TCase& C : Cases) {
    TNMPOP3& Pop3 = Start(ThreeMessages());
    Pop3.UserID = C.Refused ? "anna" : C.User;
    Pop3.Password = C.Refused ? "wrong" : C.Password;
    Pop3.OnAuthenticationFailed = [&](bool& Handled) {
      Pop3.UserID = C.User;
      Pop3.Password = C.Password;
      Handled = true;
    };
    std::string Error = ErrorOf([&] { Pop3.Connect(); });
    // The message says what is wrong without quoting the name or the password, so neither ends up
    // in a log or a message box.
    EXPECT_EQ(Error, "POP3 user name or password holds a line break") << C.Name;
    EXPECT_FALSE(Pop3.Connected()) << C.Name;
    EXPECT_EQ(Server->Commands().back(), "QUIT") << C.Name;
    for (const std::string& Command : Server->Commands()) EXPECT_NE(Command, "DELE 1") << C.Name;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, UniqueIdIsTheThirdFieldOfTheReply) {
  struct TCase {
    const char* Reply;
    const char* Id;  // nullptr: the reply is the error
  };
  // The same rule of single blanks as for STAT: in "+OK  2 id-17" the second field is empty and
  // the third is "2", and in "+OK 2  id-17" the third is empty. A missing third field gives an
  // empty id, not an error. The status must be exactly "+OK", so "+OK." and "x+OK" are refused,
  // and the error is then the line itself.
  const TCase Cases[] = {
      {"+OK 2 id-17\r\n", "id-17\r\n"},  // no blank after it: the line end comes along
      {"+OK 2 id-17 \r\n", "id-17"},
      {"+OK 2 id-17 more\r\n", "id-17"},
      {"+OK  2 id-17\r\n", "2"},
      {"+OK 2  id-17\r\n", ""},
      {"+OK 2\r\n", ""},
      {"+OK\r\n", nullptr},  // the first field runs to the line end: not exactly +OK
      {"-ERR no such message\r\n", nullptr},
      {"+OK. 2 id\r\n", nullptr},
      {"x+OK 2 id\r\n", nullptr},
      {"+OK 2 id-17\n", "id-17\n"},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Override = Answering("UIDL 2", {C.Reply});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    if (C.Id) {
      EXPECT_EQ(Pop3.FetchUniqueId(2), C.Id) << C.Reply;
    } else {
      std::string Line(C.Reply);
      // The expected error is the reply up to its carriage return: the line end is part of an id
      // but not of an error message.
      EXPECT_EQ(ErrorOf([&] { Pop3.FetchUniqueId(2); }), Line.substr(0, Line.find('\r'))) << C.Reply;
      EXPECT_TRUE(Pop3.Connected()) << "a refusal leaves the conversation going";
    }
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, SummaryTakesTheLastFromFieldAndTheListedSize) {
  struct TCase {
    const char* Header;
    const char* List;
    const char* From;
    int32_t Bytes;
  };
  const TCase Cases[] = {
      {"From: a@x\r\nSubject: s\r\n", "+OK 1 320", " a@x", 320},
      {"From:a@x\r\n", "+OK 1 320", "a@x", 320},
      {"From: first\r\nFrom: second\r\n", "+OK 1 320", " second", 320},
      // Field names are matched without regard to case, blanks before the colon allowed.
      {"FROM: caps\r\n", "+OK 1 320", " caps", 320},
      {"from: lower\r\n", "+OK 1 320", " lower", 320},
      {"From : spaced\r\n", "+OK 1 320", " spaced", 320},
      {"Fromage: no\r\nFrom-X: no\r\n", "+OK 1 320", "", 320},
      {" From: indented\r\n", "+OK 1 320", "", 320},
      {"From: =?koi8-r?B?8NLJ18XU?= <a@x>\r\n", "+OK 1 320", " =?koi8-r?B?8NLJ18XU?= <a@x>", 320},
      // Folded lines are joined on, only their line breaks taken away.
      {"From: Anna\r\n <a@x>\r\n", "+OK 1 320", " Anna <a@x>", 320},
      {"From:\r\n\tAnna\r\n  <a@x>\r\nSubject: s\r\n", "+OK 1 320", "\tAnna  <a@x>", 320},
      {"From: =?utf-8?B?SsM=?=\r\n =?utf-8?B?tnJnIFNjaG1pZHQ=?= <j@x>\r\n", "+OK 1 320",
       " =?utf-8?B?SsM=?= =?utf-8?B?tnJnIFNjaG1pZHQ=?= <j@x>", 320},
      // A folded line belongs to the field above it, not to the From before that.
      {"From: a\r\nSubject: s\r\n more\r\n", "+OK 1 320", " a", 320},
      {"Subject: none\r\n", "+OK 1 320", "", 320},
      {"From: a\r\n", "+OK 1  320", " a", 0},  // two blanks: the third field is empty
      {"From: a\r\n", "+OK 1 320 octets", " a", 320},
      {"From: a\r\n", "-ERR 1 55", " a", 55},  // the status is not looked at
      {"From: a\r\n", "+OK 1 -5", " a", -5},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box;
    // The mailbox gives the message a size of 1, while LIST is answered by the override. A size of
    // 320 can therefore only come from the reply under test.
    Box.Messages = {{"u", C.Header, 1}};
    Box.Override = Answering("LIST 1", {std::string(C.List) + "\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    // Between the two blanks the size field is empty, which is no number, so FetchSummary raises
    // an error and there is no summary to compare.
    if (std::string(C.List) == "+OK 1  320") {
      EXPECT_NE(ErrorOf([&] { Pop3.FetchSummary(1); }), "") << C.Header;
    } else {
      Pop3.FetchSummary(1);
      EXPECT_EQ(Pop3.Summary().From, C.From) << C.Header;
      EXPECT_EQ(Pop3.Summary().Bytes, C.Bytes) << C.List;
    }
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, SummarySubjectAndMessageIdAreUnfolded) {
  FakeMailbox Box;
  // Unlike From, Subject and Message-ID are returned without the blank after the colon. Only the
  // line break of a fold is taken away: "a long", line break, tab, "subject" becomes "a long",
  // tab, "subject", and the id that stands wholly on the second line loses its leading blank.
  Box.Messages = {{"u", "subject: a long\r\n\tsubject\r\nMESSAGE-ID:\r\n <1@x>\r\nFrom: a\r\n", 1}};
  TNMPOP3& Pop3 = Start(Box);
  Pop3.Connect();
  Pop3.FetchSummary(1);
  EXPECT_EQ(Pop3.Summary().Subject, "a long\tsubject");
  EXPECT_EQ(Pop3.Summary().MessageId, "<1@x>");
  Pop3.Disconnect();
}

TEST_F(Pop3ClientTest, SummaryFailsOnRefusedTopOrAListWithoutSize) {
  struct TCase {
    const char* Command;
    const char* Reply;
    const char* Error;  // nullptr: any
  };
  // The status of a LIST reply is not looked at, only its third field. "-ERR no such message"
  // fails because "such" is no number, and 99999999999 because it does not fit an int32_t. These
  // errors quote the reply within a longer text, whereas a refused TOP is passed on as it is.
  const TCase Cases[] = {
      {"TOP 1 0", "-ERR no such message", "-ERR no such message"},
      {"LIST 1", "+OK 1 big", nullptr},
      {"LIST 1", "-ERR no such message", nullptr},
      {"LIST 1", "+OK 1 99999999999", nullptr},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Override = Answering(C.Command, {std::string(C.Reply) + "\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    std::string Error = ErrorOf([&] { Pop3.FetchSummary(1); });
    if (C.Error) {
      EXPECT_EQ(Error, C.Error);
    } else {
      EXPECT_NE(Error.find(C.Reply), std::string::npos) << Error;
    }
    // Called without ErrorOf, so an error would fail the test: after a failed summary the
    // conversation has to be in step for QUIT to be answered.
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

// TOP is optional: a server that has not shown that it has TOP gives its
// summaries without header; one that has, in its capabilities or by an
// answer in this conversation, fails the message whose TOP it refuses.
TEST_F(Pop3ClientTest, SummaryWithoutTopHasNoHeaderUnlessTheServerShowedTop) {
  struct TCase {
    const char* Name;
    bool Capa, Pipelining, Top;
    const char* Refused;            // a TOP refused besides
    std::vector<std::string> From;  // of the summaries handed over
    const char* Error;              // of FetchSummaries
  };
  // Without capabilities the first TOP decides. Refused, it means that the server has no such
  // command, and the summaries go on with sizes only. Once message 1 has been answered, the
  // refusal for message 2 concerns that message, so the batch stops with one summary handed over.
  // A server that lists TOP fails at its first refusal.
  const TCase Cases[] = {
      {"capabilities without TOP", true, true, false, nullptr, {"", "", ""}, ""},
      {"capabilities without TOP, one by one", true, false, false, nullptr, {"", "", ""}, ""},
      {"no capabilities, no TOP", false, false, false, nullptr, {"", "", ""}, ""},
      {"no capabilities, TOP answered, then refused",
       false,
       false,
       true,
       "TOP 2 0",
       {" one@example.test"},
       "-ERR gone"},
      {"TOP listed, then refused", true, true, true, "TOP 1 0", {}, "-ERR gone"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    FakeMailbox Box = ThreeMessages();
    Box.Capa = C.Capa;
    Box.Pipelining = C.Pipelining;
    Box.Top = C.Top;
    if (C.Refused) Box.Override = Answering(C.Refused, {"-ERR gone\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    std::vector<std::string> From;
    std::vector<int32_t> Bytes;
    EXPECT_EQ(ErrorOf([&] {
                Pop3.FetchSummaries({1, 2, 3}, [&](int32_t, const TSummary& S) {
                  From.push_back(S.From);
                  Bytes.push_back(S.Bytes);
                });
              }),
              C.Error);
    EXPECT_EQ(From, C.From);
    // The single command after the batch has to follow what the batch learned: no header, no
    // error, and still the listed size.
    if (!C.Top) {
      EXPECT_EQ(Bytes, (std::vector<int32_t>{100, 200, 300}));
      EXPECT_EQ(ErrorOf([&] { Pop3.FetchSummary(2); }), "");
      EXPECT_EQ(Pop3.Summary().Header, "");
      EXPECT_EQ(Pop3.Summary().Bytes, 200);
    }
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, DotStuffedHeaderLinesAreUnstuffed) {
  FakeMailbox Box;
  // On the wire a line that begins with a dot gets a second one in front (RFC 1939). Taking away
  // none would leave two dots in Header; taking away both would turn the line into another From
  // field. The last From wins in any case, so the comparison of Header is the stricter check.
  Box.Messages = {{"u", "X-Dots: a\r\n.From: not a sender\r\nFrom: real\r\n", 1}};
  TNMPOP3& Pop3 = Start(Box);
  Pop3.Connect();
  Pop3.FetchSummary(1);
  EXPECT_EQ(Pop3.Summary().From, " real");
  EXPECT_EQ(Pop3.Summary().Header, "X-Dots: a\r\n.From: not a sender\r\nFrom: real\r\n");
  Pop3.Disconnect();
}

TEST_F(Pop3ClientTest, QuitRefusedIsAnErrorButTheConnectionCloses) {
  FakeMailbox Box = ThreeMessages();
  // The server refuses and hangs up in one go. The refusal must be reported, not the closed
  // connection, and the client must count as disconnected although QUIT failed.
  Box.Override = Answering("QUIT", {"-ERR cannot update\r\n", FakeReply::Close});
  TNMPOP3& Pop3 = Start(Box);
  Pop3.Connect();
  EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "-ERR cannot update");
  EXPECT_FALSE(Pop3.Connected());
  EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << "nothing is sent without a connection";
}

TEST_F(Pop3ClientTest, BrokenConversationsFailAndClose) {
  // 70 KiB in one line is over the 64 KiB a line may have. The header below keeps to short lines
  // of 1012 bytes but adds up to more than 1100 KiB, so there it is the limit of 1 MiB on the
  // whole block that takes effect.
  const std::string LongLine = "+OK 1 " + std::string(70 * 1024, 'x') + "\r\n";
  std::string HugeHeader = "+OK\r\n";
  while (HugeHeader.size() < 1100 * 1024) HugeHeader += "X-Filler: " + std::string(1000, 'y') + "\r\n";
  HugeHeader += ".\r\n";
  struct TCase {
    const char* Name;
    const char* Command;
    FakeReply Reply;
    const char* Error;
  };
  const TCase Cases[] = {
      {"silent server", "UIDL 1", {"", FakeReply::Stall}, "POP3 Timeout"},
      {"half a reply, then silence", "UIDL 1", {"+OK 1 ab", FakeReply::Stall}, "POP3 Timeout"},
      {"closed in the middle of a reply",
       "TOP 1 0",
       {"+OK\r\nFrom: a\r\n", FakeReply::Close},
       "POP3 connection closed by the server"},
      {"closed instead of a reply", "UIDL 1", {"", FakeReply::Close}, "POP3 connection closed by the server"},
      {"reply line over 64 KiB", "UIDL 1", {LongLine}, "POP3 reply line too long"},
      {"header block over 1 MiB", "TOP 1 0", {HugeHeader}, "POP3 header block too long"},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Override = Answering(C.Command, C.Reply);
    TNMPOP3& Pop3 = Start(Box, 400);
    Pop3.Connect();
    // From this line on the name hides the fixture's Start, so the next case's Start call has to
    // stay above it. The limit of 5000 ms is far more than the 400 ms time-out, to leave room for
    // a busy machine.
    DWORD Start = GetTickCount();
    std::string Error = ErrorOf([&] {
      if (std::string(C.Command) == "TOP 1 0")
        Pop3.FetchSummary(1);
      else
        Pop3.FetchUniqueId(1);
    });
    EXPECT_EQ(Error, C.Error) << C.Name;
    EXPECT_LT(GetTickCount() - Start, 5000u) << C.Name;
    // After any of these failures the client cannot know where the next reply would begin, so it
    // gives the connection up. A plain refusal, by contrast, leaves it open. Disconnect then finds
    // nothing to close and sends nothing.
    EXPECT_FALSE(Pop3.Connected()) << C.Name;
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << C.Name;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, ListingOfTheShortestLinesIsBoundedByWhatItsLinesTakeInMemory) {
  // Within 64 MiB of text, but tens of millions of lines: kept as they
  // come, their strings alone would outgrow a 32-bit program.
  FakeMailbox Box = ThreeMessages();
  std::string Listing = "+OK\r\n";
  // Reserving the full size spares the string its repeated growth. At three bytes a line the loop
  // makes about 22 million lines. It stops at most six bytes short of 64 MiB at the latest, so
  // with the final dot line the text still stays below the limit and only the count of lines can
  // be at fault.
  Listing.reserve(64 * 1024 * 1024);
  while (Listing.size() < 64 * 1024 * 1024 - 8) Listing += "1\r\n";
  Listing += ".\r\n";
  Box.Override = Answering("UIDL", {std::move(Listing)});
  // Box is moved because it carries the listing of almost 64 MiB. The time-out is long, so that
  // building and sending that much text does not end in a time-out before the limit is reached.
  TNMPOP3& Pop3 = Start(std::move(Box), 30000);
  Pop3.Connect();
  std::vector<std::string> Ids;
  // This raises an error rather than returning false as for a refused listing: the rest of the
  // reply is not read, so the conversation cannot go on and the connection is closed.
  EXPECT_EQ(ErrorOf([&] { Pop3.FetchUniqueIds(Ids); }), "POP3 listing too long");
  EXPECT_TRUE(Ids.empty());
  EXPECT_FALSE(Pop3.Connected());
}

TEST_F(Pop3ClientTest, SilenceDuringLogonTimesOut) {
  FakeMailbox Box = ThreeMessages();
  Box.Override = Answering("CAPA", {"", FakeReply::Stall});
  TNMPOP3& Pop3 = Start(Box, 300);
  EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "POP3 Timeout");
  EXPECT_FALSE(Pop3.Connected());
  // The server notices the closed connection on its own time, a little after Connect has failed,
  // so it is asked up to 50 times, 20 ms apart, for about a second in all.
  for (int I = 0; I < 50 && !Server->LastConnectionClosed(); ++I) Sleep(20);
  EXPECT_TRUE(Server->LastConnectionClosed());
}

TEST_F(Pop3ClientTest, NamesAreLookedUpAndFailuresSaySo) {
  TNMPOP3& Pop3 = Start(ThreeMessages());
  Pop3.Host = "localhost";
  Pop3.Connect();
  EXPECT_EQ(Pop3.MessageCount(), 3);
  Pop3.Disconnect();

  // Names under "invalid" are reserved and never resolve, so the failure does not depend on the
  // network the test runs in.
  Pop3.Host = "no-such-host.invalid";
  std::string Error = ErrorOf([&] { Pop3.Connect(); });
  EXPECT_NE(Error.find("no-such-host.invalid"), std::string::npos) << Error;
  EXPECT_FALSE(Pop3.Connected());

  // No name is no server, not this machine.
  Pop3.Host = "";
  // The count is taken before the attempt, so that an unchanged count shows the empty name was
  // refused without a connection. The resolver could take an empty name for the local machine,
  // where the test server is listening.
  int Before = Server->Connections();
  EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), "POP3 server name is empty");
  EXPECT_FALSE(Pop3.Connected());
  EXPECT_EQ(Server->Connections(), Before);
  Pop3.Disconnect();

  // Nothing listens on the port any more.
  int Port = Server->Port();
  Server.reset();
  Pop3.Host = "127.0.0.1";
  Pop3.Port = Port;
  Error = ErrorOf([&] { Pop3.Connect(); });
  EXPECT_NE(Error.find("cannot connect"), std::string::npos) << Error;
}

TEST_F(Pop3ClientTest, ListingGivesTheIdsOfTheSingleCommand) {
  FakeMailbox Box;
  // These ids are the ones on which two ways of cutting a line could differ. "with blank" ends at
  // its blank in the single reply, so the listing has to cut it there too; a tab does not end an
  // id, an empty id stays in the listing, and a closing dot is not the end mark.
  for (const char* Uid : {"plain", "with blank", "", "UPPER", "tab\there", "dot."})
    Box.Messages.push_back(MakeMessage(Uid, "x", 10));
  TNMPOP3& Pop3 = Start(Box);
  Pop3.Connect();
  std::vector<std::string> Ids;
  ASSERT_TRUE(Pop3.FetchUniqueIds(Ids)) << Server->Commands().back();
  ASSERT_EQ(Ids.size(), Box.Messages.size());
  // Message numbers begin at 1 and the vector at 0, hence N - 1.
  for (int32_t N = 1; N <= Pop3.MessageCount(); ++N) EXPECT_EQ(Ids[N - 1], Pop3.FetchUniqueId(N)) << N;
  Pop3.Disconnect();
}

TEST_F(Pop3ClientTest, ListingAskedWithStatCostsNoRoundTripOfItsOwn) {
  struct TCase {
    const char* Name;
    bool Pipelining;
    std::function<std::optional<FakeReply>(const std::string&)> Override;
    bool Listed;  // FetchUniqueIds succeeds
  };
  const TCase Cases[] = {
      {"pipelining", true, nullptr, true},
      {"no pipelining", false, nullptr, true},
      {"listing refused", true, Answering("UIDL", {"-ERR no listing\r\n"}), false},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Pipelining = C.Pipelining;
    Box.Override = C.Override;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.PrefetchUniqueIds = true;
    Pop3.Connect();
    int64_t Trips = Pop3.RoundTrips();
    std::vector<std::string> Ids;
    EXPECT_EQ(Pop3.FetchUniqueIds(Ids), C.Listed) << C.Name;
    // The trips are counted from after Connect. With pipelining UIDL went out together with STAT,
    // so fetching the listing adds none, and that holds for a refused listing too. Without
    // pipelining UIDL is sent only now and costs its one trip.
    EXPECT_EQ(Pop3.RoundTrips() - Trips, C.Pipelining ? 0 : 1) << C.Name;
    if (C.Listed) {
      EXPECT_EQ(Ids, (std::vector<std::string>{"uid-1\r\n", "uid-2\r\n", "uid-3\r\n"})) << C.Name;
    }
    EXPECT_EQ(Pop3.FetchUniqueId(3), "uid-3\r\n") << C.Name;
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, ListingAskedWithStatIsSkippedWhenNotFetched) {
  // Refused STAT, then a single command, then QUIT alone: each finds the
  // conversation in step after the unread listing.
  for (const char* Then : {"fail", "single", "quit"}) {
    FakeMailbox Box = ThreeMessages();
    if (std::string(Then) == "fail") Box.Override = Answering("STAT", {"-ERR [IN-USE] locked\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.PrefetchUniqueIds = true;
    // In all three cases the reply to UIDL is on its way behind the one to STAT and nobody fetches
    // it. The next command has to read past it first, even when Connect itself fails and only QUIT
    // is left.
    std::string Error = ErrorOf([&] { Pop3.Connect(); });
    if (std::string(Then) == "fail") {
      EXPECT_EQ(Error, "-ERR [IN-USE] locked");
    } else if (std::string(Then) == "single") {
      Pop3.FetchSummary(2);
      EXPECT_EQ(Pop3.Summary().Bytes, 200);
      EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
    } else {
      EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
    }
    EXPECT_EQ(Server->Commands().back(), "QUIT") << Then;
    EXPECT_FALSE(Pop3.Connected()) << Then;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, ListingThatCannotStandInForTheSingleCommandIsRefused) {
  struct TCase {
    const char* Name;
    FakeReply Reply;
  };
  // The listing stands in for the single command only when its lines are numbered 1, 2, 3 without
  // gap or surplus, as STAT counted them. The last case has perfect lines, but its status is not
  // exactly "+OK". The client returns false, not an error, and has to read the listing to its end
  // so that the next UIDL gets its own reply.
  const TCase Cases[] = {
      {"refused", {"-ERR no listing\r\n"}},
      {"a message missing", {"+OK\r\n1 a\r\n3 c\r\n.\r\n"}},
      {"out of order", {"+OK\r\n2 b\r\n1 a\r\n3 c\r\n.\r\n"}},
      {"one too many", {"+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n"}},
      {"not exactly +OK", {"+OK.\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n"}},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box = ThreeMessages();
    Box.Override = Answering("UIDL", C.Reply);
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    std::vector<std::string> Ids;
    EXPECT_FALSE(Pop3.FetchUniqueIds(Ids)) << C.Name;
    EXPECT_TRUE(Ids.empty()) << C.Name;
    // The conversation is still in step.
    EXPECT_EQ(Pop3.FetchUniqueId(2), "uid-2\r\n") << C.Name;
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, BatchedSummariesMatchTheSingleOnesInFewRoundTrips) {
  struct TCase {
    const char* Name;
    bool Capa, Pipelining, ListListing;
    int64_t MaxRoundTrips;  // for the summaries of 600 messages
  };
  // The first trip is the size listing. Without pipelining each TOP costs one, 600 in all, and
  // twice that when each size needs its own LIST n. With pipelining the 600 messages share three,
  // and a refused listing must not cost more.
  const TCase Cases[] = {
      {"pipelining, LIST listing", true, true, true, 1 + 3},
      {"pipelining, LIST refused", true, true, false, 1 + 3},
      {"no pipelining, LIST listing", true, false, true, 1 + 600},
      {"no CAPA, LIST refused", false, false, false, 1 + 1200},
  };
  FakeMailbox Box;
  for (int N = 1; N <= 600; ++N) Box.Messages.push_back(MakeMessage(Numbered("u", N), Numbered("s", N), N));
  std::vector<int32_t> Numbers;
  for (int32_t N = 1; N <= 600; ++N) Numbers.push_back(N);

  std::vector<TSummary> Expected;
  {
    // The expected summaries are fetched once with single commands and then compared with each
    // case, so the batch is measured against the single form and not against numbers written down
    // here.
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    for (int32_t N : Numbers) {
      Pop3.FetchSummary(N);
      Expected.push_back(Pop3.Summary());
    }
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
  for (const TCase& C : Cases) {
    Box.Capa = C.Capa;
    Box.Pipelining = C.Pipelining;
    Box.ListListing = C.ListListing;
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    EXPECT_EQ(Pop3.Pipelining(), C.Pipelining) << C.Name;
    int64_t Before = Pop3.RoundTrips();
    std::vector<TSummary> Got;
    std::vector<int32_t> Order;
    Pop3.FetchSummaries(Numbers, [&](int32_t N, const TSummary& S) {
      Order.push_back(N);
      Got.push_back(S);
    });
    EXPECT_EQ(Order, Numbers) << C.Name;
    ASSERT_EQ(Got.size(), Expected.size()) << C.Name;
    for (std::size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].From, Expected[I].From) << C.Name << " " << I;
      EXPECT_EQ(Got[I].Bytes, Expected[I].Bytes) << C.Name << " " << I;
      EXPECT_EQ(Got[I].Header, Expected[I].Header) << C.Name << " " << I;
    }
    EXPECT_LE(Pop3.RoundTrips() - Before, C.MaxRoundTrips) << C.Name;
    Pop3.Disconnect();
    EXPECT_EQ(Server->Commands().back(), "QUIT");
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, BatchFailureKeepsTheSummariesBeforeItAndTheConversationInStep) {
  struct TCase {
    const char* Name;
    bool Pipelining, ListListing;
    const char* Command;
    const char* Reply;
  };
  // Message 5 is the third of the four asked for, so 2 and 4 have been handed over when it fails.
  // With pipelining the requests for 7 may be out already, and their replies have to be read and
  // dropped before the error is raised.
  const TCase Cases[] = {
      {"pipelined TOP refused", true, true, "TOP 5 0", "-ERR gone"},
      {"one by one TOP refused", false, false, "TOP 5 0", "-ERR gone"},
      {"pipelined LIST without a size", true, false, "LIST 5", "+OK 5 many"},
      {"one by one LIST without a size", false, false, "LIST 5", "+OK 5 many"},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box;
    for (int N = 1; N <= 8; ++N) Box.Messages.push_back(MakeMessage(Numbered("u", N), "s", N));
    Box.Pipelining = C.Pipelining;
    Box.ListListing = C.ListListing;
    Box.Override = Answering(C.Command, {std::string(C.Reply) + "\r\n"});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    std::vector<int32_t> Seen;
    std::string Error = ErrorOf([&] {
      Pop3.FetchSummaries({2, 4, 5, 7}, [&](int32_t N, const TSummary&) { Seen.push_back(N); });
    });
    EXPECT_NE(Error.find(C.Reply), std::string::npos) << C.Name << ": " << Error;
    EXPECT_EQ(Seen, (std::vector<int32_t>{2, 4})) << C.Name;
    ASSERT_TRUE(Pop3.Connected()) << C.Name;
    // The answer "u3" belongs to a command sent after the failure. Had a reply for message 7 been
    // left unread, it would come back here instead.
    EXPECT_EQ(Pop3.FetchUniqueId(3), "u3\r\n") << C.Name;
    Pop3.Disconnect();
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, BatchFailureIsTheRefusalAlsoWhenTheServerHangsUpAfterIt) {
  struct TCase {
    const char* Name;
    bool Pipelining, ListListing;
  };
  const TCase Cases[] = {
      {"pipelined, LIST listing", true, true},
      {"pipelined, LIST one by one", true, false},
      {"one by one, LIST listing", false, true},
      {"one by one", false, false},
  };
  for (const TCase& C : Cases) {
    FakeMailbox Box;
    for (int N = 1; N <= 8; ++N) Box.Messages.push_back(MakeMessage(Numbered("u", N), "s", N));
    Box.Pipelining = C.Pipelining;
    Box.ListListing = C.ListListing;
    // The server closes right after the refusal, so the replies to requests written behind it
    // never come. Reading on to get back in step then fails too, and that second failure must not
    // replace "-ERR gone" as the error reported.
    Box.Override = Answering("TOP 5 0", {"-ERR gone\r\n", FakeReply::Close});
    TNMPOP3& Pop3 = Start(Box);
    Pop3.Connect();
    std::vector<int32_t> Seen;
    std::string Error = ErrorOf([&] {
      Pop3.FetchSummaries({2, 4, 5, 7}, [&](int32_t N, const TSummary&) { Seen.push_back(N); });
    });
    EXPECT_EQ(Error, "-ERR gone") << C.Name;
    EXPECT_EQ(Seen, (std::vector<int32_t>{2, 4})) << C.Name;
    // Whether this raises an error is left open: the connection may or may not be known to be gone
    // by now. What counts is that the client is disconnected afterwards.
    ErrorOf([&] { Pop3.Disconnect(); });
    EXPECT_FALSE(Pop3.Connected()) << C.Name;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, PipelineKeepsFlowingToAServerThatReadsSlowlyAndStopsReadingWhileItSends) {
  // Far more requests than any socket buffer holds, replies much larger
  // than the requests, and a server with small buffers that reads little at
  // a time: a client that wrote ahead without bound would wait in its send
  // while the server waits in its own, until the time-out.
  constexpr int Count = 12000;
  FakeMailbox Box;
  const std::string Filler = "X-Filler: " + std::string(100, 'f') + "\r\n";
  for (int N = 1; N <= Count; ++N) {
    FakeMessage M = MakeMessage(Numbered("u", N), Numbered("s", N), N);
    M.Header += Filler;
    Box.Messages.push_back(std::move(M));
  }
  // The 12,000 TOP commands come to well over 100 KB against buffers of 8192 bytes, read 512 bytes
  // at a time, and each reply has more than 112 bytes of header. Requests and replies thus both
  // exceed what the connection can hold, and the client must keep reading while it still has
  // requests to send.
  Box.SocketBuffer = 8192;
  Box.ReadChunk = 512;
  Box.ReadPause = 1;
  struct TCase {
    const char* Name;
    bool ListListing;
  };
  for (const TCase& C : {TCase{"LIST listing", true}, TCase{"LIST n", false}}) {
    Box.ListListing = C.ListListing;
    TNMPOP3& Pop3 = Start(Box, 4000);
    Pop3.Connect();
    ASSERT_TRUE(Pop3.Pipelining());
    std::vector<int32_t> Numbers;
    for (int32_t N = 1; N <= Count; ++N) Numbers.push_back(N);
    int32_t Expected = 1;
    std::string Error = ErrorOf([&] {
      Pop3.FetchSummaries(Numbers, [&](int32_t N, const TSummary& S) {
        // An ASSERT in a lambda leaves only the lambda, not the test. Expected then stays where it
        // is, the following messages fail as well, and the comparison with Count + 1 after the
        // batch shows how far it got.
        ASSERT_EQ(N, Expected) << C.Name;
        ASSERT_EQ(S.Bytes, N) << C.Name;
        ASSERT_EQ(S.From, " " + Numbered("s", N)) << C.Name;
        ++Expected;
      });
    });
    EXPECT_EQ(Error, "") << C.Name;
    EXPECT_EQ(Expected, Count + 1) << C.Name;
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << C.Name;
    EXPECT_EQ(Server->Commands().back(), "QUIT") << C.Name;
    Client->Free();
    Client = nullptr;
  }
}

TEST_F(Pop3ClientTest, ApplicationClosingEndsAWaitSilently) {
  TApplication App;
  FakeMailbox Box = ThreeMessages();
  Box.Override = Answering("UIDL 1", {"", FakeReply::Stall});
  // A time-out of 0 sets no limit on the wait, so the stalled reply cannot end it. Only the
  // closing application can.
  TNMPOP3& Pop3 = Start(Box, 0);
  Pop3.Connect();
  // A window message handled during the wait closes the program.
  UINT_PTR Timer = SetTimer(nullptr, 0, 100, TerminateApplication);
  DWORD Start = GetTickCount();
  bool Aborted = false;
  try {
    Pop3.FetchUniqueId(1);
  } catch (const EAbort&) {
    // EAbort is the exception that the application does not show to the user, so a program that is
    // closing ends the wait without a message. Catching it by its own type keeps it apart from a
    // reported failure such as a time-out.
    Aborted = true;
  }
  // A timer repeats until it is killed. Left alone, it would call Terminate again in whatever
  // handles messages next, after App is gone.
  KillTimer(nullptr, Timer);
  EXPECT_TRUE(Aborted);
  EXPECT_LT(GetTickCount() - Start, 5000u);
  EXPECT_FALSE(Pop3.Connected());
  EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
}

}  // namespace

namespace {

TEST_F(Pop3ClientTest, AnAccountThatMustBeEncryptedNeverLogsOnInTheClear) {
  // What the decision event is told, and what a server without encryption
  // (or a man in the middle that took it away) then gets.
  struct TCase {
    const char* Title;
    bool Capa;
    const char* Stls;  // nullptr: STLS is not listed; else the answer to it
    bool Required;
    bool Offered;
    const char* Error;  // nullptr: logged on in the clear
  };
  // The event decides only where the server does not offer STLS: with Required left false the
  // logon goes on in the clear, with Required set it fails. Once STLS was offered a refusal ends
  // the check even though Required is false, so there is no falling back. An escape and a carriage
  // return within the refusal each become a question mark.
  const TCase Cases[] = {
      {"no STLS, not marked", true, nullptr, false, false, nullptr},
      {"CAPA refused, not marked", false, nullptr, false, false, nullptr},
      {"no STLS, marked", true, nullptr, true, false,
       "The server 127.0.0.1 no longer offers encryption (STLS is missing from its capabilities)"},
      {"CAPA refused, marked", false, nullptr, true, false,
       "The server 127.0.0.1 no longer offers encryption (CAPA refused: -ERR unknown command)"},
      {"STLS refused", true, "-ERR [SYS/TEMP] not now", false, true,
       "The server 127.0.0.1 no longer offers encryption (STLS refused: -ERR [SYS/TEMP] not now)"},
      // The refusal is the server's text: it must not rewrite the log's lines.
      {"STLS refused with control characters", true, "-ERR not\x1b[2J\rnow", false, true,
       "The server 127.0.0.1 no longer offers encryption (STLS refused: -ERR not?[2J?now)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    FakeMailbox Box = ThreeMessages();
    Box.Capa = C.Capa;
    const char* Stls = C.Stls;
    // Without an STLS answer every command is left to the server, whose own capabilities do not
    // name STLS. Otherwise both the capability list and the reply to STLS are supplied, so that
    // the client has a reason to send the command.
    Box.Override = [Stls](const std::string& Command) -> std::optional<FakeReply> {
      if (!Stls) return std::nullopt;
      if (Command == "CAPA") return FakeReply{"+OK\r\nUSER\r\nSTLS\r\n.\r\n"};
      if (Command == "STLS") return FakeReply{std::string(Stls) + "\r\n"};
      return std::nullopt;
    };
    TNMPOP3& Pop3 = Start(Box);
    std::vector<bool> Told;
    Pop3.OnEncryptionDecision = [&](bool Offered, bool& Required) {
      EXPECT_FALSE(Required);
      Told.push_back(Offered);
      Required = C.Required;
    };
    std::string Error = ErrorOf([&] { Pop3.Connect(); });
    // One entry means that the decision was asked for once in each Connect, with the offer as the
    // server made it.
    EXPECT_EQ(Told, std::vector<bool>{C.Offered});
    if (C.Error) {
      // Position 0 means the error begins with the expected text; more may follow it. The loop
      // below then makes sure that neither the name nor the password was sent, since a check of
      // the error alone would not show that.
      EXPECT_EQ(Error.find(C.Error), 0u) << Error;
      EXPECT_FALSE(Pop3.Connected());
      for (const std::string& Command : Server->Commands()) {
        EXPECT_NE(Command.substr(0, 4), "USER");
        EXPECT_NE(Command.substr(0, 4), "PASS");
      }
      EXPECT_EQ(Server->Commands().back(), "QUIT") << "the refusal still says goodbye";
    } else {
      EXPECT_EQ(Error, "");
      EXPECT_EQ(Pop3.MessageCount(), 3);
      Pop3.Disconnect();
    }
    Client->Free();
    Client = nullptr;
  }
}

}  // namespace
