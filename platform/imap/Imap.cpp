// The IMAP conversation: logon, EXAMINE, flags and summaries, and IDLE.
#include "imap/Imap.h"

#include <algorithm>
#include <map>

#include "pop3/Pop3Reply.h"
#include "pop3/TlsError.h"
#include "pop3/TlsTransport.h"
#include "sys/ServerText.h"

using namespace imapresponse;

namespace {

// Shared by Connect, when no credentials are at hand, and by Logon, when they are refused, so the
// caller sees the same text either way.
const char* const AuthenticationFailed = "Authentication failed";

// However slowly a server answers, and whatever the account's time-out, a
// conversation ends: at least a minute, more for a long time-out.
constexpr int64_t MinConversationTimeOut = 60 * 1000;
constexpr int64_t TimeOutsPerConversation = 12;

// The line connection speaks of itself as POP3; for this client the log
// should name the protocol the account uses.
std::string AsImapText(const std::string& Message) {
  // A message shorter than five characters simply compares unequal, so no length check is needed;
  // "POP3 time-out" becomes "IMAP time-out".
  return Message.compare(0, 5, "POP3 ") == 0 ? "IMAP " + Message.substr(5) : Message;
}

// ReadResponse needs this because EndsWithLiteral expects the closing brace as the very last
// character, while the lines it collects still carry their line end.
std::string WithoutLineEnd(const std::string& Text) {
  std::size_t End = Text.find_first_of("\r\n");
  return End == std::string::npos ? Text : Text.substr(0, End);
}

// Three bytes form one 24-bit group that is cut into four 6-bit digits. The bytes 0, 'a', 'b' give
// 0x006162, digits 0, 6, 5, 34, hence "AGFi"; a lone 'a' gives "YQ==", with '=' for each byte the
// last group lacks.
std::string Base64(const std::string& Data) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Result;
  for (std::size_t I = 0; I < Data.size(); I += 3) {
    // The cast to unsigned char matters: where char is signed, a byte above 127 would extend its
    // sign into the bits of the whole group.
    uint32_t Group = static_cast<unsigned char>(Data[I]) << 16;
    if (I + 1 < Data.size()) Group |= static_cast<unsigned char>(Data[I + 1]) << 8;
    if (I + 2 < Data.size()) Group |= static_cast<unsigned char>(Data[I + 2]);
    Result += Digits[(Group >> 18) & 63];
    Result += Digits[(Group >> 12) & 63];
    Result += I + 1 < Data.size() ? Digits[(Group >> 6) & 63] : '=';
    Result += I + 2 < Data.size() ? Digits[Group & 63] : '=';
  }
  return Result;
}

// The header lines of a fetched header block, line ends removed, up to the
// blank line that ends it.
std::vector<std::string> HeaderLines(const std::string& Block) {
  std::vector<std::string> Lines;
  for (std::size_t Start = 0; Start < Block.size();) {
    std::size_t End = Block.find('\n', Start);
    // A last line without a line feed still counts, and Start then passes the end and stops the
    // loop.
    if (End == std::string::npos) End = Block.size();
    std::string Line = Block.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty()) break;
    Lines.push_back(std::move(Line));
    Start = End + 1;
  }
  return Lines;
}

// Whether the header block holds the blank line that ends it.
bool HeaderBlockEnds(const std::string& Block) {
  return Block.compare(0, 2, "\r\n") == 0 || Block.compare(0, 1, "\n") == 0 ||
         Block.find("\n\r\n") != std::string::npos || Block.find("\n\n") != std::string::npos;
}

bool IsFieldNamed(const std::string& Line, const char* Name) {
  const std::size_t Colon = Line.find(':');
  return Colon != std::string::npos && AsciiUpper(Line.substr(0, Colon)) == Name;
}

// The trimmed value of a header field that identifies a message: blanks
// around it are no part of it.
std::string FieldValue(const std::vector<std::string>& Lines, const std::string& Name) {
  std::string Value = pop3reply::HeaderValue(Lines, Name);
  while (!Value.empty() && (Value.back() == ' ' || Value.back() == '\t')) Value.pop_back();
  return Value;
}

// A summary's fields from the header fields fetched, which may stop at the
// limit asked for: the field that reaches that end may be cut, so it is left
// out.
void ReadSummaryFields(const std::string& Block, std::size_t Limit, TImapClient::TSummary& Summary) {
  std::vector<std::string> Lines = HeaderLines(Block);
  Summary.SenderCut = false;
  if (Block.size() >= Limit && !HeaderBlockEnds(Block)) {
    while (!Lines.empty() && (Lines.back().empty() || Lines.back()[0] == ' ' || Lines.back()[0] == '\t'))
      Lines.pop_back();
    if (!Lines.empty()) {
      Summary.SenderCut = IsFieldNamed(Lines.back(), "FROM");
      Lines.pop_back();
    }
  }
  Summary.From = pop3reply::FromOf(Lines);
  Summary.MessageId = FieldValue(Lines, "Message-ID");
  Summary.Date = FieldValue(Lines, "Date");
}

// A refusal as the server gave it, for the log.
std::string RefusalText(const TImapResponse& Response) {
  // Rebuilds the reply in wire order, for example "a5 NO [LIMIT] Try later"; the bracketed part is
  // left out when the server sent no code.
  std::string Text = Response.Tag + " " + Response.Status;
  if (!Response.Code.empty()) {
    Text += " [";
    for (std::size_t I = 0; I < Response.Code.size(); ++I) Text += (I ? " " : "") + Response.Code[I];
    Text += "]";
  }
  if (!Response.Text.empty()) Text += " " + Response.Text;
  // A peer may send anything; the log takes one line of it.
  return ServerTextForMessage(Text);
}

EImapRefusal Refusal(const TImapResponse& Response) {
  return EImapRefusal(RefusalText(Response), Response.Code.empty() ? std::string() : Response.Code[0]);
}

// Whether a refused logon blames the credentials (RFC 5530): a code that
// gives another reason (the server unavailable, the mailbox in use, the
// password expired, encryption wanted ...) would not be cured by others.
bool BlamesTheCredentials(const EImapRefusal& E) {
  return E.Code().empty() || E.Code() == "AUTHENTICATIONFAILED" || E.Code() == "ALERT" || E.Code() == "CAPABILITY";
}

}  // namespace

TImapClient::TImapClient() = default;
TImapClient::~TImapClient() = default;

// Runs one stretch of conversation and decides whether the connection survives a failure. Only a
// refusal leaves it open, because the tagged answer has been read and the next command can follow.
// The order of the handlers matters: the refusal must be caught before the catch-all, which
// closes.
template <class F>
auto TImapClient::Guarded(F&& Fn) -> decltype(Fn()) {
  try {
    return Fn();
  } catch (const EImapRefusal&) {
    // The conversation is still in step.
    throw;
  } catch (const EPop3Error& E) {
    // The line connection's own error type is turned into EImapError, which is what Disconnect
    // catches when a server hangs up after its BYE.
    FConnection.Close();
    throw EImapError(AsImapText(E.Message()));
  } catch (...) {
    // A protocol error, a broken TLS session or an abort: what follows on
    // the line is unknown.
    FConnection.Close();
    throw;
  }
}

// Gives "a1", "a2" and so on. Connect does not reset the counter, so a new session carries on with
// fresh tags.
std::string TImapClient::NextTag() {
  std::string Tag(1, 'a');
  return Tag += std::to_string(++FTagNumber);
}

// Everything that is sent goes through here, so that ReadResponse can tell the first answer after
// a send from those that merely follow it.
void TImapClient::SendText(const std::string& Text) {
  FConnection.SendLine(Text);
  FAwaitingReply = true;
}

// Collects one logical response, which may span many lines when it holds literals, and hands the
// joined text to ParseResponse.
TImapClient::TResponse TImapClient::ReadResponse() {
  // Only the first response after a send counts as a round trip: a fetch answered by 500 responses
  // costs one, while a LOGIN with two literals costs three.
  if (FAwaitingReply) ++FRoundTrips;
  FAwaitingReply = false;
  std::string Text;
  std::string Line = FConnection.ReadLine();
  for (;;) {
    Text += Line;
    if (Text.size() > MaxResponse) throw EImapError("IMAP response too long");
    uint64_t Size = 0;
    // A line that ends in "{5}" announces five raw bytes. If the next lines are "ab\r\n" and
    // "c)\r\n", both are read, the first five bytes "ab\r\nc" join the text, and ")\r\n" becomes
    // the Line examined in the next round.
    if (!EndsWithLiteral(WithoutLineEnd(Line), Size)) break;
    // Checked before a byte of the literal is read, so an announced size alone cannot make the
    // client collect more than the limits allow.
    if (Size > MaxLiteral || Text.size() + Size > MaxResponse) throw EImapError("IMAP literal too long");
    // The literal's bytes come as lines too; the last one read may run on
    // into the rest of the response.
    std::string Literal;
    while (Literal.size() < Size) Literal += FConnection.ReadLine();
    Text.append(Literal, 0, static_cast<std::size_t>(Size));
    Line = Literal.substr(static_cast<std::size_t>(Size));
    // When the literal ends exactly at a line end, or has size zero, nothing of the response is
    // left over and its continuation must be read.
    if (Line.empty()) Line = FConnection.ReadLine();
  }
  TResponse Response;
  std::string Error;
  if (!ParseResponse(Text, Response, Error)) throw EImapError("IMAP server sent a malformed response (" + Error + ")");
  return Response;
}

void TImapClient::Notice(const TResponse& Response) {
  if (Response.Kind == TResponse::StatusReply) {
    if (Response.Code.size() >= 1 && Response.Code[0] == "CAPABILITY")
      FCapabilities.assign(Response.Code.begin() + 1, Response.Code.end());
    if (Response.Code.size() >= 2 && Response.Code[0] == "UIDVALIDITY") TryParseNumber(Response.Code[1], FUidValidity);
    if (Response.Code.size() >= 2 && Response.Code[0] == "UIDNEXT") TryParseNumber(Response.Code[1], FUidNext);
    if (Response.Status == "BYE") FByeSeen = true;
    if (Response.Status == "BYE" && !FLoggingOut)
      throw EImapError("IMAP server ended the session: " + ServerTextForMessage(Response.Text));
    return;
  }
  if (Response.Name == "CAPABILITY") {
    FCapabilities.clear();
    for (const TImapValue& Value : Response.Values) FCapabilities.push_back(Value.Text);
  } else if (Response.Name == "EXISTS" && Response.HasNumber) {
    if (Response.Number > FExists) FMailArrived = true;
    FExists = Response.Number;
  } else if (Response.Name == "EXPUNGE" && Response.HasNumber) {
    if (FExists > 0) --FExists;
  }
}

TImapClient::TResponse TImapClient::Complete(const std::string& Tag, const TUntagged& OnUntagged) {
  for (;;) {
    TResponse Response = ReadResponse();
    if (Response.Kind == TResponse::Continuation) throw EImapError("IMAP server asked for data that was not offered");
    if (Response.Tag == "*") {
      Notice(Response);
      if (OnUntagged) OnUntagged(Response);
      continue;
    }
    if (Response.Tag != Tag) throw EImapError("IMAP server answered a command that was not sent");
    if (Response.Status != "OK") throw Refusal(Response);
    return Response;
  }
}

TImapClient::TResponse TImapClient::Command(const std::string& Text, const TUntagged& OnUntagged,
                                            const std::vector<std::string>& Literals) {
  const std::string Tag = NextTag();
  SendText(Tag + " " + Text);
  ++FCommandsSent;
  for (const std::string& Literal : Literals) {
    // Each literal waits for the server's go-ahead; a refusal instead ends the command.
    for (;;) {
      TResponse Response = ReadResponse();
      if (Response.Kind == TResponse::Continuation) break;
      if (Response.Tag == "*") {
        Notice(Response);
        if (OnUntagged) OnUntagged(Response);
        continue;
      }
      if (Response.Tag != Tag) throw EImapError("IMAP server answered a command that was not sent");
      throw Refusal(Response);
    }
    SendText(Literal);
  }
  return Complete(Tag, OnUntagged);
}

// Compares whole words without regard to case, so "AUTH=PLAIN" must be asked for in full.
bool TImapClient::HasCapability(const std::string& Name) const {
  const std::string Wanted = AsciiUpper(Name);
  return std::any_of(FCapabilities.begin(), FCapabilities.end(),
                     [&](const std::string& Capability) { return AsciiUpper(Capability) == Wanted; });
}

void TImapClient::ReadCapabilities() {
  // Cleared first so that nothing learned earlier survives; Notice fills the list again while the
  // command runs.
  FCapabilities.clear();
  Command("CAPABILITY");
}

int32_t TImapClient::ConversationLimit() const {
  if (ConversationTimeOut > 0) return ConversationTimeOut;
  return static_cast<int32_t>(
      std::clamp<int64_t>(TimeOutsPerConversation * TimeOut, MinConversationTimeOut, INT32_MAX));
}

void TImapClient::StartEncryption() {
  FConnection.Upgrade([&](std::unique_ptr<TPop3Transport> Plain) {
    return StartTls(std::move(Plain), Host, TimeOut, FConnection.ConversationDeadline());
  });
}

void TImapClient::NegotiateEncryption() {
  bool Required = false;
  if (SecureConnection) {
    // Encrypted since the first byte; the handshake has succeeded.
    if (OnEncryptionDecision) OnEncryptionDecision(true, Required);
    return;
  }
  const bool Offered = HasCapability("STARTTLS");
  if (OnEncryptionDecision) OnEncryptionDecision(Offered, Required);
  // Offered means required: a refusal ends the check, never a logon in the
  // clear. A server that offered it before and now does not may have a man
  // in the middle that took the offer out.
  auto NoLonger = [&](const std::string& Why) {
    throw ETlsError(
        Format("The server %s no longer offers encryption (%s); the logon is not sent in the clear", {Host, Why}));
  };
  if (!Offered) {
    if (Required) NoLonger("STARTTLS is missing from its capabilities");
    return;
  }
  try {
    Command("STARTTLS");
  } catch (const EImapRefusal& E) {
    NoLonger("STARTTLS refused: " + E.Message());
  }
  StartEncryption();
  FEncrypted = true;
  // What the server said in the clear may have been tampered with.
  ReadCapabilities();
}

bool TImapClient::LogonPossible() const {
  // LOGINDISABLED forbids every mechanism that shows the password, and
  // AUTHENTICATE PLAIN shows it to anyone on the line as much as LOGIN.
  return !HasCapability("LOGINDISABLED") || (FEncrypted && HasCapability("AUTH=PLAIN"));
}

bool TImapClient::TryLogon() {
  FLogonRefusal = EImapRefusal("");
  // A literal may carry what a quoted string cannot, except NUL.
  if (UserID.find('\0') != std::string::npos || Password.find('\0') != std::string::npos)
    throw Exception("IMAP user name or password holds a NUL character");
  try {
    if (HasCapability("LOGINDISABLED")) {
      // Open has made sure of this; the password goes out a few lines below.
      if (!LogonPossible()) throw Exception("IMAP logon not possible on this connection");
      const std::string Tag = NextTag();
      SendText(Tag + " AUTHENTICATE PLAIN");
      ++FCommandsSent;
      TResponse Response = ReadResponse();
      while (Response.Tag == "*") {
        Notice(Response);
        Response = ReadResponse();
      }
      if (Response.Kind != TResponse::Continuation) {
        if (Response.Tag != Tag) throw EImapError("IMAP server answered a command that was not sent");
        FLogonRefusal = Refusal(Response);
        return false;
      }
      SendText(Base64(std::string(1, '\0') + UserID + std::string(1, '\0') + Password));
      Complete(Tag, nullptr);
      return true;
    }
    std::string Text = "LOGIN";
    std::vector<std::string> Literals;
    // Each literal's announcement ends the line sent before it; what the
    // server receives after its go-ahead is the literal and the rest.
    for (const std::string* Part : {&UserID, &Password}) {
      std::string Quoted;
      if (QuoteString(*Part, Quoted)) {
        if (Literals.empty())
          Text += " " + Quoted;
        else
          Literals.back() += " " + Quoted;
      } else {
        std::string Announcement = " {" + std::to_string(Part->size()) + "}";
        if (Literals.empty())
          Text += Announcement;
        else
          Literals.back() += Announcement;
        Literals.push_back(*Part);
      }
    }
    Command(Text, nullptr, Literals);
    return true;
  } catch (const EImapRefusal& E) {
    FLogonRefusal = E;
    return false;
  }
}

void TImapClient::Logon() {
  for (int Attempt = 1;; ++Attempt) {
    if (TryLogon()) {
      if (OnAuthenticationSucceeded) OnAuthenticationSucceeded();
      return;
    }
    if (!BlamesTheCredentials(FLogonRefusal))
      throw Exception("IMAP server refused the logon: " + FLogonRefusal.Message());
    if (Attempt == 2) throw Exception(AuthenticationFailed);
    bool Handled = false;
    // The user's time at the logon dialog is not the server's.
    const uint32_t Asked = GetTickCount();
    if (OnAuthenticationFailed) OnAuthenticationFailed(Handled);
    FConnection.ExtendConversation(GetTickCount() - Asked);
    if (!Handled) throw Exception(AuthenticationFailed);
    // Before the logon a server has nothing to say unasked but goodbye:
    // whatever came while the user typed, its end of the connection
    // included, says that it gave up waiting. The answer goes out on a new
    // connection, decided on afresh.
    if (FConnection.DataReady()) {
      FConnection.Close();
      Open();
      if (FPreauthenticated) return;
    }
  }
}

void TImapClient::Open() {
  FCapabilities.clear();
  FUidValidity = 0;
  FExists = 0;
  FUidNext = 0;
  FIdleTag.clear();
  FPreauthenticated = false;
  FEncrypted = false;
  Guarded([&] { FConnection.Open(Host, Port, TimeOut, ConversationLimit()); });
  FAwaitingReply = true;
  try {
    Guarded([&] {
      if (SecureConnection) StartEncryption();
      FEncrypted = SecureConnection;
      TResponse Greeting = ReadResponse();
      if (Greeting.Tag != "*" || Greeting.Kind != TResponse::StatusReply ||
          (Greeting.Status != "OK" && Greeting.Status != "PREAUTH"))
        throw EImapError("IMAP server refused the connection: " +
                         ServerTextForMessage(Greeting.Status + " " + Greeting.Text));
      Notice(Greeting);
      FPreauthenticated = Greeting.Status == "PREAUTH";
      if (FPreauthenticated && !FEncrypted) {
        // Logged on before a word: STARTTLS is no longer allowed, and
        // anyone on the line may have written that greeting. An account that
        // must be encrypted ends here, before any command.
        bool Required = false;
        if (OnEncryptionDecision) OnEncryptionDecision(false, Required);
        if (Required)
          throw ETlsError(Format(
              "The server %s greeted with PREAUTH in the clear; an account that must be encrypted is not checked "
              "in the clear",
              {Host}));
      }
      if (FCapabilities.empty()) ReadCapabilities();
      if (FPreauthenticated) {
        // Encrypted from the first byte: the decision is the usual one.
        if (FEncrypted) NegotiateEncryption();
        return;
      }
      // Nothing of the logon may go out before this has decided.
      NegotiateEncryption();
      if (!LogonPossible())
        throw Exception(FEncrypted
                            ? Format("The IMAP server %s allows no logon that this program can make "
                                     "(LOGINDISABLED without AUTH=PLAIN)",
                                     {Host})
                            : Format("The IMAP server %s allows no logon in the clear (LOGINDISABLED) and offers "
                                     "no encryption; no password is asked for or sent",
                                     {Host}));
    });
  } catch (...) {
    CloseAfterFailure();
    throw;
  }
}

void TImapClient::CloseAfterFailure() noexcept {
  // The failure that brought us here is the one to report; a LOGOUT that
  // fails as well only closes the line.
  if (FConnection.Connected()) {
    try {
      Disconnect();
    } catch (...) {
    }
  }
  FConnection.Close();
}

void TImapClient::Connect() {
  const bool Missing = UserID.empty() || Password.empty();
  Open();
  if (FPreauthenticated) return;
  if (Missing) {
    // Asked only now that the server has shown it takes a logon that can be
    // made; the person may take long to answer, so a connection of its own
    // serves the logon.
    try {
      Disconnect();
    } catch (const EAbort&) {
      throw;
    } catch (const Exception&) {
      // The connection is closed; the one after the answer counts.
    }
    bool Handled = false;
    if (OnAuthenticationNeeded) OnAuthenticationNeeded(Handled);
    if (!Handled) throw Exception(AuthenticationFailed);
    Open();
    if (FPreauthenticated) return;
  }
  try {
    Guarded([&] { Logon(); });
  } catch (...) {
    CloseAfterFailure();
    throw;
  }
}

void TImapClient::ExamineInbox() {
  Guarded([&] {
    FUidValidity = 0;
    FExists = 0;
    FUidNext = 0;
    Command("EXAMINE INBOX");
    FMailArrived = false;
  });
}

void TImapClient::FetchFlags(std::vector<TMessage>& Messages) {
  Messages.clear();
  // For an empty mailbox nothing is sent; the count comes from ExamineInbox and later notices.
  if (FExists == 0) return;
  Guarded([&] {
    // Maps a UID to its place in Messages. A server may report a message again during the fetch;
    // the later flags then replace the earlier ones in place instead of adding a second entry.
    std::map<uint32_t, std::size_t> Index;
    Command("UID FETCH 1:* (FLAGS)", [&](const TResponse& Response) {
      if (Response.Name != "FETCH" || Response.Values.empty()) return;
      const TImapValue& Items = Response.Values[0];
      const TImapValue* Uid = FetchItem(Items, "UID");
      const TImapValue* Flags = FetchItem(Items, "FLAGS");
      uint32_t Number = 0;
      // Responses without both items are passed over, such as a flag change the server reports
      // without a UID.
      if (!Uid || !Flags || !TryParseNumber(Uid->Text, Number)) return;
      TMessage Message{Number, HasFlag(*Flags, "\\Seen")};
      auto Found = Index.find(Number);
      if (Found != Index.end()) {
        Messages[Found->second] = Message;
        return;
      }
      Index.emplace(Number, Messages.size());
      Messages.push_back(Message);
    });
  });
}

void TImapClient::FetchSummaries(const std::vector<uint32_t>& Uids, const TSummaryEvent& OnSummary) {
  for (std::size_t Start = 0; Start < Uids.size(); Start += FetchSlice) {
    std::vector<uint32_t> Slice(Uids.begin() + static_cast<std::ptrdiff_t>(Start),
                                Uids.begin() + static_cast<std::ptrdiff_t>(std::min(Uids.size(), Start + FetchSlice)));
    std::vector<uint32_t> Sorted = Slice;
    std::sort(Sorted.begin(), Sorted.end());
    std::map<uint32_t, TSummary> Found;
    Guarded([&] {
      // The fields that tell a message again come before the sender, so
      // that a server that answers in the order asked keeps them when an
      // outsized sender fills the part.
      Command("UID FETCH " + UidSet(Sorted) + " (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID DATE FROM)]<0." +
                  std::to_string(SummaryHeaderLimit) + "> RFC822.SIZE)",
              [&](const TResponse& Response) {
                if (Response.Name != "FETCH" || Response.Values.empty()) return;
                const TImapValue& Items = Response.Values[0];
                const TImapValue* Uid = FetchItem(Items, "UID");
                uint32_t Number = 0;
                if (!Uid || !TryParseNumber(Uid->Text, Number)) return;
                if (!std::binary_search(Sorted.begin(), Sorted.end(), Number)) return;
                TSummary& Summary = Found[Number];
                Summary.Uid = Number;
                if (const TImapValue* Size = FetchItem(Items, "RFC822.SIZE")) {
                  uint32_t Bytes = 0;
                  if (TryParseNumber(Size->Text, Bytes)) Summary.Bytes = Bytes;
                }
                for (std::size_t I = 0; I + 1 < Items.Items.size(); I += 2)
                  if (AsciiUpper(Items.Items[I].Text).compare(0, 5, "BODY[") == 0)
                    ReadSummaryFields(Items.Items[I + 1].Text, SummaryHeaderLimit, Summary);
              });
    });
    for (uint32_t Uid : Slice) {
      auto Summary = Found.find(Uid);
      if (Summary != Found.end()) OnSummary(Summary->second);
    }
  }
}

void TImapClient::Disconnect() {
  if (!FConnection.Connected()) return;
  // Makes Notice accept the BYE that LOGOUT brings. Each way out resets it, or a later session
  // would miss that the server ended it.
  FLoggingOut = true;
  FByeSeen = false;
  try {
    Guarded([&] { Command("LOGOUT"); });
  } catch (const EImapError&) {
    // A server that hangs up after the BYE that LOGOUT asks for has said goodbye.
    FLoggingOut = false;
    FConnection.Close();
    if (!FByeSeen) throw;
    return;
  } catch (...) {
    FLoggingOut = false;
    FConnection.Close();
    throw;
  }
  FLoggingOut = false;
  FConnection.Close();
}

void TImapClient::StartIdle() {
  FConnection.RestartConversation(ConversationLimit());
  Guarded([&] {
    FMailArrived = false;
    FIdleTag = NextTag();
    SendText(FIdleTag + " IDLE");
    ++FCommandsSent;
    for (;;) {
      TResponse Response = ReadResponse();
      if (Response.Kind == TResponse::Continuation) return;
      if (Response.Tag == "*") {
        Notice(Response);
        continue;
      }
      if (Response.Tag != FIdleTag) throw EImapError("IMAP server answered a command that was not sent");
      FIdleTag.clear();
      throw EImapRefusal(RefusalText(Response));
    }
  });
}

bool TImapClient::ReadIdleResponse() {
  FConnection.RestartConversation(ConversationLimit());
  return Guarded([&] {
    FMailArrived = false;
    TResponse Response = ReadResponse();
    if (Response.Tag != "*") throw EImapError("IMAP server ended IDLE unasked");
    Notice(Response);
    return FMailArrived;
  });
}

void TImapClient::StopIdle() {
  if (FIdleTag.empty()) return;
  FConnection.RestartConversation(ConversationLimit());
  Guarded([&] {
    const std::string Tag = FIdleTag;
    FIdleTag.clear();
    SendText("DONE");
    Complete(Tag, nullptr);
  });
}
