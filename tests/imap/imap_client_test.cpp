// The IMAP client against the scripted server: the read-only conversation,
// logon with quoting and literals, the refusals and broken connections that
// must end a conversation cleanly, bounded input, and idling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeImapServer.h"
#include "PushSupport.h"
#include "imap/Imap.h"
#include "pop3/TlsError.h"

using testsupport::FakeImapBox;
using testsupport::FakeImapMessage;
using testsupport::FakeImapReply;
using testsupport::FakeImapServer;

namespace {

// The UIDs leave a gap at 13, so a UID cannot pass for a position in the mailbox: message 3 has
// UID 14. Only UID 12 is already seen, and the sender of UID 14 is an encoded word that the client
// must hand over undecoded.
FakeImapBox ThreeMessages() {
  FakeImapBox Box;
  Box.Messages = {{11, false, "one@example.test", 100},
                  {12, true, "two@example.test", 200},
                  {14, false, "=?utf-8?q?Dr=C3=BC?= <three@example.test>", 300}};
  return Box;
}

// Needs a server that is already up, since the port comes from it. Tests that want other
// credentials or another time-out overwrite the fields after this call and before Connect.
void Configure(TImapClient& Client, const FakeImapServer& Server) {
  Client.Host = "127.0.0.1";
  Client.Port = Server.Port();
  Client.UserID = "anna";
  Client.Password = "secret";
  Client.TimeOut = 5000;
}

// Commands stand in the server's log without their tags, so Prefix is held against the command
// word itself. Text further inside a command, such as in a literal, does not match.
bool Sent(const std::vector<std::string>& Commands, const std::string& Prefix) {
  return std::any_of(Commands.begin(), Commands.end(),
                     [&](const std::string& C) { return C.compare(0, Prefix.size(), Prefix) == 0; });
}

// Answers the command that begins with Prefix with Text.
std::function<std::optional<FakeImapReply>(const std::string&, const std::string&)> Answering(
    const std::string& Prefix, const std::string& Text, FakeImapReply::TAfter After = FakeImapReply::Continue) {
  // Captures by value: the server calls this long after the arguments of Answering are gone.
  return [=](const std::string& Tag, const std::string& Command) -> std::optional<FakeImapReply> {
    if (Command.compare(0, Prefix.size(), Prefix) != 0) return std::nullopt;
    std::string Reply = Text;
    // Replaces every TAG in the text, so a scripted reply must not use those letters for anything
    // else. The loop ends because a tag such as a2 does not itself contain TAG.
    for (std::size_t At; (At = Reply.find("TAG")) != std::string::npos;) Reply.replace(At, 3, Tag);
    return FakeImapReply{Reply, After};
  };
}

}  // namespace

// The proof that nothing changes is the command log at the end: EXAMINE opens the mailbox
// read-only, and BODY.PEEK fetches header fields without setting \Seen.
TEST(ImapClientTest, ReadsTheInboxWithoutChangingIt) {
  FakeImapServer Server(ThreeMessages());
  TImapClient Client;
  Configure(Client, Server);
  Client.Connect();
  Client.ExamineInbox();
  EXPECT_EQ(Client.UidValidity(), 7u);
  EXPECT_EQ(Client.Exists(), 3u);
  std::vector<TImapClient::TMessage> Messages;
  Client.FetchFlags(Messages);
  ASSERT_EQ(Messages.size(), 3u);
  EXPECT_EQ(Messages[0].Uid, 11u);
  EXPECT_FALSE(Messages[0].Seen);
  EXPECT_TRUE(Messages[1].Seen);
  std::vector<TImapClient::TSummary> Summaries;
  // Asked out of order, they come back in the order asked.
  Client.FetchSummaries({14, 11}, [&](const TImapClient::TSummary& S) { Summaries.push_back(S); });
  ASSERT_EQ(Summaries.size(), 2u);
  EXPECT_EQ(Summaries[0].Uid, 14u);
  // The space behind the colon of the From field is kept, so the senders expected in these tests
  // begin with a blank.
  EXPECT_EQ(Summaries[0].From, " =?utf-8?q?Dr=C3=BC?= <three@example.test>");
  EXPECT_EQ(Summaries[0].Bytes, 300);
  EXPECT_EQ(Summaries[1].From, " one@example.test");
  Client.Disconnect();
  EXPECT_FALSE(Client.Connected());

  // Compares the whole log, so one command too many fails as well. The UIDs asked for as 14, 11 go
  // out as the ascending set 11,14; the order of the caller is restored on the way back. The
  // <0.16384> asks for the first 16384 bytes of the header fields at the most.
  const std::vector<std::string> Expected = {
      "<connect>",
      "CAPABILITY",
      "LOGIN \"anna\" \"secret\"",
      "EXAMINE INBOX",
      "UID FETCH 1:* (FLAGS)",
      "UID FETCH 11,14 (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID DATE FROM)]<0.16384> RFC822.SIZE)",
      "LOGOUT"};
  EXPECT_EQ(Server.Commands(), Expected);
}

// Unfolding takes out only the line break. The blank or tab that begins the next line stays, so
// the result holds a space between the two encoded words and a tab before the address.
TEST(ImapClientTest, SummaryFromIsUnfolded) {
  FakeImapBox Box;
  Box.Messages = {{11, false, "=?utf-8?B?SsM=?=\r\n =?utf-8?B?tnJn?=\r\n\t<j@example.test>", 100}};
  FakeImapServer Server(Box);
  TImapClient Client;
  Configure(Client, Server);
  Client.Connect();
  Client.ExamineInbox();
  std::vector<TImapClient::TSummary> Summaries;
  Client.FetchSummaries({11}, [&](const TImapClient::TSummary& S) { Summaries.push_back(S); });
  ASSERT_EQ(Summaries.size(), 1u);
  EXPECT_EQ(Summaries[0].From, " =?utf-8?B?SsM=?= =?utf-8?B?tnJn?=\t<j@example.test>");
  Client.Disconnect();
}

TEST(ImapClientTest, CredentialsAreQuotedOrSentAsLiterals) {
  struct TCase {
    std::string User, Password, Sent;
  };
  // The form is chosen for each argument by itself. Printable ASCII goes out quoted, with a
  // backslash before a quote or a backslash; a byte above 127 or a line break calls for a literal.
  // The number in braces counts bytes: "line", CR LF and "break" make 4 + 2 + 5 = 11.
  const TCase Cases[] = {
      {"anna", "sec\"ret\\", "LOGIN \"anna\" \"sec\\\"ret\\\\\""},
      {"anna", "caf\xE9", "LOGIN \"anna\" {4}\r\ncaf\xE9"},
      {"an\xE9", "line\r\nbreak", "LOGIN {3}\r\nan\xE9 {11}\r\nline\r\nbreak"},
      // A line break must not end the command and start one of its own.
      {"anna", "x\r\na2 DELETE INBOX", "LOGIN \"anna\" {18}\r\nx\r\na2 DELETE INBOX"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sent);
    FakeImapBox Box;
    // The server expects the very bytes the client is given, so the logon succeeds only if quoting
    // or literal brings them across unchanged.
    Box.User = C.User;
    Box.Password = C.Password;
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    Client.UserID = C.User;
    Client.Password = C.Password;
    ASSERT_NO_THROW(Client.Connect());
    Client.Disconnect();
    std::vector<std::string> Commands = Server.Commands();
    ASSERT_GE(Commands.size(), 3u);
    // Entry 0 is the connect and entry 1 CAPABILITY, which makes the logon entry 2. The size is
    // asserted first because the index is not checked.
    EXPECT_EQ(Commands[2], C.Sent);
    EXPECT_FALSE(Sent(Commands, "DELETE"));
  }
}

TEST(ImapClientTest, LogonAsTheServerAllowsIt) {
  {
    // LOGINDISABLED in the clear: no credentials by any mechanism, and
    // nobody is asked for a password that could not be used.
    struct TCase {
      const char* Capabilities;
      const char* Password;
    };
    // AUTH=PLAIN is listed in two cases to show that it opens no way round LOGINDISABLED. The
    // empty password shows that the refusal comes before the question for a missing one.
    const TCase Cases[] = {{"IMAP4rev1 LOGINDISABLED AUTH=PLAIN", "secret"},
                           {"IMAP4rev1 LOGINDISABLED AUTH=PLAIN", ""},
                           {"IMAP4rev1 LOGINDISABLED", "secret"},
                           {"IMAP4rev1 LOGINDISABLED", ""}};
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Capabilities) + " / password " + (*C.Password ? "known" : "missing"));
      FakeImapBox Box;
      Box.Capabilities = C.Capabilities;
      FakeImapServer Server(Box);
      TImapClient Client;
      Configure(Client, Server);
      Client.Password = C.Password;
      int Asked = 0;
      // Both handlers supply a good password and report success, so a client that asked by mistake
      // would carry on and be caught by the count and the command log.
      Client.OnAuthenticationNeeded = Client.OnAuthenticationFailed = [&](bool& Handled) {
        ++Asked;
        Client.Password = "secret";
        Handled = true;
      };
      try {
        Client.Connect();
        ADD_FAILURE() << "connected";
      } catch (const Exception& E) {
        EXPECT_NE(E.Message().find("allows no logon in the clear"), std::string::npos) << E.Message();
      }
      EXPECT_FALSE(Client.Connected());
      EXPECT_EQ(Asked, 0);
      EXPECT_FALSE(Sent(Server.Commands(), "LOGIN"));
      EXPECT_FALSE(Sent(Server.Commands(), "AUTHENTICATE"));
      EXPECT_FALSE(Sent(Server.Commands(), "<plain response>"));
    }
  }
  {
    // Offered STARTTLS is required: refused, nothing is sent in the clear.
    FakeImapBox Box;
    Box.Capabilities = "IMAP4rev1 STARTTLS";
    Box.Override = Answering("STARTTLS", "TAG NO not now\r\n");
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    try {
      Client.Connect();
      ADD_FAILURE() << "connected";
    } catch (const ETlsError& E) {
      // The tag is a2 because the greeting lists no capabilities: CAPABILITY went out first as a1.
      // The type matters as much as the text, since an exception that is no ETlsError is not
      // caught here and fails the test.
      EXPECT_NE(E.Message().find("STARTTLS refused: a2 NO not now"), std::string::npos) << E.Message();
    }
    EXPECT_FALSE(Client.Connected());
    EXPECT_FALSE(Sent(Server.Commands(), "LOGIN"));
  }
  {
    // Capabilities in the greeting save a round trip; PREAUTH needs no
    // logon, so no password is asked for.
    FakeImapBox Box;
    Box.Greeting = "* PREAUTH [CAPABILITY IMAP4rev1 IDLE] welcome back";
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    Client.Password.clear();
    bool Asked = false;
    Client.OnAuthenticationNeeded = [&](bool& Handled) { Asked = Handled = true; };
    std::vector<bool> Decided;
    // Records what the client says about the offer and leaves the second argument alone, so
    // encryption is not demanded and the PREAUTH session may go on in the clear.
    Client.OnEncryptionDecision = [&](bool Offered, bool&) { Decided.push_back(Offered); };
    ASSERT_NO_THROW(Client.Connect());
    // Asked in small letters though the server lists IDLE in capitals: capability names are
    // compared without regard to case.
    EXPECT_TRUE(Client.HasCapability("idle"));
    Client.Disconnect();
    EXPECT_FALSE(Asked);
    // One entry, false: the decision is put exactly once, even where no logon follows.
    EXPECT_EQ(Decided, std::vector<bool>{false});
    EXPECT_EQ(Server.Commands(), (std::vector<std::string>{"<connect>", "LOGOUT"}));
  }
  // Without the list in the greeting the client would have to ask for the capabilities. The second
  // greeting shows that the refusal comes before that command too.
  for (const char* Greeting : {"* PREAUTH [CAPABILITY IMAP4rev1 IDLE] welcome back", "* PREAUTH welcome back"}) {
    // PREAUTH in the clear on an account that must be encrypted: not one
    // command, and no mail read that anyone on the line may have written.
    SCOPED_TRACE(Greeting);
    FakeImapBox Box = ThreeMessages();
    Box.Greeting = Greeting;
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    Client.OnEncryptionDecision = [](bool, bool& Required) { Required = true; };
    try {
      Client.Connect();
      ADD_FAILURE() << "connected";
    } catch (const ETlsError& E) {
      EXPECT_NE(E.Message().find("PREAUTH in the clear"), std::string::npos) << E.Message();
    }
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Server.Commands(), std::vector<std::string>{"<connect>"});
  }
}

// Connect makes two connections here. The first learns the capabilities and logs out; only then is
// the password asked for, so the time a person takes to type does not run on an open connection.
// The client reads Password again once the handler returns.
TEST(ImapClientTest, MissingCredentialsAreAskedForBetweenTwoConnections) {
  FakeImapServer Server(FakeImapBox{});
  TImapClient Client;
  Configure(Client, Server);
  Client.Password.clear();
  std::size_t ConnectionsWhileAsked = 0;
  Client.OnAuthenticationNeeded = [&](bool& Handled) {
    // The first connection has said goodbye before the person is asked.
    EXPECT_FALSE(Client.Connected());
    // Counts the log entries so far, not connections: connect, CAPABILITY and LOGOUT make the 3
    // expected below.
    ConnectionsWhileAsked = Server.Commands().size();
    Client.Password = "secret";
    Handled = true;
  };
  ASSERT_NO_THROW(Client.Connect());
  Client.Disconnect();
  const std::vector<std::string> Expected = {
      "<connect>", "CAPABILITY", "LOGOUT", "<connect>", "CAPABILITY", "LOGIN \"anna\" \"secret\"", "LOGOUT"};
  EXPECT_EQ(Server.Commands(), Expected);
  EXPECT_EQ(ConnectionsWhileAsked, 3u);

  // Cancelled: nothing more is sent.
  Client.Password.clear();
  Client.OnAuthenticationNeeded = [](bool& Handled) { Handled = false; };
  try {
    Client.Connect();
    ADD_FAILURE() << "connected";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Authentication failed");
  }
  // The cancelled attempt adds its own connect, CAPABILITY and LOGOUT, so the log grows from 7 to
  // 10 entries, with no second connection.
  EXPECT_EQ(Server.Commands().size(), Expected.size() + 3);
  EXPECT_FALSE(Client.Connected());
}

TEST(ImapClientTest, SummariesTakeABoundedPartOfTheHeader) {
  const std::string Huge(1536 * 1024, 'x');
  const std::size_t Limit = TImapClient::SummaryHeaderLimit;
  struct TCase {
    const char* Title;
    FakeImapMessage Message;
    std::string From, MessageId, Date;
    bool SenderCut;
  };
  const TCase Cases[] = {
      {"all fields",
       {11, false, "one@example.test", 100, "Message-ID:  <1@example.test> \r\nDate: Mon, 4 Jan 2027\r\n"},
       " one@example.test",
       "<1@example.test>",
       "Mon, 4 Jan 2027",
       false},
      {"names in capitals, as some servers send them",
       {11, false, "one@example.test", 100, "MESSAGE-ID: <2@example.test>\r\nDATE: Tue, 5 Jan 2027\r\n"},
       " one@example.test",
       "<2@example.test>",
       "Tue, 5 Jan 2027",
       false},
      // The sender is cut: none rather than part of one.
      {"an outsized sender",
       {11, false, "\"" + Huge + "\" <big@example.test>", 100, "Message-ID: <3@example.test>\r\n"},
       "",
       "",
       "",
       true},
      {"a header that just fits",
       {11, false, std::string(Limit - 10, 'y'), 100, ""},
       " " + std::string(Limit - 10, 'y'),
       "",
       "",
       false},
      {"a sender that ends at the limit", {11, false, std::string(Limit - 8, 'y'), 100, ""}, "", "", "", true},
      {"an outsized field after the sender",
       {11, false, "one@example.test", 100, "X-Pad: " + Huge + "\r\n"},
       " one@example.test",
       "",
       "",
       false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    FakeImapBox Box;
    // Both messages are asked for in one call, so a client that lost its place after a cut header
    // would misread the second.
    Box.Messages = {C.Message, {12, false, "two@example.test", 200}};
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    Client.Connect();
    Client.ExamineInbox();
    std::vector<TImapClient::TSummary> Summaries;
    Client.FetchSummaries({11, 12}, [&](const TImapClient::TSummary& S) { Summaries.push_back(S); });
    ASSERT_EQ(Summaries.size(), 2u);
    EXPECT_EQ(Summaries[0].From, C.From);
    EXPECT_EQ(Summaries[0].MessageId, C.MessageId);
    EXPECT_EQ(Summaries[0].Date, C.Date);
    EXPECT_EQ(Summaries[0].SenderCut, C.SenderCut);
    // The size comes from RFC822.SIZE, not from the header bytes received, so it holds for a cut
    // header as well.
    EXPECT_EQ(Summaries[0].Bytes, 100);
    // The message beside it is read as usual.
    EXPECT_EQ(Summaries[1].From, " two@example.test");
    EXPECT_FALSE(Summaries[1].SenderCut);
    Client.Disconnect();
  }
}

TEST(ImapClientTest, RefusedLogonAsksOnceMoreThenFails) {
  FakeImapServer Server(FakeImapBox{});
  TImapClient Client;
  Configure(Client, Server);
  Client.Password = "wrong";
  int Asked = 0;
  Client.OnAuthenticationFailed = [&](bool& Handled) {
    ++Asked;
    // A second question would be answered with the right password and the logon would succeed, so
    // a client that asks more than once fails the test in two ways.
    Client.Password = Asked == 1 ? "still wrong" : "secret";
    Handled = true;
  };
  try {
    Client.Connect();
    ADD_FAILURE() << "logged on";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Authentication failed");
  }
  EXPECT_EQ(Asked, 1);
  EXPECT_FALSE(Client.Connected());

  // The same client object is used again: a failed Connect must leave it fit for another one, with
  // a fresh right to ask once.
  Asked = 0;
  Client.Password = "wrong";
  Client.OnAuthenticationFailed = [&](bool& Handled) {
    ++Asked;
    Client.Password = "secret";
    Handled = true;
  };
  std::vector<std::string> Succeeded;
  // Notes the password at the time of the call, which shows that success is reported once and with
  // the password that worked, not the one refused before.
  Client.OnAuthenticationSucceeded = [&] { Succeeded.push_back(Client.Password); };
  EXPECT_NO_THROW(Client.Connect());
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Succeeded, std::vector<std::string>{"secret"});
  Client.Disconnect();
}

TEST(ImapClientTest, RefusalForAnotherReasonThanTheCredentialsAsksNothing) {
  // Response codes (RFC 5530) say why a logon was refused; only none, or
  // one that gives no reason, blames the user name and password.
  struct TCase {
    std::string Reply;
    bool Asks;
  };
  const TCase Cases[] = {
      {"TAG NO [UNAVAILABLE] Backend down", false},
      {"TAG NO [INUSE] Mailbox locked", false},
      {"TAG NO [EXPIRED] Password expired", false},
      {"TAG NO [CONTACTADMIN] Ask your administrator", false},
      {"TAG NO [PRIVACYREQUIRED] Encrypt first", false},
      {"TAG NO [UNAVAILABLE] down\x1b[2J now", false},
      {"TAG NO [AUTHENTICATIONFAILED] Authentication failed.", true},
      {"TAG NO [ALERT] Invalid credentials", true},
      {"TAG NO Login failed", true},
      {"TAG BAD Invalid arguments", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Reply);
    FakeImapBox Box;
    Box.Override = Answering("LOGIN", C.Reply + "\r\n");
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    int Asked = 0;
    // Counts but does not touch Handled, so the question goes unanswered and Connect ends with
    // "Authentication failed" instead of a second try.
    Client.OnAuthenticationFailed = [&](bool&) { ++Asked; };
    bool Succeeded = false;
    Client.OnAuthenticationSucceeded = [&] { Succeeded = true; };
    std::string Error;
    try {
      Client.Connect();
    } catch (const Exception& E) {
      Error = E.Message();
    }
    EXPECT_EQ(Asked, C.Asks ? 1 : 0);
    EXPECT_FALSE(Succeeded);
    // Leaves out "TAG " (4 characters), since the client shows the real tag. That is a2, because
    // CAPABILITY came before. Escape characters from the server appear as question marks:
    // "down\x1b[2J now" is reported as "down?[2J now".
    std::string Shown = C.Reply.substr(4);
    for (char& Ch : Shown)
      if (Ch == '\x1b') Ch = '?';
    EXPECT_EQ(Error, C.Asks ? "Authentication failed" : "IMAP server refused the logon: a2 " + Shown);
    EXPECT_FALSE(Client.Connected());
  }
}

TEST(ImapClientTest, PasswordTypedAgainGoesOutOnANewConnectionWhenTheServerGaveUp) {
  struct TCase {
    const char* Title;
    FakeImapReply::TAfter After;
    const char* Goodbye;  // sent behind the refusal
    int Connections;
  };
  const TCase Cases[] = {
      {"closed after the refusal", FakeImapReply::Close, "", 2},
      {"said goodbye", FakeImapReply::Close, "* BYE Disconnected for inactivity.\r\n", 2},
      {"still there", FakeImapReply::Continue, "", 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    FakeImapBox Box;
    // Matches only the logon with the wrong password, so the one with the right password gets the
    // server's usual answer.
    Box.Override =
        Answering("LOGIN \"anna\" \"wrong\"",
                  std::string("TAG NO [AUTHENTICATIONFAILED] Authentication failed.\r\n") + C.Goodbye, C.After);
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    Client.Password = "wrong";
    Client.OnAuthenticationFailed = [&](bool& Handled) {
      // Gives the close or the BYE time to arrive while the question is open, as it would with a
      // person typing. Without the pause the client could go on before there is anything to
      // notice.
      Sleep(100);
      Client.Password = "secret";
      Handled = true;
    };
    EXPECT_NO_THROW(Client.Connect());
    EXPECT_TRUE(Client.Connected());
    // Taken before Disconnect, so the last entry is the logon and not LOGOUT.
    const std::vector<std::string> Commands = Server.Commands();
    EXPECT_EQ(std::count(Commands.begin(), Commands.end(), "<connect>"), C.Connections);
    EXPECT_EQ(Commands.back(), "LOGIN \"anna\" \"secret\"");
    Client.Disconnect();
  }
}

TEST(ImapClientTest, HostileOrBrokenServersEndTheConversationCleanly) {
  struct TCase {
    const char* Title;
    std::string Prefix, Reply;
    FakeImapReply::TAfter After;
    const char* Message;  // part of the error text
  };
  // Announces one byte more than allowed and sends none of them: the client has to refuse on the
  // announced length, before it reads or stores the literal.
  const std::string Huge = "* 1 FETCH (X {" + std::to_string(TImapClient::MaxLiteral + 1) + "}\r\n";
  // Prefix decides which call fails: EXAMINE stops ExamineInbox, UID FETCH stops FetchFlags. After
  // a Stall the server sends nothing more, so the "too long" cases must be recognised from what
  // has arrived; a client that waited for the rest would report a time-out and miss the expected
  // text.
  const TCase Cases[] = {
      {"BYE mid-command", "EXAMINE", "* 1 EXISTS\r\n* BYE shutting down\r\n", FakeImapReply::Close,
       "ended the session"},
      {"NO", "EXAMINE", "TAG NO [NONEXISTENT] no INBOX\r\n", FakeImapReply::Continue, "NO [NONEXISTENT] no INBOX"},
      {"BAD", "UID FETCH 1:*", "TAG BAD what\r\n", FakeImapReply::Continue, "BAD what"},
      {"disconnect mid-response", "UID FETCH 1:*", "* 1 FETCH (UID 11 FL", FakeImapReply::Close, "closed"},
      {"silent", "EXAMINE", "", FakeImapReply::Stall, "Timeout"},
      {"literal too long", "UID FETCH 1:*", Huge, FakeImapReply::Stall, "literal too long"},
      {"line too long", "UID FETCH 1:*", "* " + std::string(70000, 'x') + "\r\n", FakeImapReply::Stall, "too long"},
      {"another command's tag", "EXAMINE", "zz9 OK yes\r\n", FakeImapReply::Continue, "not sent"},
      {"continuation unasked", "EXAMINE", "+ more\r\n", FakeImapReply::Continue, "not offered"},
      {"malformed", "UID FETCH 1:*", "* 1 FETCH (UID 11 FLAGS (\\Seen)\r\n", FakeImapReply::Continue, "malformed"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    FakeImapBox Box = ThreeMessages();
    Box.Override = Answering(C.Prefix, C.Reply, C.After);
    FakeImapServer Server(Box);
    TImapClient Client;
    Configure(Client, Server);
    // Shorter than the usual setting, so the silent server costs little time but still has to run
    // into the time-out.
    Client.TimeOut = 1500;
    try {
      Client.Connect();
      Client.ExamineInbox();
      std::vector<TImapClient::TMessage> Messages;
      Client.FetchFlags(Messages);
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      EXPECT_NE(E.Message().find(C.Message), std::string::npos) << E.Message();
      // No word of POP3 in an IMAP account's log.
      EXPECT_EQ(E.Message().find("POP3"), std::string::npos) << E.Message();
    }
    // A refusal leaves the conversation in step for LOGOUT; the rest have closed it.
    EXPECT_NO_THROW(Client.Disconnect());
    EXPECT_FALSE(Client.Connected());
  }
}

TEST(ImapClientTest, UntaggedResponsesInAnyOrderAreTakenAsTheyCome) {
  FakeImapBox Box = ThreeMessages();
  // News and unrelated data in between the answers, and a message listed twice.
  Box.Override = Answering("UID FETCH 1:*",
                           "* 4 EXISTS\r\n* 1 FETCH (UID 11 FLAGS ())\r\n* 3 RECENT\r\n* 2 FETCH (FLAGS (\\Seen))\r\n"
                           "* OK [ALERT] note\r\n* 2 FETCH (UID 12 FLAGS (\\Seen \\Answered))\r\n"
                           "* 1 FETCH (UID 11 FLAGS (\\Seen))\r\n* CAPABILITY IMAP4rev1\r\nTAG OK done\r\n");
  FakeImapServer Server(Box);
  TImapClient Client;
  Configure(Client, Server);
  Client.Connect();
  Client.ExamineInbox();
  std::vector<TImapClient::TMessage> Messages;
  Client.FetchFlags(Messages);
  // The FETCH without a UID names no message to record and is passed over. UID 11 comes twice and
  // gives one entry, in which the later flags win: unseen at first, then seen.
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0].Uid, 11u);
  EXPECT_TRUE(Messages[0].Seen);
  EXPECT_EQ(Messages[1].Uid, 12u);
  // The count follows the untagged EXISTS that arrived during the fetch, so it is 4 although only
  // two messages were listed.
  EXPECT_EQ(Client.Exists(), 4u);
  Client.Disconnect();
}

TEST(ImapClientTest, IdleReportsNewMailAndEndsWhenAsked) {
  FakeImapServer Server(ThreeMessages());
  TImapClient Client;
  Configure(Client, Server);
  Client.Connect();
  ASSERT_TRUE(Client.HasCapability("IDLE"));
  Client.ExamineInbox();
  Client.StartIdle();
  // Looked at without waiting: StartIdle returns only when the server has taken up the IDLE.
  ASSERT_TRUE(Server.Idling());
  ASSERT_NE(Client.DataEvent(), nullptr);
  // Nothing came: a read would wait.
  EXPECT_FALSE(Client.DataReady());
  Server.Deliver({15, false, "four@example.test", 400});
  bool Ready = false;
  // Waits up to 100 times 50 ms, about 5 s. The event is only a reason to look; DataReady decides,
  // so a wake-up with nothing to read does no harm.
  for (int I = 0; I < 100 && !Ready; ++I) {
    WaitForSingleObject(Client.DataEvent(), 50);
    Ready = Client.DataReady();
  }
  ASSERT_TRUE(Ready);
  // True stands for news. The EXISTS just read has already raised the count from 3 to 4, and
  // nothing is left over for a second read.
  EXPECT_TRUE(Client.ReadIdleResponse());
  EXPECT_EQ(Client.Exists(), 4u);
  EXPECT_FALSE(Client.DataReady());
  Client.StopIdle();
  // StopIdle must wait for the server's answer to DONE. Otherwise the server could still be idling
  // here, and the LOGOUT below could get out of step.
  EXPECT_FALSE(Server.Idling());
  Client.Disconnect();
  EXPECT_EQ(Server.Commands().back(), "LOGOUT");

  // A connection that drops while idling fails the next read.
  Client.Connect();
  Client.ExamineInbox();
  Client.StartIdle();
  Server.Drop();
  bool Dropped = false;
  // A closed connection counts as ready to read. Otherwise a caller that waits on the event would
  // never come to the read that reports the loss.
  for (int I = 0; I < 100 && !Dropped; ++I) {
    WaitForSingleObject(Client.DataEvent(), 50);
    Dropped = Client.DataReady();
  }
  ASSERT_TRUE(Dropped);
  EXPECT_THROW(Client.ReadIdleResponse(), EImapError);
  EXPECT_FALSE(Client.Connected());
}

TEST(ImapClientTest, WithoutATimeOutEveryWaitStillEnds) {
  // The account gives no time-out; the conversation's bound ends the wait.
  struct TCase {
    const char* Title;
    const char* Prefix;
    std::string Reply;
  };
  // Each reply leaves the client waiting at a different point. The literal announces 500 bytes and
  // delivers 7, and the last case stops in the middle of a line, so there is data to read but no
  // whole response.
  const TCase Cases[] = {
      {"a logon never answered", "LOGIN", ""},
      {"a literal that never comes whole", "UID FETCH 1:*", "* 1 FETCH (UID 11 BODY[] {500}\r\nshort\r\n"},
      {"an IDLE never answered", "IDLE", ""},
      {"a response cut short while idling", "IDLE", "+ idling\r\n* 4 EXI"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    FakeImapBox Box = ThreeMessages();
    Box.Override = Answering(C.Prefix, C.Reply, FakeImapReply::Stall);
    FakeImapServer Server(Box);
    // Drops the connections after 15 s, so a client that waits for ever fails the test instead of
    // hanging it. Declared after Server because it refers to it and must be destroyed first.
    pushtest::TRescue Rescue(15000, [&] { Server.Drop(); });
    TImapClient Client;
    Configure(Client, Server);
    // Zero means that a single wait has no limit, which leaves ConversationTimeOut as the only
    // thing that can end it.
    Client.TimeOut = 0;
    Client.ConversationTimeOut = 1000;
    const DWORD Started = GetTickCount();
    try {
      Client.Connect();
      Client.ExamineInbox();
      std::vector<TImapClient::TMessage> Messages;
      Client.FetchFlags(Messages);
      Client.StartIdle();
      // Looks for at most 2 s, longer than the bound of 1 s, so the conversation's time is up even
      // if nothing ever becomes ready. The read that follows then has to report it.
      for (int I = 0; I < 100 && !Client.DataReady(); ++I) WaitForSingleObject(Client.DataEvent(), 20);
      Client.ReadIdleResponse();
      ADD_FAILURE() << "no error";
    } catch (const EImapError& E) {
      EXPECT_NE(E.Message().find("IMAP conversation not finished within 1 s"), std::string::npos) << E.Message();
    }
    // The unsigned difference stays right when the tick count wraps round. The limit of 4 s leaves
    // room above the bound of 1 s and lies well below the 15 s of the rescue, so a wait ended by
    // the rescue cannot pass.
    EXPECT_LT(GetTickCount() - Started, 4000u);
    EXPECT_FALSE(Client.Connected());
  }
}
