// A POP3 client (RFC 1939) that only reads a mailbox: it never sends a
// command that changes it. Every network wait is bounded by TimeOut and keeps
// the program's window messages flowing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/Pop3Connection.h"
#include "sys/Classes.h"

// The parts of one message's header that a summary fetch delivers.
struct TSummary {
  std::string From;   // the last From field after its colon, unfolded (FromOf)
  int32_t Bytes = 0;  // the size from the reply to LIST
  std::string Subject;
  std::string MessageId;
  std::string Header;  // the header lines as received, each ending with CR LF
};

// Raised for authentication; Handled comes in False.
using THandlerEvent = std::function<void(bool& Handled)>;
// Raised at the encryption decision of each connection, before anything of
// the logon is sent. Offered: the server offers TLS now (STLS listed, or
// the connection is encrypted from the start and its handshake succeeded);
// the handler remembers that. Required comes in False; set, a connection
// without TLS ends before the logon.
using TEncryptionEvent = std::function<void(bool Offered, bool& Required)>;

// What clients learn of the servers they meet, kept by whoever owns it for
// as long as it lives, so that a client made for one check starts from what
// the clients before it found.
struct TPop3ServerMemory {
  // Servers ("host:port") that hung up on, or refused, a CAPA written
  // before their greeting: they are asked in turn.
  std::set<std::string> GreetingFirst;
};

class TNMPOP3 : public TComponent {
 public:
  explicit TNMPOP3(TComponent* Owner);
  ~TNMPOP3() override;

  std::string Host;
  int32_t Port = 110;
  std::string UserID;
  std::string Password;
  int32_t TimeOut = 0;  // milliseconds for each single wait; 0 waits without limit
  // Milliseconds for one whole conversation, from Connect to Disconnect,
  // the time the authentication events take left out; 0 without limit.
  int32_t ConversationTimeOut = 0;
  // TLS from the first byte; otherwise the connection is upgraded with STLS
  // when the server offers it. Either way the certificate must be trusted
  // and issued for Host, or nothing is sent.
  bool SecureConnection = false;

  // Set when FetchUniqueIds will follow Connect: a server that pipelines
  // then gets UIDL together with STAT.
  bool PrefetchUniqueIds = false;
  // Set as well when FetchSummaries will follow for about every message (a
  // check that knows no id yet): a server that pipelines then gets LIST as
  // soon as it has taken the password, and the first summary requests as
  // soon as STAT has answered, while the UIDL listing is still on its way.
  // Requests for messages that FetchSummaries then does not ask for are
  // read and dropped.
  bool PrefetchSummaries = false;

  // The owner hands in one memory for the clients before and after this
  // one; left as it is, the client remembers for its own life only.
  std::shared_ptr<TPop3ServerMemory> ServerMemory = std::make_shared<TPop3ServerMemory>();

  // Needed: a credential is missing, before connecting. Failed: the server
  // refused them as wrong (no response code, or AUTH); a refusal with any
  // other code (IN-USE, LOGIN-DELAY, SYS/TEMP ...) ends Connect with the
  // server's text instead, since other credentials would not help.
  THandlerEvent OnAuthenticationNeeded;
  THandlerEvent OnAuthenticationFailed;
  // The server has accepted UserID and Password.
  std::function<void()> OnAuthenticationSucceeded;
  TEncryptionEvent OnEncryptionDecision;

  // The longest header block a summary accepts.
  static constexpr std::size_t MaxHeaderBlock = 1024 * 1024;
  // What the summaries keep in flight when the server pipelines: new
  // requests go out as replies come in, within both bounds. The bytes stay
  // within half of the socket's send buffer as the system granted it, so a
  // send never waits for a server that has stopped reading until its
  // replies are read; the rest of the half is room for encryption.
  static constexpr std::size_t MaxMessagesInFlight = 16384;
  // Before the size listing has answered: what a server that answers some
  // fifty summaries a millisecond gets through in a round trip of 40 ms
  // and more, so that it need not wait for the listing to reach the client.
  static constexpr std::size_t MaxMessagesAheadOfListing = 4096;
  // Summaries of more than one message in this many ask for the listing of
  // every size; fewer take each size with its own "LIST n".
  static constexpr int64_t ListingPaysFromOneIn = 8;
  static constexpr std::size_t MaxCommandBytesInFlight = TPop3Connection::SendBufferSize / 2;
  // The most messages one conversation takes from a mailbox: far above any
  // real one, and a server claiming more fails the conversation at STAT.
  static constexpr int32_t MaxMessages = 1000000;
  // The most the unique ids of one conversation may take in memory, listed
  // or asked one by one, each counted with the string that holds it.
  static constexpr std::size_t MaxUniqueIdBytes = 64 * 1024 * 1024;

  // Connects, logs on and asks STAT. CAPA is written with the connection,
  // ahead of the greeting; a server that refuses it, or greets and then
  // hangs up on it, is asked in turn (on a new connection when it hung up),
  // and so from then on, as long as ServerMemory lives. What follows PASS
  // is written only once PASS has answered.
  void Connect();
  int32_t MessageCount() const { return FMessageCount; }
  // Whether the reply to STAT gave a count that can be read (a number not
  // below zero); MessageCount cannot tell an empty mailbox from a reply
  // without a count, which it gives as 0.
  bool MessageCountKnown() const { return FMessageCountKnown; }
  // The third field of the reply to "UIDL n" (with the line end when no blank follows it).
  std::string FetchUniqueId(int32_t Number);
  // "TOP n 0", then "LIST n"; fills Summary(). A server that refuses TOP
  // without having shown that it has it (in its capabilities, or a TOP
  // answered in this conversation) gives a summary without header.
  void FetchSummary(int32_t Number);
  const TSummary& Summary() const { return FSummary; }
  // QUIT when connected; the connection is closed in every case.
  void Disconnect();
  bool Connected() const { return FConnection.Connected(); }

  // Batch forms with the results of the single ones, in a few round trips.
  // Whether the server announced PIPELINING in its reply to CAPA.
  bool Pipelining() const { return FPipelining; }
  // One "UIDL" listing: Ids[n - 1] is what FetchUniqueId(n) gives, for every
  // n from 1 to MessageCount. False, with the connection still usable, when
  // the server refuses the listing or it does not number the messages 1 to
  // MessageCount in order.
  bool FetchUniqueIds(std::vector<std::string>& Ids);
  // The same listing handed over line by line as it arrives, without a copy
  // of each id: OnId(n, what FetchUniqueId(n) gives), valid during the call.
  // When it returns false, the ids handed over so far do not count.
  using TUniqueIdEvent = std::function<void(int32_t Number, std::string_view Id)>;
  bool FetchUniqueIds(const TUniqueIdEvent& OnId);
  // The summaries of the messages Numbers in this order, each handed to
  // OnSummary as soon as it is complete. A failure at one message raises after OnSummary has had all
  // messages before it. Sizes come from one "LIST" listing where the server
  // gives one, unless the server pipelines and the summaries are few beside
  // the mailbox: then from "LIST n". "TOP n 0" commands are pipelined when
  // the server allows it.
  using TSummaryEvent = std::function<void(int32_t Number, const TSummary& Summary)>;
  // Last: nothing but Disconnect follows, so a server that pipelines gets
  // QUIT written right behind the last request.
  void FetchSummaries(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary, bool Last = false);

  // What the conversations of this client have cost so far: command lines
  // sent, and round trips (each time it waited for the server after sending).
  int64_t CommandsSent() const { return FCommandsSent; }
  int64_t RoundTrips() const { return FRoundTrips; }

 private:
  void Send(const std::vector<std::string>& Commands);
  void Send(const std::string& Command) { Send(std::vector<std::string>{Command}); }
  std::string ReadReply();
  // The lines of a multi-line reply up to "." with the dots unstuffed, each
  // with its line end; fails when they take more than Limit bytes in all, each line
  // counted with the string that holds it.
  void ReadBlock(std::vector<std::string>& Lines, std::size_t Limit);
  // The lines of a listing's multi-line reply, each handed to OnLine as it
  // arrives (dots unstuffed, line end kept), under the limit ReadBlock keeps.
  template <class F>
  void ReadListing(F&& OnLine);
  void ReadSummary(TSummary& Summary);
  // The summary from a reply to "TOP n 0": its header block, or none where
  // the server refuses TOP without having shown that it has it. False for
  // a refusal that fails the message.
  bool TakeSummary(const std::string& Reply, TSummary& Summary);
  // One "LIST" listing into FSizes, left empty when the server gives none
  // that numbers every message.
  void FetchSizeListing();
  // The LIST listing's reply, its request already sent.
  void ReadSizeListing();
  // Summaries with the size alone, from the size listing or "LIST n".
  void FetchSizesOnly(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary);
  // The summaries of Count messages from Numbers on, in one batch of commands.
  void FetchSummaryBatch(const int32_t* Numbers, std::size_t Count, const TSummaryEvent& OnSummary);
  // The summaries with requests kept in flight within the bounds above.
  void FetchSummariesPipelined(const std::vector<int32_t>& Numbers, const TSummaryEvent& OnSummary, bool Last);
  // Reads and drops the answer to a UIDL sent with STAT that nobody asked for.
  void SkipPendingListing();
  // The same for everything asked ahead: the CAPA written before the
  // greeting, that listing, the LIST listing and the summary requests.
  void SkipPending();
  // Writes "TOP n 0" (with "LIST n" when no listing gives the sizes) for
  // Numbers[Next] on, as far as the bounds allow, the size listing first
  // when it pays;
  // Wanted: their summaries are handed over (else FetchSummaries decides).
  // Last: QUIT goes behind the last of them.
  void RequestSummaries(const std::vector<int32_t>& Numbers, std::size_t& Next, bool Wanted, bool Last);
  // Whether the requests in flight went out without "LIST n", counting on
  // the size listing for their sizes.
  bool CountOnSizeListing() const;
  // What summary requests may take in flight, and what one takes.
  std::size_t RequestWindow() const;
  static std::size_t RequestBytes(int32_t Number, bool Paired);
  // Reads the LIST listing asked ahead, when it is the next reply.
  void ReadPendingSizeListing();
  // Reads and drops the rest of a multi-line reply.
  void SkipBlock();
  int32_t SizeOf(int32_t Number, const std::string& Reply) const;
  // USER and PASS, asked again through OnAuthenticationFailed; true when
  // STAT and UIDL went out once the password was taken (WithListing, on a
  // server that pipelines).
  bool Logon(bool WithListing);
  // On a connection just opened: TLS when it is encrypted from the start,
  // the greeting, and the encryption decision. CapabilitiesAhead: CAPA goes
  // out before the greeting has arrived.
  void StartSession(bool CapabilitiesAhead);
  // Connect after the authentication check: connects, takes the greeting,
  // decides on encryption, logs on and asks STAT. CapabilitiesAhead: CAPA
  // goes out before the greeting has arrived.
  void Converse(bool CapabilitiesAhead);
  // "host:port", as TPop3ServerMemory keeps it.
  std::string ServerName() const;
  // CAPA (or the answer to the one written ahead); sets FPipelining and
  // returns the capabilities (none when refused).
  std::vector<std::string> ReadCapabilities();
  void StartEncryption();
  // The one place that decides between TLS and the clear, after the
  // greeting and before the logon: returns once the connection is
  // encrypted, or plain and allowed to stay so; raises otherwise. Leaves
  // FPipelining as the capabilities on the connection's final footing say.
  void NegotiateEncryption();
  bool EncryptionRequired(bool Offered);
  // Runs Fn; on a network failure or an abort the connection is closed at once.
  template <class F>
  auto Guarded(F&& Fn) -> decltype(Fn());

  TPop3Connection FConnection;
  int32_t FMessageCount = 0;
  bool FMessageCountKnown = false;
  TSummary FSummary;
  bool FPipelining = false;
  // The server has TOP: its capabilities list it, or it answered TOP in
  // this conversation.
  bool FTopShown = false;
  // The server deletes a message once it has been read, and TOP may count
  // as reading it: summaries then come without their header.
  bool FDeletesWhatIsRead = false;
  std::string FCapaRefusal;  // the server's answer when it refused CAPA
  bool FCapaAhead = false;   // CAPA written before the greeting, its answer not read yet
  bool FGreetingRead = false;
  // ServerMemory, never null.
  TPop3ServerMemory& Memory();
  bool FSizesTried = false;
  bool FUidlPending = false;
  // The first line of that listing's reply, when it has been read ahead.
  bool FUidlReplyRead = false;
  std::string FUidlReply;
  std::string TakeUidlReply();
  bool FListPending = false;  // "LIST" sent; its reply comes before those of FRequests
  // Summary requests written and not yet answered, oldest first.
  struct TSummaryRequest {
    int32_t Number;
    bool Paired;  // "LIST n" went out behind it
    bool Wanted;  // its summary is handed over
  };
  std::deque<TSummaryRequest> FRequests;
  std::size_t FRequestBytes = 0;  // what FRequests took to write
  bool FQuitSent = false;  // written ahead; Disconnect only reads its answer
  std::vector<std::string> FSizes;  // per message, the reply LIST n would give
  bool FAwaitingReply = false;
  std::size_t FUniqueIdBytes = 0;
  // Counts Id against MaxUniqueIdBytes.
  void HoldUniqueId(const std::string& Id);
  int64_t FCommandsSent = 0;
  int64_t FRoundTrips = 0;
};
