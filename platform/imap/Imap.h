// An IMAP4rev1 client (RFC 3501) that only reads the INBOX: it opens it
// with EXAMINE and fetches with BODY.PEEK, so no command it sends sets a
// flag, expunges or appends. It runs on the POP3 client's line connection
// and TLS, with the same bounded waits that keep window messages flowing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imap/ImapResponse.h"
#include "pop3/Pop3.h"
#include "pop3/Pop3Connection.h"

// A network or protocol failure of the IMAP connection: it is closed at once.
class EImapError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EImapError"; }
};

// The server refused a command (NO, BAD) or ended the session (BYE).
class EImapRefusal : public Exception {
 public:
  using Exception::Exception;
  EImapRefusal(const std::string& Message, std::string Code) : Exception(Message), FCode(std::move(Code)) {}
  const char* ClassName() const noexcept override { return "EImapRefusal"; }
  // The name of the refusal's response code in capitals
  // ("AUTHENTICATIONFAILED", "UNAVAILABLE"); empty without one.
  const std::string& Code() const { return FCode; }

 private:
  std::string FCode;
};

class TImapClient {
 public:
  TImapClient();
  ~TImapClient();
  TImapClient(const TImapClient&) = delete;
  TImapClient& operator=(const TImapClient&) = delete;

  std::string Host;
  int32_t Port = 143;
  std::string UserID;
  std::string Password;
  int32_t TimeOut = 0;  // milliseconds for each single wait; 0 waits without limit
  // Whatever TimeOut says, no conversation outlasts this (ms): from Connect
  // to the end of a check, or one step of an idle. 0 makes it twelve
  // time-outs, and never less than a minute.
  int32_t ConversationTimeOut = 0;
  // TLS from the first byte; otherwise STARTTLS when the server offers it.
  // Either way the certificate must be trusted and issued for Host.
  bool SecureConnection = false;

  // As the POP3 client's. Failed: a NO without a code or with
  // AUTHENTICATIONFAILED (or ALERT, which gives no reason); any other code
  // (UNAVAILABLE, INUSE, EXPIRED ...) ends Connect with the server's text.
  THandlerEvent OnAuthenticationNeeded;
  THandlerEvent OnAuthenticationFailed;
  std::function<void()> OnAuthenticationSucceeded;
  // As the POP3 client's: asked before any credential is sent whether the
  // connection must be encrypted; Offered when STARTTLS is offered or the
  // connection is encrypted from the start.
  TEncryptionEvent OnEncryptionDecision;

  // The longest response accepted (literals included), and the longest literal.
  static constexpr std::size_t MaxResponse = 4 * 1024 * 1024;
  static constexpr std::size_t MaxLiteral = 1024 * 1024;
  // How many UIDs one fetch of summaries names at most.
  static constexpr std::size_t FetchSlice = 1000;
  // How many bytes of a message's header fields a summary asks for: one
  // message with a header of any size costs no more than this.
  static constexpr std::size_t SummaryHeaderLimit = 16 * 1024;

  struct TMessage {
    uint32_t Uid = 0;
    bool Seen = false;
  };
  struct TSummary {
    uint32_t Uid = 0;
    std::string From;  // as a POP3 summary gives it: raw text after "From:"
    int64_t Bytes = 0;
    // The raw values of these fields, empty without them.
    std::string MessageId;
    std::string Date;
    // The From field ran past SummaryHeaderLimit: From is left empty rather
    // than cut somewhere inside an address.
    bool SenderCut = false;
  };
  using TSummaryEvent = std::function<void(const TSummary& Summary)>;

  // Connects, starts TLS as the account asks or the server offers, logs on.
  // Missing credentials are asked for (OnAuthenticationNeeded) only once a
  // server has shown that it wants a logon this client can make, on a
  // connection of their own: one that waits for a person is not kept open.
  void Connect();
  bool Connected() const { return FConnection.Connected(); }
  // EXAMINE INBOX: read-only; sets UidValidity and Exists.
  void ExamineInbox();
  uint32_t UidValidity() const { return FUidValidity; }
  uint32_t Exists() const { return FExists; }
  // The UID the next message will get, when the server said it; 0 otherwise.
  uint32_t UidNext() const { return FUidNext; }
  // Every message's UID and whether it is \Seen, in the server's order.
  void FetchFlags(std::vector<TMessage>& Messages);
  // Sender and size of each message of Uids, handed to OnSummary in the
  // order of Uids; a UID the server no longer has is left out.
  void FetchSummaries(const std::vector<uint32_t>& Uids, const TSummaryEvent& OnSummary);
  // LOGOUT when connected; the connection is closed in every case.
  void Disconnect();
  // Closes the connection without a word.
  void Close() { FConnection.Close(); }

  bool HasCapability(const std::string& Name) const;

  // Push: after ExamineInbox, IDLE waits for the server's news (RFC 2177).
  // Each of these three is a conversation of its own.
  void StartIdle();
  // Reads one response that came while idling; true when it announced mail
  // (EXISTS beyond what was known).
  bool ReadIdleResponse();
  // Whether a read would find something now: a response waits in the
  // buffer or the socket has news (resets the socket's event).
  bool DataReady() { return FConnection.DataReady(); }
  // DONE, and the end of the IDLE command.
  void StopIdle();
  // The socket's event that is set when data arrive, for a wait outside the
  // client; null when not connected.
  void* DataEvent() const { return FConnection.DataEvent(); }

  // What the conversations of this client have cost so far.
  int64_t CommandsSent() const { return FCommandsSent; }
  int64_t RoundTrips() const { return FRoundTrips; }

 private:
  using TResponse = imapresponse::TImapResponse;
  using TUntagged = std::function<void(const TResponse&)>;

  std::string NextTag();
  void SendText(const std::string& Text);
  // One response, literals included.
  TResponse ReadResponse();
  // Notes what any untagged response tells (capabilities, counts, BYE).
  void Notice(const TResponse& Response);
  // Sends a command and reads up to its tagged response, handing every
  // untagged one to OnUntagged; a NO or BAD raises EImapRefusal. Each of
  // Literals is sent after the server asked for it with a continuation.
  TResponse Command(const std::string& Text, const TUntagged& OnUntagged = nullptr,
                    const std::vector<std::string>& Literals = {});
  TResponse Complete(const std::string& Tag, const TUntagged& OnUntagged);
  void ReadCapabilities();
  // Opens the connection and takes it up to the logon: greeting,
  // capabilities, encryption. Fails when no logon can be made on it.
  void Open();
  // Says goodbye if the line still holds, then closes it; never throws, so
  // the failure being handled is the one that propagates.
  void CloseAfterFailure() noexcept;
  // Whether this connection takes a logon without a password in the clear.
  bool LogonPossible() const;
  void Logon();
  // False when the server refused; FLogonRefusal says how.
  bool TryLogon();
  void StartEncryption();
  // The one place that decides between TLS and the clear, before the logon.
  void NegotiateEncryption();
  int32_t ConversationLimit() const;
  template <class F>
  auto Guarded(F&& Fn) -> decltype(Fn());

  TPop3Connection FConnection;
  std::vector<std::string> FCapabilities;
  uint32_t FUidValidity = 0;
  uint32_t FExists = 0;
  uint32_t FUidNext = 0;
  uint32_t FTagNumber = 0;
  std::string FIdleTag;
  bool FAwaitingReply = false;
  bool FPreauthenticated = false;
  EImapRefusal FLogonRefusal{""};
  bool FEncrypted = false;
  bool FMailArrived = false;
  bool FLoggingOut = false;
  bool FByeSeen = false;
  int64_t FCommandsSent = 0;
  int64_t FRoundTrips = 0;
};
