// The socket under the POP3 client: bounded waits that keep messages flowing.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "pop3/Pop3Connection.h"

#include <memory>
#include <thread>

#include "sys/Win32.h"
#include "ui/Application.h"

// A TimeOut of zero or below gives a Span of 0, which Remaining reads as no limit at all rather
// than as a deadline already passed.
TPop3Deadline TPop3Deadline::After(int32_t TimeOut) {
  TPop3Deadline Deadline;
  Deadline.Start = GetTickCount();
  Deadline.Span = TimeOut > 0 ? static_cast<uint32_t>(TimeOut) : 0;
  return Deadline;
}

uint32_t TPop3Deadline::Remaining() const {
  if (Span == 0) return INFINITE;
  // Unsigned subtraction stays right when the tick count wraps past its 32 bits: with Start at
  // 0xFFFFFFF0 and the count now at 0x10, Elapsed is 0x20, or 32 ms.
  uint32_t Elapsed = GetTickCount() - Start;
  return Elapsed >= Span ? 0 : Span - Elapsed;
}

TPop3Deadline TPop3Deadline::EarlierOf(const TPop3Deadline& Other) const {
  if (Other.Span == 0) return *this;
  if (Span == 0) return Other;
  return Other.Remaining() < Remaining() ? Other : *this;
}

namespace {

[[noreturn]] void RaiseTimeout() { throw EPop3Timeout("POP3 Timeout"); }

// A socket error's number alone tells a user nothing: the system's words go beside it.
std::string SocketErrorText(int Code) {
  const std::string Text = SysErrorMessage(static_cast<uint32_t>(Code));
  return Text.empty() ? Format("socket error %d", {Code}) : Format("socket error %d: %s", {Code, Text});
}

[[noreturn]] void RaiseSocketError(const char* What, int Code) {
  throw EPop3Error(Format("POP3 %s failed (%s)", {What, SocketErrorText(Code)}));
}

// Winsock counts its start-ups, so instances may overlap as long as each successful WSAStartup
// gets its WSACleanup. A constructor that throws runs no destructor, which keeps the count
// balanced. Copying is off because a copy would clean up twice.
class TWinsock {
 public:
  TWinsock() {
    WSADATA Data;
    int Code = WSAStartup(MAKEWORD(2, 2), &Data);
    if (Code != 0) RaiseSocketError("start-up", Code);
  }
  ~TWinsock() { WSACleanup(); }
  TWinsock(const TWinsock&) = delete;
  TWinsock& operator=(const TWinsock&) = delete;
};

// The plain TCP stream. Non-blocking: every call that would block waits on
// the socket's event instead.
class TSocketTransport : public TPop3Transport {
 public:
  TSocketTransport(SOCKET Socket, WSAEVENT Event) : FSocket(Socket), FEvent(Event) {}
  ~TSocketTransport() override {
    closesocket(FSocket);
    WSACloseEvent(FEvent);
  }
  TSocketTransport(const TSocketTransport&) = delete;
  TSocketTransport& operator=(const TSocketTransport&) = delete;

  // One deadline covers the whole call, however many pieces it takes. The socket may accept less
  // than offered, so Data and Size advance by what was really taken: 100000 bytes go out as 65536
  // and then 34464 if both pieces are accepted in full.
  void Send(const char* Data, std::size_t Size, const TPop3Deadline& Deadline) override {
    while (Size > 0) {
      int Chunk = Size > 0x10000 ? 0x10000 : static_cast<int>(Size);
      int Sent = send(FSocket, Data, Chunk, 0);
      if (Sent > 0) {
        Data += Sent;
        Size -= static_cast<std::size_t>(Sent);
        continue;
      }
      int Code = WSAGetLastError();
      if (Code != WSAEWOULDBLOCK) RaiseSocketError("send", Code);
      // The event also signals for incoming data, so waking up does not prove there is room to
      // write; the loop simply tries send again.
      Wait(Deadline);
    }
  }

  std::size_t Receive(char* Buffer, std::size_t Size, const TPop3Deadline& Deadline) override {
    for (;;) {
      int Chunk = Size > 0x10000 ? 0x10000 : static_cast<int>(Size);
      int Received = recv(FSocket, Buffer, Chunk, 0);
      if (Received >= 0) return static_cast<std::size_t>(Received);
      int Code = WSAGetLastError();
      // A reset connection is reported like an orderly end, as 0 bytes, so the reader has one case
      // for a server that is gone.
      if (Code == WSAECONNRESET || Code == WSAECONNABORTED) return 0;
      if (Code != WSAEWOULDBLOCK) RaiseSocketError("receive", Code);
      Wait(Deadline);
    }
  }

  void* DataEvent() const override { return FEvent; }

  // Asking for the network events also clears them and resets the event. Data whose event was
  // already consumed, for instance by Wait, would then go unnoticed, so the bytes waiting in the
  // socket are checked as well.
  bool DataReady() override {
    WSANETWORKEVENTS Events{};
    WSAEnumNetworkEvents(FSocket, FEvent, &Events);
    if (Events.lNetworkEvents & (FD_READ | FD_CLOSE)) return true;
    u_long Pending = 0;
    return ioctlsocket(FSocket, FIONREAD, &Pending) == 0 && Pending > 0;
  }

 private:
  void Wait(const TPop3Deadline& Deadline) {
    if (!Pop3WaitFor(FEvent, Deadline)) RaiseTimeout();
    // Resets the event; the next send or recv finds out what happened.
    WSANETWORKEVENTS Events;
    WSAEnumNetworkEvents(FSocket, FEvent, &Events);
  }

  // Keeps Winsock started for as long as the transport lives, after the local one in Connect has
  // gone. The destructor's body closes the socket before this member is destroyed.
  TWinsock FWinsock;
  SOCKET FSocket;
  WSAEVENT FEvent;
};

struct TAddressList {
  addrinfo* List = nullptr;
  ~TAddressList() {
    if (List) freeaddrinfo(List);
  }
};

// The lookup runs on a thread of its own so that it can be abandoned at the
// time-out; the thread keeps what it writes alive until it ends.
struct TLookup {
  std::string Host;
  std::string Service;
  // Manual reset: once set it stays set, so it does not matter whether the lookup ends before or
  // after the caller begins to wait.
  HANDLE Done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TAddressList Result;
  int Error = 0;
  ~TLookup() {
    if (Done) CloseHandle(Done);
  }
};

// Fills Result with IPv4 addresses, which the caller then owns. A numeric address is converted
// right here, since it needs no name server; any other name goes to the lookup thread, and the
// wait for it ends at Deadline.
void Resolve(const std::string& Host, int32_t Port, const TPop3Deadline& Deadline, TAddressList& Result) {
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  std::string Service = IntToStr(Port);
  addrinfo NumericHints = Hints;
  NumericHints.ai_flags = AI_NUMERICHOST;
  if (getaddrinfo(Host.c_str(), Service.c_str(), &NumericHints, &Result.List) == 0) return;
  Result.List = nullptr;

  auto State = std::make_shared<TLookup>();
  if (!State->Done) throw EPop3Error("POP3 name lookup could not start");
  State->Host = Host;
  State->Service = Service;
  // State is captured as a shared pointer and Hints by value, so nothing here refers to the
  // caller's stack after a time-out. The lambda is mutable because it resets its own State.
  std::thread([State, Hints]() mutable {
    // A lookup given up on may end after the connection has let Winsock go:
    // the thread holds Winsock itself until its addresses are freed.
    WSADATA Data;
    const bool Started = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    State->Error = getaddrinfo(State->Host.c_str(), State->Service.c_str(), &Hints, &State->Result.List);
    // Error and the address list are written before this, and the caller reads them only after its
    // wait has succeeded.
    SetEvent(State->Done);
    // If the caller has given up, this drops the last reference and frees the addresses, which has
    // to happen before WSACleanup.
    State.reset();
    if (Started) WSACleanup();
  }).detach();
  if (!Pop3WaitFor(State->Done, Deadline)) RaiseTimeout();
  if (State->Error != 0 || !State->Result.List) throw EPop3Error("POP3 server not found: " + Host);
  // Ownership moves to Result; clearing the old pointer keeps TLookup from freeing the same list
  // again.
  Result.List = State->Result.List;
  State->Result.List = nullptr;
}

}  // namespace

bool Pop3WaitFor(void* Handle, const TPop3Deadline& Deadline) {
  switch (WaitHandlingMessages(Handle, [&] { return static_cast<DWORD>(Deadline.Remaining()); })) {
    case TWaitEnd::Signalled:
      return true;
    case TWaitEnd::TimedOut:
      return false;
    case TWaitEnd::Failed:
      break;
  }
  throw EPop3Error(Format("POP3 wait failed (error %d)", {static_cast<int64_t>(GetLastError())}));
}

TPop3Connection::TPop3Connection() = default;
TPop3Connection::~TPop3Connection() = default;

// The conversation's limit starts counting here, so the name lookup and connecting are part of it.
void TPop3Connection::Open(const std::string& Host, int32_t Port, int32_t TimeOut, int32_t Limit) {
  Close();
  FTimeOut = TimeOut;
  FConversation = TPop3Deadline::After(Limit);
  // The system would take an empty name for this machine and connect there.
  if (Host.empty()) throw EPop3Error("POP3 server name is empty");
  Bounded([&] { Connect(Host, Port); });
}

void TPop3Connection::Connect(const std::string& Host, int32_t Port) {
  TWinsock Winsock;
  TAddressList Addresses;
  Resolve(Host, Port, WaitDeadline(), Addresses);

  // Shared by all addresses: with 10000 ms, a first address that refuses after 6000 leaves 4000
  // for the next. Running out of time raises at once instead of moving on.
  TPop3Deadline Deadline = WaitDeadline();
  int LastError = 0;
  for (addrinfo* Address = Addresses.List; Address; Address = Address->ai_next) {
    SOCKET Socket = socket(Address->ai_family, Address->ai_socktype, Address->ai_protocol);
    if (Socket == INVALID_SOCKET) {
      LastError = WSAGetLastError();
      continue;
    }
    WSAEVENT Event = WSACreateEvent();
    if (Event == WSA_INVALID_EVENT) {
      LastError = WSAGetLastError();
      closesocket(Socket);
      continue;
    }
    // From here on the transport owns both.
    auto Transport = std::make_unique<TSocketTransport>(Socket, Event);
    // A known size, so that the pipelined commands can be kept within it.
    int SendBuffer = SendBufferSize;
    setsockopt(Socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&SendBuffer), sizeof SendBuffer);
    int Length = sizeof SendBuffer;
    // The system may grant another size than requested, so the real one is read back; 0 stands for
    // unknown.
    if (getsockopt(Socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&SendBuffer), &Length) != 0) SendBuffer = 0;
    // This also makes the socket non-blocking, which is why connect below normally reports
    // WSAEWOULDBLOCK. From here a continue closes socket and event through Transport.
    if (WSAEventSelect(Socket, Event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
      LastError = WSAGetLastError();
      continue;
    }
    if (connect(Socket, Address->ai_addr, static_cast<int>(Address->ai_addrlen)) != 0) {
      int Code = WSAGetLastError();
      if (Code != WSAEWOULDBLOCK) {
        LastError = Code;
        continue;
      }
      if (!Pop3WaitFor(Event, Deadline)) RaiseTimeout();
      WSANETWORKEVENTS Events{};
      WSAEnumNetworkEvents(Socket, Event, &Events);
      if ((Events.lNetworkEvents & FD_CONNECT) && Events.iErrorCode[FD_CONNECT_BIT] != 0) {
        LastError = Events.iErrorCode[FD_CONNECT_BIT];
        continue;
      }
    }
    FTransport = std::move(Transport);
    FSendBuffer = SendBuffer > 0 ? static_cast<std::size_t>(SendBuffer) : 0;
    FBuffer.clear();
    FBufferStart = 0;
    return;
  }
  throw EPop3Error(Format("POP3 cannot connect to %s:%d (%s)",
                          {Host, static_cast<int64_t>(Port), SocketErrorText(static_cast<int>(LastError))}));
}

void TPop3Connection::Close() {
  FTransport.reset();
  // Unread bytes must not pass for replies on the next connection. Views from ReadLineView end
  // here too.
  FBuffer.clear();
  FBufferStart = 0;
}

void TPop3Connection::ExtendConversation(uint32_t Milliseconds) {
  if (FConversation.Span == 0) return;
  // Added without wrapping: a Span of 4294967000 plus 1000 stops at 4294967295 instead of becoming
  // a short limit.
  FConversation.Span = Milliseconds > UINT32_MAX - FConversation.Span ? UINT32_MAX : FConversation.Span + Milliseconds;
}

TPop3Deadline TPop3Connection::WaitDeadline() const { return TPop3Deadline::After(FTimeOut).EarlierOf(FConversation); }

// The limit is named in seconds rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
void TPop3Connection::RaiseWhenOverrun() const {
  if (!FConversation.Passed()) return;
  // The second counts as begun: a limit under one second still names one.
  throw EPop3Timeout(Format("POP3 conversation not finished within %d s, given up",
                          {static_cast<int64_t>((FConversation.Span + 999) / 1000)}));
}

void TPop3Connection::SendLine(const std::string& Text) {
  if (!FTransport) throw EPop3Error("POP3 not connected");
  std::string Line = Text + "\r\n";
  Bounded([&] { FTransport->Send(Line.data(), Line.size(), WaitDeadline()); });
}

std::string TPop3Connection::ReadLine() { return std::string(ReadLineView()); }

// The view points into FBuffer and includes the line end. It holds only until the next read or
// Close; ReadLine returns a copy instead.
std::string_view TPop3Connection::ReadLineView() {
  if (!FTransport) throw EPop3Error("POP3 not connected");
  std::string_view Line;
  Bounded([&] { Line = ReadBoundedLine(); });
  return Line;
}

std::string_view TPop3Connection::ReadBoundedLine() {
  // Keep the buffer from growing with everything ever read; the line handed
  // out last is no longer needed.
  if (FBufferStart > 0x10000 && FBufferStart * 2 > FBuffer.size()) {
    // More than half the buffer is used up at this point, so fewer bytes are moved than dropped:
    // with 70000 of 100000 consumed, 30000 move.
    FBuffer.erase(0, FBufferStart);
    FBufferStart = 0;
  }
  TPop3Deadline Deadline = WaitDeadline();
  // Bytes already searched are not searched again when a line arrives in several pieces.
  std::size_t Scanned = FBufferStart;
  for (;;) {
    std::size_t End = FBuffer.find('\n', Scanned);
    if (End != std::string::npos && End - FBufferStart < MaxLineLength) {
      std::string_view Line(FBuffer.data() + FBufferStart, End + 1 - FBufferStart);
      FBufferStart = End + 1;
      return Line;
    }
    // Reached without a line end, or with one that lies too far out; either way the unread part
    // has hit the limit.
    if (FBuffer.size() - FBufferStart >= MaxLineLength) throw EPop3Error("POP3 reply line too long");
    // A server that keeps sending never lets a wait time out.
    RaiseWhenOverrun();
    Scanned = FBuffer.size();
    // Straight into the buffer: a long listing arrives in few large pieces.
    constexpr std::size_t Chunk = 64 * 1024;
    FBuffer.resize(Scanned + Chunk);
    std::size_t Received = 0;
    try {
      Received = FTransport->Receive(FBuffer.data() + Scanned, Chunk, Deadline);
    } catch (...) {
      // Without this, the unfilled room would stay in the buffer and be taken for received data by
      // a later read.
      FBuffer.resize(Scanned);
      throw;
    }
    FBuffer.resize(Scanned + Received);
    if (Received == 0) throw EPop3Error("POP3 connection closed by the server");
  }
}
