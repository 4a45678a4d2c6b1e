// The POP3 conversation: logon, listings and summaries, never a change.
#include "pop3/Pop3.h"

#include "pop3/Pop3Reply.h"
#include "pop3/TlsError.h"
#include "pop3/TlsTransport.h"
#include "sys/ServerText.h"

using namespace pop3reply;

namespace {

const char* const AuthenticationFailed = "Authentication failed";

// A listing (UIDL, LIST) may be long, but not without end.
constexpr std::size_t MaxListing = 64 * 1024 * 1024;

// What the server said, as the message of a refusal.
std::string ReplyText(const std::string& Reply) { return ServerTextForMessage(WithoutLineEnd(Reply)); }

[[noreturn]] void RaiseReply(const std::string& Reply) { throw Exception(ReplyText(Reply)); }

// Whether a refused logon blames the credentials. Any response code but
// AUTH gives another reason (the mailbox in use, a delay between logons, a
// failure of the server's own), which new credentials would not cure.
bool BlamesTheCredentials(const std::string& Refusal) {
  const std::string Code = ResponseCode(Refusal);
  return Code.empty() || Code == "AUTH" || Code.compare(0, 5, "AUTH/") == 0;
}

// Whether a listing line's first field is the message number Number.
bool NumbersMessage(std::string_view Line, int32_t Number) {
  const std::size_t Blank = Line.find(' ');
  int32_t Parsed = 0;
  return TryParseDecimal(std::string(Line.substr(0, Blank)), Parsed) && Parsed == Number;
}

// What UniqueIdOf gives for the single reply that a listing line stands for.
std::string_view IdOfListingLine(std::string_view Line) {
  const std::size_t Blank = Line.find(' ');
  if (Blank == std::string_view::npos) return {};
  const std::size_t End = Line.find(' ', Blank + 1);
  return Line.substr(Blank + 1, End == std::string_view::npos ? std::string_view::npos : End - Blank - 1);
}

std::size_t DecimalDigits(int32_t Number) {
  std::size_t Digits = Number < 0 ? 2 : 1;
  for (int64_t Rest = Number < 0 ? -static_cast<int64_t>(Number) : Number; Rest >= 10; Rest /= 10) ++Digits;
  return Digits;
}

}  // namespace

TNMPOP3::TNMPOP3(TComponent* Owner) : TComponent(Owner) {}
TNMPOP3::~TNMPOP3() = default;

template <class F>
auto TNMPOP3::Guarded(F&& Fn) -> decltype(Fn()) {
  try {
    return Fn();
  } catch (const EPop3Error&) {
    FConnection.Close();
    throw;
  } catch (const EAbort&) {
    FConnection.Close();
    throw;
  }
}

void TNMPOP3::Send(const std::vector<std::string>& Commands) {
  std::string Text;
  for (const std::string& Command : Commands) {
    if (!Text.empty()) Text += "\r\n";
    Text += Command;
  }
  FConnection.SendLine(Text);
  FCommandsSent += static_cast<int64_t>(Commands.size());
  FAwaitingReply = true;
}

std::string TNMPOP3::ReadReply() {
  if (FAwaitingReply) ++FRoundTrips;
  FAwaitingReply = false;
  return FConnection.ReadLine();
}

void TNMPOP3::ReadBlock(std::vector<std::string>& Lines, std::size_t Limit) {
  std::size_t Total = 0;
  for (;;) {
    std::string Line = FConnection.ReadLine();
    if (Line[0] == '.') {
      if (Line == ".\r\n" || Line == ".\n") return;
      Line.erase(0, 1);
    }
    // A line costs its string as well as its text: a block of the shortest
    // lines must not take many times the memory the limit allows for.
    Total += Line.size() + sizeof(std::string);
    if (Total > Limit) {
      // The rest of the reply is still coming: the conversation cannot go on.
      FConnection.Close();
      throw EPop3Error(Limit == MaxHeaderBlock ? "POP3 header block too long" : "POP3 listing too long");
    }
    Lines.push_back(std::move(Line));
  }
}

template <class F>
void TNMPOP3::ReadListing(F&& OnLine) {
  std::size_t Total = 0;
  for (;;) {
    std::string_view Line = FConnection.ReadLineView();
    if (Line[0] == '.') {
      if (Line == ".\r\n" || Line == ".\n") return;
      Line.remove_prefix(1);
    }
    // The bound of a listing kept whole, so that every way of reading one fails alike.
    Total += Line.size() + sizeof(std::string);
    if (Total > MaxListing) {
      FConnection.Close();
      throw EPop3Error("POP3 listing too long");
    }
    OnLine(Line);
  }
}

void TNMPOP3::ReadSummary(TSummary& Summary) {
  std::vector<std::string> Header;
  ReadBlock(Header, MaxHeaderBlock);
  Summary = TSummary();
  for (std::size_t I = 0; I < Header.size(); ++I) {
    std::string& Line = Header[I];
    Line = WithoutLineEnd(Line);
    // TOP with no body lines still sends the blank line that ends the header.
    if (Line.empty()) {
      Header.resize(I);
      break;
    }
    Summary.Header += Line + "\r\n";
  }
  Summary.From = FromOf(Header);
  Summary.Subject = HeaderValue(Header, "Subject");
  Summary.MessageId = HeaderValue(Header, "Message-ID");
}

bool TNMPOP3::TakeSummary(const std::string& Reply, TSummary& Summary) {
  if (IsPositive(Reply)) {
    FTopShown = true;
    ReadSummary(Summary);
    return true;
  }
  if (FTopShown) return false;
  // TOP is optional: a server that never said it has it gets its mail
  // counted all the same, without the header. LIST still has to know the
  // message.
  Summary = TSummary();
  return true;
}

bool TNMPOP3::Logon(bool WithListing) {
  for (int Attempt = 1;; ++Attempt) {
    // A line break would end the command early and send what follows it
    // as a command of its own, one that might change the mailbox.
    if (UserID.find_first_of("\r\n") != std::string::npos || Password.find_first_of("\r\n") != std::string::npos)
      throw Exception("POP3 user name or password holds a line break");
    std::string Refusal;
    if (FPipelining) {
      // The encryption is settled: the logon goes out in one piece. What
      // follows the password waits for its answer: a server may hand the
      // connection to another process once the password is taken, and what
      // was written behind it is then lost (Courier does). That costs a
      // round trip; STAT and UIDL then go out together, with the size
      // listing for the summaries asked ahead, so that its answer is there
      // by the time they are.
      Send(std::vector<std::string>{"USER " + UserID, "PASS " + Password});
      const std::string UserReply = ReadReply();
      const std::string PasswordReply = ReadReply();
      if (IsPositive(UserReply) && IsPositive(PasswordReply)) {
        if (OnAuthenticationSucceeded) OnAuthenticationSucceeded();
        if (!WithListing) return false;
        std::vector<std::string> Commands = {"STAT", "UIDL"};
        if (PrefetchSummaries) {
          Commands.push_back("LIST");
          FSizesTried = FListPending = true;
        }
        Send(Commands);
        return true;
      }
      // The answer to PASS after a refused USER says only that.
      Refusal = IsPositive(UserReply) ? PasswordReply : UserReply;
    } else {
      Send("USER " + UserID);
      Refusal = ReadReply();
      if (IsPositive(Refusal)) {
        Send("PASS " + Password);
        Refusal = ReadReply();
        if (IsPositive(Refusal)) {
          if (OnAuthenticationSucceeded) OnAuthenticationSucceeded();
          return false;
        }
      }
    }
    if (!BlamesTheCredentials(Refusal)) throw Exception("POP3 server refused the logon: " + ReplyText(Refusal));
    if (Attempt == 2) throw Exception(AuthenticationFailed);
    bool Handled = false;
    // The user's time at the logon dialog is not the server's.
    const uint32_t Asked = GetTickCount();
    if (OnAuthenticationFailed) OnAuthenticationFailed(Handled);
    FConnection.ExtendConversation(GetTickCount() - Asked);
    if (!Handled) throw Exception(AuthenticationFailed);
    // Before the logon a server speaks only when spoken to: whatever came
    // while the user typed, its end of the connection included, says that
    // it gave up waiting (a time-out, or one refusal is all it allows).
    // The answer goes out on a new connection, decided on afresh.
    if (FConnection.DataReady()) {
      FConnection.Close();
      FConnection.Open(Host, Port, TimeOut, ConversationTimeOut);
      FAwaitingReply = true;
      StartSession(Memory().GreetingFirst.count(ServerName()) == 0);
    }
  }
}

std::vector<std::string> TNMPOP3::ReadCapabilities() {
  // Servers without CAPA refuse it; they simply get no pipelining.
  FPipelining = false;
  FTopShown = false;
  FDeletesWhatIsRead = false;
  FCapaRefusal.clear();
  std::vector<std::string> Capabilities;
  const bool Ahead = FCapaAhead;
  if (!Ahead) Send("CAPA");
  std::string Reply = ReadReply();
  FCapaAhead = false;
  if (!IsPositive(Reply) && Ahead) {
    // The refusal may be of a command that came before the greeting: asked
    // in turn, the answer is the one the encryption decision can rest on.
    // From now on this server is asked in turn only.
    Memory().GreetingFirst.insert(ServerName());
    Send("CAPA");
    Reply = ReadReply();
  }
  if (!IsPositive(Reply)) {
    FCapaRefusal = ReplyText(Reply);
    return Capabilities;
  }
  ReadBlock(Capabilities, MaxHeaderBlock);
  for (std::string& Line : Capabilities) Line = WithoutLineEnd(Line);
  FPipelining = HasCapability(Capabilities, "PIPELINING");
  FTopShown = HasCapability(Capabilities, "TOP");
  FDeletesWhatIsRead = DeletesWhatIsRead(Capabilities);
  return Capabilities;
}

void TNMPOP3::StartEncryption() {
  FConnection.Upgrade([&](std::unique_ptr<TPop3Transport> Plain) { 
    return StartTls(std::move(Plain), Host, TimeOut, FConnection.ConversationDeadline());
  });
}

bool TNMPOP3::EncryptionRequired(bool Offered) {
  bool Required = false;
  if (OnEncryptionDecision) OnEncryptionDecision(Offered, Required);
  return Required;
}

void TNMPOP3::NegotiateEncryption() {
  if (SecureConnection) {
    // Encrypted since the first byte; the handshake has succeeded.
    EncryptionRequired(true);
    ReadCapabilities();
    return;
  }
  std::vector<std::string> Capabilities = ReadCapabilities();
  const bool Offered = HasCapability(Capabilities, "STLS");
  const bool Required = EncryptionRequired(Offered);
  // Offered means required: a refusal ends the check, never a logon in the
  // clear. A server that offered it before and now does not may have a
  // man in the middle that took the offer out.
  auto NoLonger = [&](const std::string& Why) {
    throw ETlsError(
        Format("The server %s no longer offers encryption (%s); the logon is not sent in the clear", {Host, Why}));
  };
  if (!Offered) {
    if (!Required) return;
    NoLonger(FCapaRefusal.empty() ? "STLS is missing from its capabilities" : "CAPA refused: " + FCapaRefusal);
  }
  Send("STLS");
  std::string Started = ReadReply();
  if (!IsPositive(Started)) NoLonger("STLS refused: " + ReplyText(Started));
  StartEncryption();
  // What the server said in the clear may have been tampered with.
  ReadCapabilities();
}

TPop3ServerMemory& TNMPOP3::Memory() {
  if (!ServerMemory) ServerMemory = std::make_shared<TPop3ServerMemory>();
  return *ServerMemory;
}

std::string TNMPOP3::ServerName() const { return Host + ":" + IntToStr(Port); }

void TNMPOP3::Connect() {
  if (UserID.empty() || Password.empty()) {
    bool Handled = false;
    if (OnAuthenticationNeeded) OnAuthenticationNeeded(Handled);
    if (!Handled) throw Exception(AuthenticationFailed);
  }
  const bool Ahead = Memory().GreetingFirst.count(ServerName()) == 0;
  try {
    Converse(Ahead);
  } catch (const EPop3Timeout&) {
    throw;
  } catch (const EPop3Error&) {
    // A server that greets and then hangs up on a command written before
    // its greeting is asked again, in turn, and from now on; nothing of the
    // logon has gone out yet. One that hangs up without a greeting is down,
    // not minding the order.
    if (!FCapaAhead || !FGreetingRead) throw;
    Memory().GreetingFirst.insert(ServerName());
    Converse(false);
  }
}

void TNMPOP3::StartSession(bool CapabilitiesAhead) {
  FCapaAhead = false;
  FGreetingRead = false;
  if (SecureConnection) StartEncryption();
  // CAPA tells nothing and needs no greeting: written with the connection,
  // its answer comes with the greeting instead of a round trip later, and
  // the encryption decision still waits for it.
  if (CapabilitiesAhead) {
    Send("CAPA");
    FCapaAhead = true;
  }
  std::string Greeting = ReadReply();
  FGreetingRead = true;
  if (!IsPositive(Greeting)) RaiseReply(Greeting);
  // Nothing of the logon may go out before this has decided.
  NegotiateEncryption();
}

void TNMPOP3::Converse(bool CapabilitiesAhead) {
  FMessageCount = 0;
  FMessageCountKnown = false;
  FPipelining = false;
  FTopShown = false;
  FSizesTried = false;
  FSizes.clear();
  FUidlPending = false;
  FUidlReplyRead = false;
  FListPending = false;
  FRequests.clear();
  FRequestBytes = 0;
  FQuitSent = false;
  FUniqueIdBytes = 0;
  Guarded([&] { FConnection.Open(Host, Port, TimeOut, ConversationTimeOut); });
  FAwaitingReply = true;
  try {
    Guarded([&] {
      StartSession(CapabilitiesAhead);
      // A server that pipelines gets the UIDL listing asked for with STAT,
      // both written as the logon is taken: no round trip of their own.
      if (Logon(FPipelining && PrefetchUniqueIds))
        FUidlPending = true;
      else
        Send("STAT");
      std::string Reply = ReadReply();
      if (!IsPositive(Reply)) RaiseReply(Reply);
      int32_t Count = 0;
      const bool Read = TryParseDecimal(Field(WithoutLineEnd(Reply), 1), Count);
      FMessageCount = Read ? Count : 0;
      FMessageCountKnown = Read && Count >= 0;
      if (FMessageCount > MaxMessages)
        throw Exception(Format("POP3 server reports %d messages, more than the %d one check takes",
                               {static_cast<int64_t>(FMessageCount), static_cast<int64_t>(MaxMessages)}));
      // The first line of the UIDL reply is right behind STAT's: a server
      // that refuses the listing is not asked for summaries ahead, since
      // the messages would be asked one by one again.
      if (FUidlPending && PrefetchSummaries && FMessageCount > 0) {
        FUidlReply = ReadReply();
        FUidlReplyRead = true;
      }
      if (FUidlReplyRead && IsExactlyPositive(WithoutLineEnd(FUidlReply)) && !FDeletesWhatIsRead) {
        // The server is busy with the listings meanwhile: these requests
        // keep it busy after them, instead of waiting a round trip for
        // FetchSummaries to ask.
        std::vector<int32_t> First(
            std::min<std::size_t>(static_cast<std::size_t>(FMessageCount), MaxMessagesAheadOfListing));
        for (std::size_t I = 0; I < First.size(); ++I) First[I] = static_cast<int32_t>(I + 1);
        std::size_t Next = 0;
        RequestSummaries(First, Next, false, false);
      }
    });
  } catch (...) {
    // A refusal leaves the conversation in step: say goodbye before closing.
    if (FConnection.Connected()) {
      try {
        SkipPending();
        Send("QUIT");
        ReadReply();
      } catch (...) {
      }
    }
    FConnection.Close();
    FMessageCount = 0;
    FMessageCountKnown = false;
    throw;
  }
}

std::string TNMPOP3::FetchUniqueId(int32_t Number) {
  return Guarded([&] {
    SkipPending();
    Send("UIDL " + IntToStr(Number));
    std::string Reply = ReadReply();
    // The line end belongs to the last field: a bare "+OK" is no answer.
    if (!IsExactlyPositive(Reply)) RaiseReply(Reply);
    std::string Id = UniqueIdOf(Reply);
    HoldUniqueId(Id);
    return Id;
  });
}

void TNMPOP3::HoldUniqueId(const std::string& Id) {
  FUniqueIdBytes += Id.size() + sizeof(std::string);
  // The conversation is still in step: the caller can say goodbye.
  if (FUniqueIdBytes > MaxUniqueIdBytes) throw Exception("POP3 unique ids take more memory than one check allows");
}

void TNMPOP3::FetchSummary(int32_t Number) {
  if (FDeletesWhatIsRead) {
    FetchSizesOnly({Number}, [this](int32_t, const TSummary& Summary) { FSummary = Summary; });
    return;
  }
  Guarded([&] {
    SkipPending();
    Send("TOP " + IntToStr(Number) + " 0");
    std::string Reply = ReadReply();
    if (!TakeSummary(Reply, FSummary)) RaiseReply(Reply);
    Send("LIST " + IntToStr(Number));
    FSummary.Bytes = SizeOf(Number, ReadReply());
  });
}

int32_t TNMPOP3::SizeOf(int32_t Number, const std::string& Reply) const {
  int32_t Bytes = 0;
  if (!TryParseDecimal(Trim(Field(Reply, 2)), Bytes))
    throw Exception("POP3 server gave no size for message " + IntToStr(Number) + ": " + ReplyText(Reply));
  return Bytes;
}

void TNMPOP3::Disconnect() {
  if (!FConnection.Connected()) return;
  std::string Reply;
  try {
    SkipPending();
    if (!FQuitSent) Send("QUIT");
    FQuitSent = false;
    Reply = ReadReply();
  } catch (...) {
    FConnection.Close();
    throw;
  }
  FConnection.Close();
  if (!IsPositive(Reply)) RaiseReply(Reply);
}

std::string TNMPOP3::TakeUidlReply() {
  FUidlPending = false;
  if (!FUidlReplyRead) return ReadReply();
  FUidlReplyRead = false;
  return std::move(FUidlReply);
}

void TNMPOP3::SkipPendingListing() {
  if (!FUidlPending) return;
  if (IsPositive(TakeUidlReply())) SkipBlock();
}

void TNMPOP3::SkipPending() {
  // The answer to a CAPA written ahead comes right behind the greeting. The
  // flag stays while it cannot be read: Connect asks such a server again.
  if (FCapaAhead && FGreetingRead) {
    const std::string Reply = ReadReply();
    FCapaAhead = false;
    if (IsPositive(Reply)) SkipBlock();
  }
  SkipPendingListing();
  ReadPendingSizeListing();
  while (!FRequests.empty()) {
    const TSummaryRequest Request = FRequests.front();
    FRequests.pop_front();
    if (IsPositive(ReadReply())) SkipBlock();
    if (Request.Paired) ReadReply();
  }
  FRequestBytes = 0;
}

void TNMPOP3::ReadPendingSizeListing() {
  if (!FListPending) return;
  FListPending = false;
  ReadSizeListing();
}

void TNMPOP3::SkipBlock() { ReadListing([](std::string_view) {}); }

bool TNMPOP3::FetchUniqueIds(std::vector<std::string>& Ids) {
  Ids.clear();
  try {
    if (FetchUniqueIds([&](int32_t, std::string_view Id) { Ids.emplace_back(Id); })) return true;
  } catch (...) {
    Ids.clear();
    throw;
  }
  Ids.clear();
  return false;
}

bool TNMPOP3::FetchUniqueIds(const TUniqueIdEvent& OnId) {
  if (FMessageCount <= 0) {
    Guarded([&] { SkipPendingListing(); });
    return true;
  }
  return Guarded([&] {
    std::string Reply;
    if (FUidlPending) {
      Reply = TakeUidlReply();
    } else {
      SkipPending();
      Send("UIDL");
      Reply = ReadReply();
    }
    if (!IsPositive(Reply)) return false;
    // The single command needs exactly "+OK"; the listing stands in for it
    // only then, and only when it numbers the messages 1 to MessageCount in order.
    bool Usable = IsExactlyPositive(WithoutLineEnd(Reply));
    bool Overrun = false;
    int32_t Listed = 0;
    ReadListing([&](std::string_view Line) {
      if (!Usable) return;
      if (Listed == FMessageCount || !NumbersMessage(Line, Listed + 1)) {
        Usable = false;
        return;
      }
      ++Listed;
      if (Overrun) return;
      const std::string_view Id = IdOfListingLine(Line);
      // Counted as if held whole, as the single commands count them.
      FUniqueIdBytes += Id.size() + sizeof(std::string);
      if (FUniqueIdBytes > MaxUniqueIdBytes) {
        Overrun = true;
        return;
      }
      try {
        OnId(Listed, Id);
      } catch (...) {
        // The rest of the listing is still on its way: this conversation is over.
        FConnection.Close();
        throw;
      }
    });
    if (!Usable || Listed != FMessageCount) return false;
    // The listing has been read to its end: the caller can say goodbye.
    if (Overrun) throw Exception("POP3 unique ids take more memory than one check allows");
    return true;
  });
}

void TNMPOP3::FetchSizeListing() {
  FSizesTried = true;
  FSizes.clear();
  if (FMessageCount <= 0) return;
  Send("LIST");
  ReadSizeListing();
}

void TNMPOP3::ReadSizeListing() {
  FSizesTried = true;
  FSizes.clear();
  std::string Reply = ReadReply();
  if (!IsPositive(Reply)) return;
  bool Usable = true;
  ReadListing([&](std::string_view Line) {
    if (!Usable) return;
    const auto Number = static_cast<int32_t>(FSizes.size() + 1);
    if (Number > FMessageCount || !NumbersMessage(Line, Number)) {
      Usable = false;
      return;
    }
    std::string Single = "+OK ";
    Single += Line;
    FSizes.push_back(std::move(Single));
  });
  if (!Usable || FSizes.size() != static_cast<std::size_t>(FMessageCount)) FSizes.clear();
}

void TNMPOP3::FetchSizesOnly(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary) {
  Guarded([&] {
    SkipPending();
    if (!FSizesTried) FetchSizeListing();
    for (int32_t Number : Numbers) {
      const bool Listed = Number >= 1 && static_cast<std::size_t>(Number) <= FSizes.size();
      std::string SizeReply;
      if (Listed) {
        SizeReply = FSizes[static_cast<std::size_t>(Number) - 1];
      } else {
        Send("LIST " + IntToStr(Number));
        SizeReply = ReadReply();
      }
      TSummary Summary;
      Summary.Bytes = SizeOf(Number, SizeReply);
      OnSummary(Number, Summary);
    }
  });
}

void TNMPOP3::FetchSummaries(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary, bool Last) {
  if (Numbers.empty()) return;
  // On a server that deletes what was read, TOP would cost the user the
  // mail that is announced.
  if (FDeletesWhatIsRead) {
    FetchSizesOnly(Numbers, OnSummary);
    return;
  }
  Guarded([&] {
    SkipPendingListing();
    if (FPipelining) {
      FetchSummariesPipelined(Numbers, OnSummary, Last);
      return;
    }
    if (!FSizesTried) FetchSizeListing();
    for (std::size_t I = 0; I < Numbers.size(); ++I) FetchSummaryBatch(&Numbers[I], 1, OnSummary);
  });
}

bool TNMPOP3::CountOnSizeListing() const {
  // Requests written while the listing is on its way are all alike.
  return !FRequests.empty() && !FRequests.front().Paired;
}

std::size_t TNMPOP3::RequestWindow() const {
  // A request always fits, so that the pipeline never stalls empty.
  return std::max<std::size_t>(std::min(MaxCommandBytesInFlight, FConnection.SendBuffer() / 2), 64);
}

std::size_t TNMPOP3::RequestBytes(int32_t Number, bool Paired) {
  const std::size_t Digits = DecimalDigits(Number);
  return sizeof "TOP  0\r\n" - 1 + Digits + (Paired ? sizeof "LIST \r\n" - 1 + Digits : 0);
}

void TNMPOP3::RequestSummaries(const std::vector<int32_t>& Numbers, std::size_t& Next, bool Wanted, bool Last) {
  if (FMessageCount <= 0) FSizesTried = true;  // nothing a listing could give
  std::vector<std::string> Commands;
  if (!FSizesTried) {
    // A few summaries of a large mailbox take their sizes one by one: the
    // listing of every size would cost more than all their "LIST n" on a
    // slow link. Otherwise it goes out ahead of the first requests.
    FSizesTried = true;
    const auto Asked = static_cast<int64_t>(Numbers.size() - Next);
    if (Asked * ListingPaysFromOneIn > FMessageCount) {
      Commands.push_back("LIST");
      FListPending = true;
    }
  }
  // Only a few requests go out before the listing's reply: enough to keep
  // the server busy for its round trip. Where they cannot cover the
  // mailbox they count on the listing, and FetchSummariesPipelined asks
  // again those it turns out not to stand for; in a smaller mailbox they go
  // out with their "LIST n" until the listing has shown that it stands in
  // for those, so that QUIT can follow them. Without the listing each
  // "TOP n 0" goes out with its "LIST n".
  const bool CountOnListing = FListPending && FMessageCount > static_cast<int32_t>(MaxMessagesAheadOfListing);
  const bool Paired = FSizes.empty() && !CountOnListing;
  const std::size_t Ahead = FListPending ? MaxMessagesAheadOfListing : MaxMessagesInFlight;
  const std::size_t Window = RequestWindow();
  while (Next < Numbers.size() && FRequests.size() < Ahead) {
    const std::size_t Bytes = RequestBytes(Numbers[Next], Paired);
    if (FRequestBytes + Bytes > Window) break;
    FRequestBytes += Bytes;
    Commands.push_back("TOP " + IntToStr(Numbers[Next]) + " 0");
    if (Paired) Commands.push_back("LIST " + IntToStr(Numbers[Next]));
    FRequests.push_back({Numbers[Next], Paired, Wanted});
    ++Next;
  }
  // Requests that count on a listing not read yet may have to be asked again.
  const bool MayAskAgain = FListPending && CountOnSizeListing();
  if (Last && Next == Numbers.size() && !FQuitSent && !MayAskAgain) {
    Commands.push_back("QUIT");
    FQuitSent = true;
  }
  if (!Commands.empty()) Send(Commands);
}

void TNMPOP3::FetchSummariesPipelined(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary,
                                      bool Last) {
  // Requests written ahead stand for the first messages asked for where they
  // ask for them in the same order; the others are read and dropped.
  std::size_t Next = 0;  // the next message to ask for
  for (TSummaryRequest& Request : FRequests) {
    Request.Wanted = Next < Numbers.size() && Numbers[Next] == Request.Number;
    if (Request.Wanted) ++Next;
  }
  RequestSummaries(Numbers, Next, true, Last);
  if (FListPending) {
    ReadPendingSizeListing();
    if (FSizes.empty() && CountOnSizeListing()) {
      // The listing does not stand in for "LIST n": every request so far
      // counted on it, so all are asked again with their "LIST n", and the
      // answers to the first ones are read and dropped.
      for (TSummaryRequest& Request : FRequests) Request.Wanted = false;
      Next = 0;
    }
    RequestSummaries(Numbers, Next, true, Last);
  }
  // Topped up once half of what is in flight has been answered: fewer, larger writes.
  auto Low = [&] { return FRequestBytes <= RequestWindow() / 2 && FRequests.size() <= MaxMessagesInFlight / 2; };

  // The first failure ends the summaries; the replies still on their way
  // are read so that the conversation stays in step for QUIT.
  bool Failed = false;
  std::string Error;
  try {
    while (!FRequests.empty()) {
      const TSummaryRequest Request = FRequests.front();
      FRequests.pop_front();
      const int32_t Number = Request.Number;
      std::string Reply = ReadReply();
      const bool Wanted = Request.Wanted && !Failed;
      if (Wanted) {
        if (!TakeSummary(Reply, FSummary)) {
          Failed = true;
          Error = ReplyText(Reply);
        }
      } else if (IsPositive(Reply)) {
        FTopShown = true;
        SkipBlock();
      }
      std::string SizeReply;
      if (Request.Paired) SizeReply = ReadReply();
      FRequestBytes -= RequestBytes(Number, Request.Paired);
      if (!Failed && Low()) RequestSummaries(Numbers, Next, true, Last);
      if (Failed || !Wanted) continue;
      if (!Request.Paired) {
        bool Known = Number >= 1 && static_cast<std::size_t>(Number) <= FSizes.size();
        if (Known) SizeReply = FSizes[static_cast<std::size_t>(Number) - 1];
      }
      try {
        FSummary.Bytes = SizeOf(Number, SizeReply);
      } catch (const Exception& E) {
        Failed = true;
        Error = E.Message();
        continue;
      }
      try {
        OnSummary(Number, FSummary);
      } catch (...) {
        // Replies may still be on their way: this conversation is over.
        FConnection.Close();
        throw;
      }
    }
  } catch (const EPop3Error&) {
    // A server that hangs up after its refusal: the refusal is what
    // went wrong, as it is when the messages are asked one by one.
    if (!Failed) throw;
    FConnection.Close();
    throw Exception(Error);
  }
  if (Failed) throw Exception(Error);
}

void TNMPOP3::FetchSummaryBatch(const int32_t* Numbers, std::size_t Count, const TSummaryEvent& OnSummary) {
  const bool Listed = !FSizes.empty();
  // A server that does not pipeline gets LIST only after it has answered TOP.
  const bool ListAfterTop = !Listed && !FPipelining;
  std::vector<std::string> Commands;
  for (std::size_t I = 0; I < Count; ++I) {
    Commands.push_back("TOP " + IntToStr(Numbers[I]) + " 0");
    if (!Listed && !ListAfterTop) Commands.push_back("LIST " + IntToStr(Numbers[I]));
  }
  Send(Commands);
  // The first failure ends the summaries; the replies still on their way
  // are read so that the conversation stays in step for QUIT.
  bool Failed = false;
  std::string Error;
  try {
    for (std::size_t I = 0; I < Count; ++I) {
      const int32_t Number = Numbers[I];
      std::string Reply = ReadReply();
      const bool Have = TakeSummary(Reply, FSummary);
      if (!Have && !Failed) {
        Failed = true;
        Error = ReplyText(Reply);
      }
      std::string SizeReply;
      if (!Listed) {
        if (ListAfterTop) {
          if (!Have) break;
          Send("LIST " + IntToStr(Number));
        }
        SizeReply = ReadReply();
      }
      if (Failed) continue;
      if (Listed) {
        bool Known = Number >= 1 && static_cast<std::size_t>(Number) <= FSizes.size();
        if (Known) SizeReply = FSizes[static_cast<std::size_t>(Number) - 1];
      }
      try {
        FSummary.Bytes = SizeOf(Number, SizeReply);
      } catch (const Exception& E) {
        Failed = true;
        Error = E.Message();
        continue;
      }
      try {
        OnSummary(Number, FSummary);
      } catch (...) {
        // Replies may still be on their way: this conversation is over.
        FConnection.Close();
        throw;
      }
    }
  } catch (const EPop3Error&) {
    // A server that hangs up after its refusal: the refusal is what
    // went wrong, as it is when the messages are asked one by one.
    if (!Failed) throw;
    FConnection.Close();
    throw Exception(Error);
  }
  if (Failed) throw Exception(Error);
}
