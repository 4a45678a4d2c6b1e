// The TLS session on the system's SChannel.
#include "pop3/Tls.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The largest handshake a server may send us; a certificate chain is a few
// kilobytes, so this only stops a peer that never ends.
constexpr size_t MaxHandshakeBytes = 256 * 1024;
// A record is at most 2^14 bytes of data plus what the cipher adds.
constexpr size_t MinRecordBytes = 16384 + 2048 + 5;
constexpr size_t ReadChunk = 16384;

// TLS 1.3 can only be asked for through a newer credentials structure, and
// its tickets arrive as a renegotiation; TLS 1.0 and 1.1 are broken.
constexpr DWORD Protocols = SP_PROT_TLS1_2_CLIENT;
constexpr DWORD RequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                               ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_MANUAL_CRED_VALIDATION;

constexpr unsigned char AlertRecord = 21;
// Content types a record may carry: change_cipher_spec to heartbeat.
constexpr unsigned char FirstRecordType = 20;
constexpr unsigned char LastRecordType = 24;
constexpr unsigned char RecordMajorVersion = 3;
constexpr size_t RecordHeaderBytes = 5;
constexpr size_t MaxRecordPayload = 16384 + 2048;
// How much of a plain-text answer the error quotes.
constexpr size_t QuotedBytes = 40;
// The longest wait for a certificate's revocation status: about what
// Windows itself allows, however long the connection's own waits may be.
constexpr int32_t MaxRevocationWait = 15000;

std::function<void(const ETlsWarning&)>& WarningHandler() {
  static std::function<void(const ETlsWarning&)> Handler;
  return Handler;
}

// Whether Data, as far as it has come, can be the start of a TLS record.
// A server that answers in plain text instead (a POP3 reply after STLS) is
// caught on its first bytes; the system would take them for the header of
// a record that never completes and wait until the time-out, or for ever.
bool CanStartRecord(const std::vector<char>& Data) {
  auto Byte = [&](size_t I) { return static_cast<unsigned char>(Data[I]); };
  if (Data.size() >= 1 && (Byte(0) < FirstRecordType || Byte(0) > LastRecordType)) return false;
  if (Data.size() >= 2 && Byte(1) != RecordMajorVersion) return false;
  if (Data.size() >= RecordHeaderBytes && ((size_t{Byte(3)} << 8) | Byte(4)) > MaxRecordPayload) return false;
  return true;
}

// The start of what the server sent, for the log, when it reads as text.
std::string QuoteText(const std::vector<char>& Data) {
  std::string Text;
  for (size_t I = 0; I < Data.size() && I < QuotedBytes; ++I) {
    unsigned char C = static_cast<unsigned char>(Data[I]);
    if (C == '\r' || C == '\n') break;
    if (C < 32 || C > 126) return "";
    Text += static_cast<char>(C);
  }
  return Text.empty() ? "" : " (\"" + Text + "\")";
}

struct TContextBufferRelease {
  void operator()(void* Buffer) const { FreeContextBuffer(Buffer); }
};
using TContextBuffer = std::unique_ptr<void, TContextBufferRelease>;

struct TCertificateRelease {
  void operator()(PCCERT_CONTEXT Certificate) const { CertFreeCertificateContext(Certificate); }
};
using TCertificateHolder = std::unique_ptr<const CERT_CONTEXT, TCertificateRelease>;

std::string StatusText(SECURITY_STATUS Status) {
  const char* Text;
  switch (Status) {
    case SEC_E_ALGORITHM_MISMATCH:
      Text = "the server offers no protocol version or cipher that is allowed";
      break;
    case SEC_E_ILLEGAL_MESSAGE:
      Text = "the server sent something that is not a valid TLS message";
      break;
    case SEC_E_MESSAGE_ALTERED:
      Text = "the data was altered on the way";
      break;
    case SEC_E_DECRYPT_FAILURE:
      Text = "the data could not be decrypted";
      break;
    case SEC_E_CERT_UNKNOWN:
    case SEC_E_UNTRUSTED_ROOT:
    case SEC_E_WRONG_PRINCIPAL:
    case SEC_E_CERT_EXPIRED:
      Text = "the server's certificate was refused";
      break;
    case SEC_E_INTERNAL_ERROR:
      Text = "the system's TLS failed";
      break;
    default:
      Text = "the system's TLS reported an error";
  }
  return Format("%s (code $%.8x)", {Text, static_cast<unsigned>(Status)});
}

SecBufferDesc Describe(SecBuffer* Buffers, unsigned long Count) {
  SecBufferDesc Desc;
  Desc.ulVersion = SECBUFFER_VERSION;
  Desc.cBuffers = Count;
  Desc.pBuffers = Buffers;
  return Desc;
}

}  // namespace

TTlsSession::TTlsSession(TTlsTransport& Transport, std::string ServerName, int32_t TimeOut)
    : FTransport(Transport), FServerName(std::move(ServerName)), FTimeOut(TimeOut) {}

void SetTlsWarningHandler(std::function<void(const ETlsWarning&)> Handler) { WarningHandler() = std::move(Handler); }

TTlsSession::~TTlsSession() {
  if (FHasContext) DeleteSecurityContext(&FContext);
  if (FHasCredentials) FreeCredentialsHandle(&FCredentials);
}

void TTlsSession::AcquireCredentials() {
  SCHANNEL_CRED Cred{};
  Cred.dwVersion = SCHANNEL_CRED_VERSION;
  Cred.grbitEnabledProtocols = Protocols;
  // No client certificate is ever offered, and the server's is checked by
  // CheckServerCertificate, not silently by the system.
  Cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp Expiry;
  SECURITY_STATUS Status = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                                     nullptr, &Cred, nullptr, nullptr, &FCredentials, &Expiry);
  if (Status != SEC_E_OK) throw ETlsError("The system's TLS cannot be used: " + StatusText(Status));
  FHasCredentials = true;
}

size_t TTlsSession::ReceiveMore(size_t Limit) {
  size_t Old = FIn.size();
  FIn.resize(std::min(Limit, Old + ReadChunk));
  size_t Got;
  try {
    Got = FTransport.ReceiveRaw(FIn.data() + Old, FIn.size() - Old);
  } catch (...) {
    FIn.resize(Old);
    throw;
  }
  FIn.resize(Old + Got);
  return Got;
}

void TTlsSession::ReadMore(size_t Limit, const char* During) {
  if (FIn.size() >= Limit)
    throw ETlsError(Format("The server %s sent an oversized TLS record %s", {FServerName, During}));
  if (ReceiveMore(Limit) == 0) throw ETlsError(Format("The server %s closed the connection %s", {FServerName, During}));
  CheckRecordStart(During);
}

void TTlsSession::CheckRecordStart(const char* During) {
  if (!CanStartRecord(FIn))
    throw ETlsError(Format("The server %s sent something that is not TLS%s %s", {FServerName, QuoteText(FIn), During}));
}

void TTlsSession::SendToken(const SecBuffer& Token) {
  if (Token.pvBuffer && Token.cbBuffer > 0)
    FTransport.SendRaw(static_cast<const char*>(Token.pvBuffer), Token.cbBuffer);
}

void TTlsSession::KeepExtra(const SecBuffer& Extra) {
  if (Extra.BufferType == SECBUFFER_EXTRA && Extra.cbBuffer > 0 && Extra.cbBuffer <= FIn.size())
    FIn.erase(FIn.begin(), FIn.end() - Extra.cbBuffer);
  else
    FIn.clear();
}

void TTlsSession::Handshake() {
  const char* During = "during the TLS handshake";
  AcquireCredentials();
  DWORD Flags = RequestFlags;
  ULONG Attributes = 0;
  // Schannel only reads the name; its parameter type is not const.
  char* Target = FServerName.empty() ? nullptr : FServerName.data();

  SecBuffer Out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc OutDesc = Describe(Out, 1);
  SECURITY_STATUS Status = InitializeSecurityContextA(&FCredentials, nullptr, Target, Flags, 0, 0, nullptr, 0,
                                                      &FContext, &OutDesc, &Attributes, nullptr);
  TContextBuffer FirstToken(Out[0].pvBuffer);
  if (Status != SEC_I_CONTINUE_NEEDED)
    throw ETlsError(
        Format("The TLS handshake with the server %s could not start: %s", {FServerName, StatusText(Status)}));
  FHasContext = true;
  SendToken(Out[0]);
  FirstToken.reset();

  bool NeedInput = true;
  bool AskedForCredentials = false;
  FIn.clear();
  for (;;) {
    if (NeedInput || FIn.empty()) ReadMore(MaxHandshakeBytes, During);
    SecBuffer In[2] = {{static_cast<unsigned long>(FIn.size()), SECBUFFER_TOKEN, FIn.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc InDesc = Describe(In, 2);
    SecBuffer Token[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc TokenDesc = Describe(Token, 1);
    Status = InitializeSecurityContextA(&FCredentials, &FContext, Target, Flags, 0, 0, &InDesc, 0, nullptr, &TokenDesc,
                                        &Attributes, nullptr);
    TContextBuffer Reply(Token[0].pvBuffer);

    if (Status == SEC_E_INCOMPLETE_MESSAGE) {
      NeedInput = true;
      continue;
    }
    if (Status == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asks for a client certificate; we have none and go on
      // without one, which the server may accept.
      if (AskedForCredentials) throw ETlsError(Format("The server %s insists on a client certificate", {FServerName}));
      AskedForCredentials = true;
      Flags |= ISC_REQ_USE_SUPPLIED_CREDS;
      NeedInput = false;
      continue;
    }
    if (FAILED(Status)) {
      // Tell the server why, when the system prepared an alert; the
      // connection is given up either way.
      try {
        SendToken(Token[0]);
      } catch (const Exception&) {
      }
      throw ETlsError(Format("The TLS handshake with the server %s failed: %s", {FServerName, StatusText(Status)}));
    }
    SendToken(Token[0]);
    if (Status == SEC_E_OK) {
      // What follows the last handshake record is already encrypted data.
      KeepExtra(In[1]);
      break;
    }
    if (Status != SEC_I_CONTINUE_NEEDED)
      throw ETlsError(Format("The TLS handshake with the server %s failed: %s", {FServerName, StatusText(Status)}));
    // The system may take one record at a time and hand back the rest: then
    // it is called again on that rest before anything new is read.
    NeedInput = !(In[1].BufferType == SECBUFFER_EXTRA && In[1].cbBuffer > 0);
    KeepExtra(In[1]);
  }

  PCCERT_CONTEXT RawCertificate = nullptr;
  Status = QueryContextAttributesA(&FContext, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &RawCertificate);
  TCertificateHolder Certificate(Status == SEC_E_OK ? RawCertificate : nullptr);
  const int32_t RevocationWait = FTimeOut > 0 ? std::min(FTimeOut, MaxRevocationWait) : MaxRevocationWait;
  TCertificateCheck Check = CheckServerCertificate(Certificate.get(), FServerName, static_cast<DWORD>(RevocationWait));
  if (!Check.Refusal.empty())
    throw ETlsError(Format("The certificate of the server %s was rejected: %s", {FServerName, Check.Refusal}));
  if (!Check.Notice.empty() && WarningHandler())
    WarningHandler()(ETlsWarning(
        Format("The certificate of the server %s was accepted without knowing whether it has been revoked: %s",
               {FServerName, Check.Notice})));

  Status = QueryContextAttributesA(&FContext, SECPKG_ATTR_STREAM_SIZES, &FSizes);
  if (Status != SEC_E_OK)
    throw ETlsError(Format("The TLS session with the server %s cannot be used: %s", {FServerName, StatusText(Status)}));
  FEstablished = true;
}

void TTlsSession::Send(const char* Data, size_t Size) {
  if (!FEstablished) throw ETlsError(Format("No TLS session with the server %s to send on", {FServerName}));
  std::vector<char> Record(FSizes.cbHeader + FSizes.cbMaximumMessage + FSizes.cbTrailer);
  while (Size > 0) {
    size_t Part = std::min<size_t>(Size, FSizes.cbMaximumMessage);
    std::memcpy(Record.data() + FSizes.cbHeader, Data, Part);
    SecBuffer B[4] = {{FSizes.cbHeader, SECBUFFER_STREAM_HEADER, Record.data()},
                      {static_cast<unsigned long>(Part), SECBUFFER_DATA, Record.data() + FSizes.cbHeader},
                      {FSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, Record.data() + FSizes.cbHeader + Part},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc Desc = Describe(B, 4);
    SECURITY_STATUS Status = EncryptMessage(&FContext, 0, &Desc, 0);
    if (Status != SEC_E_OK)
      throw ETlsError(Format("Data for the server %s could not be encrypted: %s", {FServerName, StatusText(Status)}));
    FTransport.SendRaw(Record.data(), B[0].cbBuffer + B[1].cbBuffer + B[2].cbBuffer);
    Data += Part;
    Size -= Part;
  }
}

void TTlsSession::DecryptRecord() {
  const size_t Limit = std::max<size_t>(MinRecordBytes, FSizes.cbHeader + FSizes.cbMaximumMessage + FSizes.cbTrailer);
  for (;;) {
    // A connection that ends between records ends the stream; one that
    // ends inside a record is an error (ReadMore).
    if (FIn.empty() && ReceiveMore(Limit) == 0) {
      FClosed = true;
      return;
    }
    CheckRecordStart("in the TLS session");
    const unsigned char RecordType = static_cast<unsigned char>(FIn[0]);
    // The system rewrites the buffer types, so they are set up anew each time.
    SecBuffer B[4] = {{static_cast<unsigned long>(FIn.size()), SECBUFFER_DATA, FIn.data()},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc Desc = Describe(B, 4);
    SECURITY_STATUS Status = DecryptMessage(&FContext, &Desc, 0, nullptr);
    if (Status == SEC_E_INCOMPLETE_MESSAGE) {
      ReadMore(Limit, "in the middle of a TLS record");
      continue;
    }
    if (Status == SEC_I_CONTEXT_EXPIRED) {
      FClosed = true;
      FIn.clear();
      return;
    }
    if (Status == SEC_I_RENEGOTIATE)
      throw ETlsError(
          Format("The server %s asked to renegotiate the TLS session, which this program does not do", {FServerName}));
    if (Status != SEC_E_OK)
      throw ETlsError(Format("Data from the server %s could not be decrypted: %s", {FServerName, StatusText(Status)}));

    const SecBuffer* Data = nullptr;
    const SecBuffer* Extra = nullptr;
    for (const SecBuffer& Buffer : B) {
      if (Buffer.BufferType == SECBUFFER_DATA && !Data) Data = &Buffer;
      if (Buffer.BufferType == SECBUFFER_EXTRA && !Extra) Extra = &Buffer;
    }
    bool Empty = !Data || Data->cbBuffer == 0;
    if (!Empty) {
      const char* P = static_cast<const char*>(Data->pvBuffer);
      FPlain.assign(P, P + Data->cbBuffer);
      FPlainPos = 0;
    }
    if (Extra)
      KeepExtra(*Extra);
    else
      FIn.clear();
    // Wine hands the server's close_notify back as an empty record rather
    // than as the end of the context; the record's type says which it was.
    if (Empty && RecordType == AlertRecord) {
      FClosed = true;
      FIn.clear();
    }
    if (!Empty || FClosed) return;
  }
}

size_t TTlsSession::Receive(char* Data, size_t Size) {
  if (!FEstablished) throw ETlsError(Format("No TLS session with the server %s to receive on", {FServerName}));
  while (FPlainPos == FPlain.size()) {
    if (FClosed || Size == 0) return 0;
    FPlain.clear();
    FPlainPos = 0;
    DecryptRecord();
  }
  size_t Part = std::min(Size, FPlain.size() - FPlainPos);
  std::memcpy(Data, FPlain.data() + FPlainPos, Part);
  FPlainPos += Part;
  return Part;
}

void TTlsSession::Shutdown() noexcept {
  if (!FEstablished || FClosed) return;
  try {
    DWORD Type = SCHANNEL_SHUTDOWN;
    SecBuffer Control[1] = {{sizeof Type, SECBUFFER_TOKEN, &Type}};
    SecBufferDesc ControlDesc = Describe(Control, 1);
    if (ApplyControlToken(&FContext, &ControlDesc) != SEC_E_OK) return;
    SecBuffer Token[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc TokenDesc = Describe(Token, 1);
    ULONG Attributes = 0;
    SECURITY_STATUS Status = InitializeSecurityContextA(&FCredentials, &FContext, FServerName.data(), RequestFlags, 0,
                                                        0, nullptr, 0, nullptr, &TokenDesc, &Attributes, nullptr);
    TContextBuffer Alert(Token[0].pvBuffer);
    if (!FAILED(Status)) SendToken(Token[0]);
  } catch (...) {
  }
  FClosed = true;
}
