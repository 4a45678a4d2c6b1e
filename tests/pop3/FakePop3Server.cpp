// A scripted POP3 server on a loopback port.
#include "pop3/FakePop3Server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// How long a server that minds early commands waits for one before it
// greets: a client on loopback that writes ahead has written by then.
constexpr long EarlyCommandWaitMs = 200;
// How long a server that drops what arrives before its logon is taken
// waits for more of it.
constexpr long DropWaitMs = 50;

// The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
// which bytes above 127 become where char is signed.
std::string Upper(std::string S) {
  for (char& C : S) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
  return S;
}

// Cuts at every single blank, so two blanks in a row yield an empty word between them. An empty
// line still yields one empty word, which is why callers may read element 0 unchecked.
std::vector<std::string> Words(const std::string& S) {
  std::vector<std::string> Result;
  std::size_t Start = 0;
  while (Start <= S.size()) {
    std::size_t Blank = S.find(' ', Start);
    if (Blank == std::string::npos) Blank = S.size();
    Result.push_back(S.substr(Start, Blank - Start));
    Start = Blank + 1;
  }
  return Result;
}

// Longer than any test leaves a reply unread on purpose.
const DWORD kStalledSendMs = 20000;

// send may take only part of the text, so the loop goes on from what was accepted. An error or the
// send timeout set in Run gives false; empty text succeeds without a call.
bool SendAll(SOCKET Socket, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    int Sent = send(Socket, Text.data() + Done, static_cast<int>(Text.size() - Done), 0);
    if (Sent <= 0) return false;
    Done += static_cast<std::size_t>(Sent);
  }
  return true;
}

// Doubles a dot that begins a line, so that no header line can pass for the lone dot ending a
// multi-line reply: ".a\r\nb\r\n" becomes "..a\r\nb\r\n". A last line without CR LF is kept as it
// is.
std::string DotStuffed(const std::string& Lines) {
  std::string Result;
  std::size_t Start = 0;
  while (Start < Lines.size()) {
    std::size_t End = Lines.find("\r\n", Start);
    End = End == std::string::npos ? Lines.size() : End + 2;
    if (Lines[Start] == '.') Result += '.';
    Result += Lines.substr(Start, End - Start);
    Start = End;
  }
  return Result;
}

}  // namespace

FakeMessage MakeMessage(const std::string& Uid, const std::string& From, int Size) {
  return {Uid, "Subject: message " + Uid + "\r\nFrom: " + From + "\r\n", Size};
}

FakeMailbox DrippingListing(FakeMailbox Box, int DelayMs) {
  std::string Listing = "+OK\r\n";
  for (std::size_t N = 1; N <= Box.Messages.size(); ++N)
    Listing += std::to_string(N) + " " + Box.Messages[N - 1].Uid + "\r\n";
  Listing += ".\r\n";
  // The hook holds a finished copy of the listing, so later changes to Messages don't show in it.
  // It replaces an Override already in Box. Only the bare "UIDL" matches; "UIDL 2" falls through
  // to the usual answer. Three messages make five lines with four pauses, so 100 ms each stretches
  // the reply to about 400 ms.
  Box.Override = [Listing, DelayMs](const std::string& Command) -> std::optional<FakeReply> {
    if (Upper(Command) != "UIDL") return std::nullopt;
    FakeReply Reply{Listing};
    Reply.LineDelayMs = DelayMs;
    return Reply;
  };
  return Box;
}

FakeMailbox EndlessMailbox(int Count, std::size_t IdPadding) {
  FakeMailbox Box;
  Box.UidlListing = false;
  Box.ListListing = false;
  const std::string Padding(IdPadding, 'x');
  Box.Override = [Count, Padding](const std::string& Command) -> std::optional<FakeReply> {
    std::vector<std::string> W = Words(Command);
    const std::string Verb = Upper(W[0]);
    if (Verb == "STAT") return FakeReply{"+OK " + std::to_string(Count) + " " + std::to_string(Count) + "\r\n"};
    // A bare UIDL or LIST goes on to Answer, where the two switches turned off above refuse it
    // once the client is logged on.
    if (W.size() < 2) return std::nullopt;
    const std::string N = W[1];
    if (Verb == "UIDL") return FakeReply{"+OK " + N + " uid-" + N + Padding + "\r\n"};
    if (Verb == "LIST") return FakeReply{"+OK " + N + " 100\r\n"};
    if (Verb == "TOP") return FakeReply{"+OK\r\nFrom: endless@example.test\r\nSubject: " + N + "\r\n\r\n.\r\n"};
    return std::nullopt;
  };
  return Box;
}

FakeMailbox LongRefusal(std::size_t Bytes) {
  FakeMailbox Box;
  // No line end here, because Serve appends CR LF to every greeting.
  Box.Greeting = "-ERR " + std::string(Bytes, 'r');
  return Box;
}

FakePop3Server::FakePop3Server(FakeMailbox Mailbox) : FMailbox(std::move(Mailbox)) {
  WSADATA Data;
  WSAStartup(MAKEWORD(2, 2), &Data);
  FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Set before listening, so that every connection starts with them.
  if (FMailbox.SocketBuffer > 0) {
    const int Size = FMailbox.SocketBuffer;
    setsockopt(FListener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&Size), sizeof Size);
    setsockopt(FListener, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&Size), sizeof Size);
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads the choice back for Port().
  Address.sin_port = 0;
  if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FListener, 4) != 0)
    throw std::runtime_error("fake POP3 server cannot listen");
  int Length = sizeof Address;
  getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  // Started last, since Run uses the listener and the mailbox at once.
  FThread = std::thread([this] { Run(); });
}

FakePop3Server::~FakePop3Server() {
  // The flag goes up before the sockets are touched, so that a thread woken by them finds it set.
  // Closing the listener ends a waiting accept, and the shutdown ends a waiting recv. The lock
  // must be released before the join, because Run takes it again to finish its connection.
  FStopping = true;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    closesocket(FListener);
    if (FClient != INVALID_SOCKET) shutdown(FClient, SD_BOTH);
  }
  FThread.join();
  WSACleanup();
}

std::vector<std::string> FakePop3Server::Commands() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FCommands;
}

int FakePop3Server::Connections() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FConnections;
}

// True before the first connection as well, and after any end of the last one, including an end
// the server itself brought about.
bool FakePop3Server::LastConnectionClosed() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FClosed;
}

// Serve copies the greeting and reading settings once per connection, but Answer and Deliver
// consult the mailbox for each command, so an open connection meets new messages and hooks from
// its next command on. SocketBuffer counts only in the constructor.
void FakePop3Server::SetMailbox(FakeMailbox Mailbox) {
  std::lock_guard<std::mutex> Guard(FLock);
  FMailbox = std::move(Mailbox);
}

// Serves one connection at a time; a second client waits in the listen queue until Serve returns.
void FakePop3Server::Run() {
  while (!FStopping) {
    SOCKET Client = accept(FListener, nullptr, nullptr);
    if (Client == INVALID_SOCKET) return;
    // A client that has gone without reading a long answer must not leave
    // this thread in a send that nothing wakes: under Wine, neither the
    // client's close nor the shutdown of the server's end always does, and
    // the test program would never end.
    const DWORD SendTimeOut = kStalledSendMs;
    setsockopt(Client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&SendTimeOut), sizeof SendTimeOut);
    {
      std::lock_guard<std::mutex> Guard(FLock);
      FClient = Client;
      ++FConnections;
      FClosed = false;
      FCommands.push_back("<connect>");
    }
    Serve(Client);
    // Closing the socket and clearing FClient happen under one lock, so the destructor can't shut
    // down a handle that is already closed.
    std::lock_guard<std::mutex> Guard(FLock);
    closesocket(Client);
    FClient = INVALID_SOCKET;
    FClosed = true;
  }
}

void FakePop3Server::Serve(SOCKET Client) {
  std::string Greeting;
  int ReadChunk = 0;
  int ReadPause = 0;
  FakeMailbox::TEarlyCommand EarlyCommand = FakeMailbox::TakeInTurn;
  bool DropAheadOfLogon = false;
  {
    // Copied out so that the lock isn't held through the waits and socket calls below.
    std::lock_guard<std::mutex> Guard(FLock);
    DropAheadOfLogon = FMailbox.DropAheadOfLogon;
    Greeting = FMailbox.Greeting;
    ReadChunk = FMailbox.ReadChunk;
    ReadPause = FMailbox.ReadPause;
    EarlyCommand = FMailbox.EarlyCommand;
  }
  bool RefuseFirst = false;
  if (EarlyCommand != FakeMailbox::TakeInTurn) {
    fd_set Readable;
    FD_ZERO(&Readable);
    FD_SET(Client, &Readable);
    timeval Wait{0, EarlyCommandWaitMs * 1000};
    // Winsock ignores the first argument. A client that has already closed also counts as
    // readable, and so as early.
    const bool Early = select(0, &Readable, nullptr, nullptr, &Wait) == 1;
    if (Early && EarlyCommand == FakeMailbox::HangUpOnEarly) {
      SendAll(Client, Greeting + "\r\n");
      return;
    }
    RefuseFirst = Early;
  }
  int Index = 0;
  FakeReply Hello{Greeting + "\r\n"};
  if (!Deliver(Client, "", Hello, Index)) return;
  bool LoggedIn = false;
  int Refused = 0;
  bool Stalled = Hello.After == FakeReply::Stall;
  std::string Buffer;
  char Chunk[4096];
  for (;;) {
    int Received = recv(Client, Chunk, std::min(static_cast<int>(sizeof Chunk), ReadChunk), 0);
    if (Received <= 0) break;
    if (ReadPause > 0) Sleep(static_cast<DWORD>(ReadPause));
    // Keeps reading while silent, so that the client's writes don't back up and its close is still
    // noticed.
    if (Stalled) continue;
    Buffer.append(Chunk, static_cast<std::size_t>(Received));
    std::size_t End;
    // One read may bring several commands or part of one: after "STAT\r\nUI" STAT is answered and
    // "UI" waits in Buffer for the rest.
    while (!Stalled && (End = Buffer.find("\r\n")) != std::string::npos) {
      std::string Command = Buffer.substr(0, End);
      Buffer.erase(0, End + 2);
      FakeReply Reply;
      const bool WasLoggedIn = LoggedIn;
      Reply.Text = Answer(Command, LoggedIn, Refused, Reply.After, Reply.LineDelayMs);
      // True only for the command that achieves the logon. Both the commands already buffered and
      // those still in the socket go before the answer to PASS is sent.
      if (DropAheadOfLogon && LoggedIn && !WasLoggedIn) {
        Buffer.clear();
        DropWhatArrives(Client);
      }
      if (RefuseFirst) {
        RefuseFirst = false;
        // The command has already been through Answer, so it is recorded and a logon it made
        // stands. The fresh reply also resets After, so a refused QUIT doesn't close the
        // connection.
        Reply = FakeReply{"-ERR speak when spoken to\r\n"};
      }
      if (!Deliver(Client, Command, Reply, Index)) return;
      if (Reply.After == FakeReply::Stall) Stalled = true;
    }
  }
}

void FakePop3Server::DropWhatArrives(SOCKET Client) {
  // Whatever a client wrote together with the password is on its way by
  // then, on loopback.
  for (;;) {
    fd_set Readable;
    FD_ZERO(&Readable);
    FD_SET(Client, &Readable);
    timeval Wait{0, DropWaitMs * 1000};
    // Each read starts a new wait, so this ends only after a full quiet interval or when the
    // connection ends.
    if (select(0, &Readable, nullptr, nullptr, &Wait) != 1) return;
    char Chunk[4096];
    if (recv(Client, Chunk, sizeof Chunk, 0) <= 0) return;
  }
}

bool FakePop3Server::Deliver(SOCKET Client, const std::string& Command, FakeReply& Reply, int& Index) {
  std::function<void(int, const std::string&, FakeReply&)> Mutate;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    // Called from a copy, outside the lock, so the hook may itself call methods such as
    // Commands().
    Mutate = FMailbox.Mutate;
  }
  if (Mutate) Mutate(Index, Command, Reply);
  ++Index;
  if (Reply.DelayMs > 0) Sleep(static_cast<DWORD>(Reply.DelayMs));
  // Checked after the pause, during which the destructor may have begun.
  if (FStopping) return false;
  if (!Drip(Client, Reply.Text, Reply.LineDelayMs)) return false;
  if (Reply.After == FakeReply::Reset) {
    // No lingering: the close that follows sends a reset.
    linger Hard{1, 0};
    setsockopt(Client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Hard), sizeof Hard);
    return false;
  }
  return Reply.After != FakeReply::Close;
}

bool FakePop3Server::Drip(SOCKET Client, const std::string& Text, int LineDelayMs) {
  if (LineDelayMs <= 0) return SendAll(Client, Text);
  std::size_t Start = 0;
  while (Start < Text.size()) {
    // Pauses fall between lines only, neither before the first nor after the last.
    if (Start > 0) Sleep(static_cast<DWORD>(LineDelayMs));
    if (FStopping) return false;
    std::size_t End = Text.find('\n', Start);
    End = End == std::string::npos ? Text.size() : End + 1;
    if (!SendAll(Client, Text.substr(Start, End - Start))) return false;
    Start = End;
  }
  return true;
}

std::string FakePop3Server::Answer(const std::string& Command, bool& LoggedIn, int& Refused, FakeReply::TAfter& After,
                                   int& LineDelayMs) {
  std::lock_guard<std::mutex> Guard(FLock);
  FCommands.push_back(Command);
  const FakeMailbox& Box = FMailbox;
  if (Box.Override) {
    // Runs ahead of the logon check, so it can answer at any stage. The lock is held here and
    // isn't recursive: an Override that calls Commands() or SetMailbox() would deadlock.
    if (std::optional<FakeReply> Reply = Box.Override(Command)) {
      After = Reply->After;
      LineDelayMs = Reply->LineDelayMs;
      return Reply->Text;
    }
  }
  std::vector<std::string> W = Words(Command);
  std::string Verb = Upper(W[0]);
  // A missing or non-numeric argument becomes 0, which Exists rejects because messages count from
  // 1.
  auto Number = [&](std::size_t I) { return I < W.size() ? std::atoi(W[I].c_str()) : 0; };
  const int Count = static_cast<int>(Box.Messages.size());
  auto Exists = [&](int N) { return N >= 1 && N <= Count; };
  if (Verb == "CAPA") {
    if (!Box.Capa) return "-ERR unknown command\r\n";
    return std::string("+OK capabilities\r\n") + (Box.Top ? "TOP\r\n" : "") + (Box.Uidl ? "UIDL\r\n" : "") +
           "USER\r\n" + (Box.Pipelining ? "PIPELINING\r\n" : "") + ".\r\n";
  }
  if (Verb == "QUIT") {
    After = FakeReply::Close;
    return "+OK bye\r\n";
  }
  if (!LoggedIn) {
    if (Verb == "USER") return "+OK\r\n";
    if (Verb == "PASS") {
      // Taken from the raw line after "PASS ", not from the split words, so that blanks inside a
      // password survive.
      std::string Password = Command.size() > 5 ? Command.substr(5) : "";
      for (const std::string& Accepted : Box.Passwords) {
        if (Accepted == Password) {
          LoggedIn = true;
          return "+OK logged in\r\n";
        }
      }
      return "-ERR [AUTH] Authentication failed.\r\n";
    }
    // CAPA, QUIT, USER and PASS have returned by now and don't count. With a limit of 3, two
    // commands get the single refusal, and the third gets both lines and the close.
    if (Box.MaxBadCommands > 0 && ++Refused >= Box.MaxBadCommands) {
      After = FakeReply::Close;
      return "-ERR not logged in\r\n-ERR Too many invalid bad commands.\r\n";
    }
    return "-ERR not logged in\r\n";
  }
  if ((Verb == "TOP" && !Box.Top) || (Verb == "UIDL" && !Box.Uidl)) return "-ERR unrecognized command\r\n";
  if (Verb == "STAT") {
    int Total = 0;
    for (const FakeMessage& M : Box.Messages) Total += M.Size;
    return "+OK " + std::to_string(Count) + " " + std::to_string(Total) + "\r\n";
  }
  if (Verb == "UIDL" || Verb == "LIST") {
    bool Uidl = Verb == "UIDL";
    auto Item = [&](int N) {
      const FakeMessage& M = Box.Messages[static_cast<std::size_t>(N) - 1];
      return std::to_string(N) + " " + (Uidl ? M.Uid : std::to_string(M.Size));
    };
    if (W.size() > 1) {
      int N = Number(1);
      return Exists(N) ? "+OK " + Item(N) + "\r\n" : "-ERR no such message\r\n";
    }
    if (!(Uidl ? Box.UidlListing : Box.ListListing)) return "-ERR listing refused\r\n";
    std::string Reply = "+OK\r\n";
    for (int N = 1; N <= Count; ++N) Reply += Item(N) + "\r\n";
    return Reply + ".\r\n";
  }
  if (Verb == "TOP") {
    int N = Number(1);
    if (!Exists(N)) return "-ERR no such message\r\n";
    // Header already ends with CR LF, so the next CR LF forms the blank line that closes the
    // header, before the final dot. The number of body lines asked for has no effect.
    return "+OK\r\n" + DotStuffed(Box.Messages[static_cast<std::size_t>(N) - 1].Header) + "\r\n.\r\n";
  }
  return "-ERR unknown command\r\n";
}

}  // namespace testsupport
