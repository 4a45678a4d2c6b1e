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

// Whether a listing's lines (UIDL, LIST) give the messages 1 to Count in
// order, one a line: only then does it stand in for the single commands.
bool ListsEveryMessage(const std::vector<std::string>& Lines, int32_t Count) {
  if (Lines.size() != static_cast<std::size_t>(Count)) return false;
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    int32_t Number = 0;
    if (!TryParseDecimal(Field(Lines[I], 0), Number) || Number != static_cast<int32_t>(I + 1)) return false;
  }
  return true;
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

void TNMPOP3::Logon() {
  for (int Attempt = 1;; ++Attempt) {
    // A line break would end the command early and send what follows it
    // as a command of its own, one that might change the mailbox.
    if (UserID.find_first_of("\r\n") != std::string::npos || Password.find_first_of("\r\n") != std::string::npos)
      throw Exception("POP3 user name or password holds a line break");
    Send("USER " + UserID);
    std::string Reply = ReadReply();
    if (IsPositive(Reply)) {
      Send("PASS " + Password);
      Reply = ReadReply();
      if (IsPositive(Reply)) return;
    }
    if (Attempt == 2) throw Exception(AuthenticationFailed);
    bool Handled = false;
    // The user's time at the logon dialog is not the server's.
    const uint32_t Asked = GetTickCount();
    if (OnAuthenticationFailed) OnAuthenticationFailed(Handled);
    FConnection.ExtendConversation(GetTickCount() - Asked);
    if (!Handled) throw Exception(AuthenticationFailed);
  }
}

std::vector<std::string> TNMPOP3::ReadCapabilities() {
  // Servers without CAPA refuse it; they simply get no pipelining.
  FPipelining = false;
  FCapaRefusal.clear();
  std::vector<std::string> Capabilities;
  Send("CAPA");
  std::string Reply = ReadReply();
  if (!IsPositive(Reply)) {
    FCapaRefusal = WithoutLineEnd(Reply);
    return Capabilities;
  }
  ReadBlock(Capabilities, MaxHeaderBlock);
  for (std::string& Line : Capabilities) Line = WithoutLineEnd(Line);
  FPipelining = HasCapability(Capabilities, "PIPELINING");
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
  if (!IsPositive(Started)) NoLonger("STLS refused: " + WithoutLineEnd(Started));
  StartEncryption();
  // What the server said in the clear may have been tampered with.
  ReadCapabilities();
}

void TNMPOP3::Connect() {
  FMessageCount = 0;
  FPipelining = false;
  FSizesTried = false;
  FSizes.clear();
  FUidlPending = false;
  FUniqueIdBytes = 0;
  if (UserID.empty() || Password.empty()) {
    bool Handled = false;
    if (OnAuthenticationNeeded) OnAuthenticationNeeded(Handled);
    if (!Handled) throw Exception(AuthenticationFailed);
  }
  Guarded([&] { FConnection.Open(Host, Port, TimeOut, ConversationTimeOut); });
  FAwaitingReply = true;
  try {
    Guarded([&] {
      if (SecureConnection) StartEncryption();
      std::string Greeting = ReadReply();
      if (!IsPositive(Greeting)) RaiseReply(Greeting);
      // Nothing of the logon may go out before this has decided.
      NegotiateEncryption();
      Logon();
      // A server that pipelines gets the UIDL listing asked for with STAT:
      // one round trip less for FetchUniqueIds.
      if (FPipelining && PrefetchUniqueIds) {
        Send(std::vector<std::string>{"STAT", "UIDL"});
        FUidlPending = true;
      } else {
        Send("STAT");
      }
      std::string Reply = ReadReply();
      if (!IsPositive(Reply)) RaiseReply(Reply);
      int32_t Count = 0;
      FMessageCount = TryParseDecimal(Field(WithoutLineEnd(Reply), 1), Count) ? Count : 0;
      if (FMessageCount > MaxMessages)
        throw Exception(Format("POP3 server reports %d messages, more than the %d one check takes",
                               {static_cast<int64_t>(FMessageCount), static_cast<int64_t>(MaxMessages)}));
    });
  } catch (...) {
    // A refusal leaves the conversation in step: say goodbye before closing.
    if (FConnection.Connected()) {
      try {
        SkipPendingListing();
        Send("QUIT");
        ReadReply();
      } catch (...) {
      }
    }
    FConnection.Close();
    FMessageCount = 0;
    throw;
  }
}

std::string TNMPOP3::FetchUniqueId(int32_t Number) {
  return Guarded([&] {
    SkipPendingListing();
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
  Guarded([&] {
    SkipPendingListing();
    Send("TOP " + IntToStr(Number) + " 0");
    std::string Reply = ReadReply();
    if (!IsPositive(Reply)) RaiseReply(Reply);
    ReadSummary(FSummary);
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
    SkipPendingListing();
    Send("QUIT");
    Reply = ReadReply();
  } catch (...) {
    FConnection.Close();
    throw;
  }
  FConnection.Close();
  if (!IsPositive(Reply)) RaiseReply(Reply);
}

void TNMPOP3::SkipPendingListing() {
  if (!FUidlPending) return;
  FUidlPending = false;
  std::string Reply = ReadReply();
  std::vector<std::string> Lines;
  if (IsPositive(Reply)) ReadBlock(Lines, MaxListing);
}

bool TNMPOP3::FetchUniqueIds(std::vector<std::string>& Ids) {
  Ids.clear();
  if (FMessageCount <= 0) {
    Guarded([&] { SkipPendingListing(); });
    return true;
  }
  return Guarded([&] {
    if (FUidlPending)
      FUidlPending = false;
    else
      Send("UIDL");
    std::string Reply = ReadReply();
    if (!IsPositive(Reply)) return false;
    std::vector<std::string> Lines;
    ReadBlock(Lines, MaxListing);
    // The single command needs exactly "+OK"; the listing stands in for it only then.
    if (!IsExactlyPositive(WithoutLineEnd(Reply)) || !ListsEveryMessage(Lines, FMessageCount)) return false;
    Ids.reserve(Lines.size());
    // The listing line is what the single reply carries after its status.
    for (const std::string& Line : Lines) {
      Ids.push_back(UniqueIdOf("+OK " + Line));
      HoldUniqueId(Ids.back());
    }
    return true;
  });
}

void TNMPOP3::FetchSizeListing() {
  FSizesTried = true;
  FSizes.clear();
  if (FMessageCount <= 0) return;
  Send("LIST");
  std::string Reply = ReadReply();
  if (!IsPositive(Reply)) return;
  std::vector<std::string> Lines;
  ReadBlock(Lines, MaxListing);
  if (!ListsEveryMessage(Lines, FMessageCount)) return;
  FSizes.reserve(Lines.size());
  for (std::string& Line : Lines) FSizes.push_back("+OK " + Line);
}

void TNMPOP3::FetchSummaries(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary) {
  if (Numbers.empty()) return;
  Guarded([&] {
    SkipPendingListing();
    if (!FSizesTried) FetchSizeListing();
    const std::size_t Depth = FPipelining ? PipelineDepth : 1;
    for (std::size_t Start = 0; Start < Numbers.size(); Start += Depth)
      FetchSummaryBatch(&Numbers[Start], std::min(Depth, Numbers.size() - Start), OnSummary);
  });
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
      const bool Have = IsPositive(Reply);
      if (Have) {
        ReadSummary(FSummary);
      } else if (!Failed) {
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
