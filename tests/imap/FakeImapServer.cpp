// A scripted IMAP server on a loopback port.
#include "FakeImapServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

std::string Upper(std::string S) {
  for (char& C : S) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
  return S;
}

// Longer than any test leaves an answer unread on purpose.
const DWORD kStalledSendMs = 20000;

// send may take fewer bytes than it is given, so the loop goes on from Done until the whole text
// is out. False means the connection failed or the socket's send time-out ran out; part of the
// text may have gone by then.
bool SendAll(SOCKET Socket, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    int Sent = send(Socket, Text.data() + Done, static_cast<int>(Text.size() - Done), 0);
    if (Sent <= 0) return false;
    Done += static_cast<std::size_t>(Sent);
  }
  return true;
}

// The astrings of a LOGIN, quoted or literal (already in place).
std::vector<std::string> Arguments(const std::string& Text) {
  std::vector<std::string> Result;
  std::size_t I = 0;
  while (I < Text.size()) {
    if (Text[I] == ' ') {
      ++I;
      continue;
    }
    std::string Word;
    if (Text[I] == '"') {
      for (++I; I < Text.size() && Text[I] != '"'; ++I) {
        if (Text[I] == '\\') ++I;
        Word += Text[I];
      }
      ++I;
    } else if (Text[I] == '{') {
      std::size_t Close = Text.find('}', I);
      std::size_t Size = std::stoul(Text.substr(I + 1, Close - I - 1));
      Word = Text.substr(Close + 3, Size);
      I = Close + 3 + Size;
    } else {
      std::size_t End = Text.find(' ', I);
      if (End == std::string::npos) End = Text.size();
      Word = Text.substr(I, End - I);
      I = End;
    }
    Result.push_back(Word);
  }
  return Result;
}

// Gathers 6 bits a digit and gives out a byte whenever 8 are there. "TWE=" brings 19, 22 and 4:
// after 12 bits comes 77 ("M"), after 6 more 97 ("a"), and the 2 bits left over are dropped. Old
// bits shifted out of the top of Bits do no harm, as the mask takes the low 8.
std::string FromBase64(const std::string& Text) {
  static const std::string Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Result;
  uint32_t Bits = 0;
  int Count = 0;
  for (char C : Text) {
    std::size_t Value = Digits.find(C);
    // Padding and other characters outside the alphabet are skipped, not refused.
    if (Value == std::string::npos) continue;
    Bits = (Bits << 6) | static_cast<uint32_t>(Value);
    Count += 6;
    if (Count >= 8) {
      Count -= 8;
      Result += static_cast<char>((Bits >> Count) & 0xFF);
    }
  }
  return Result;
}

// Reads a set of plain numbers and ranges, both ends included. "2:4,7" is tried as 2 to 4 and then
// as 7 to 7; after the last part Start is one past the size, which ends the loop. std::stoul
// throws on a part that does not begin with a number, such as "*".
bool InSet(uint32_t Uid, const std::string& Set) {
  std::size_t Start = 0;
  while (Start <= Set.size()) {
    std::size_t End = Set.find(',', Start);
    if (End == std::string::npos) End = Set.size();
    std::string Part = Set.substr(Start, End - Start);
    std::size_t Colon = Part.find(':');
    uint32_t Low = static_cast<uint32_t>(std::stoul(Part.substr(0, Colon)));
    uint32_t High = Colon == std::string::npos ? Low : static_cast<uint32_t>(std::stoul(Part.substr(Colon + 1)));
    if (Uid >= Low && Uid <= High) return true;
    Start = End + 1;
  }
  return false;
}

}  // namespace

FakeImapServer::FakeImapServer(FakeImapBox Box) : FBox(std::move(Box)) {
  WSADATA Data;
  WSAStartup(MAKEWORD(2, 2), &Data);
  FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in Address{};
  // The port stays 0 from the initialiser, so the system picks a free one; getsockname below is
  // what tells which, and several servers can run side by side.
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FListener, 4) != 0)
    throw std::runtime_error("fake IMAP server cannot listen");
  int Length = sizeof Address;
  getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  // Started last, because Run accepts on the listener at once.
  FThread = std::thread([this] { Run(); });
}

// Closing the listener ends the accept in Run, and the shutdowns wake sessions blocked in recv.
// The lock must be given up before the joins, since each session's thread takes it to remove
// itself. FThread is joined first because Run is what adds to FServers.
FakeImapServer::~FakeImapServer() {
  FStopping = true;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    closesocket(FListener);
    for (TSession* Session : FSessions) shutdown(Session->Socket, SD_BOTH);
  }
  FThread.join();
  for (std::thread& Server : FServers) Server.join();
  WSACleanup();
}

std::vector<std::string> FakeImapServer::Commands() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FCommands;
}

// Open sessions stay connected and meet the new box at their next command, as the box is read
// under the same lock.
void FakeImapServer::SetBox(FakeImapBox Box) {
  std::lock_guard<std::mutex> Guard(FLock);
  FBox = std::move(Box);
}

// The message is stored before the count is taken, so a box of three announces "* 4 EXISTS".
// Sessions that are not idling are told nothing now and find the message at their next EXAMINE or
// fetch.
void FakeImapServer::Deliver(const FakeImapMessage& Message) {
  std::lock_guard<std::mutex> Guard(FLock);
  FBox.Messages.push_back(Message);
  for (TSession* Session : FSessions)
    if (Session->Idling) SendAll(Session->Socket, "* " + std::to_string(FBox.Messages.size()) + " EXISTS\r\n");
}

// Only shuts the connections down: each session's own thread then closes its socket and leaves
// FSessions, so Connected may still count them for a moment after this returns.
void FakeImapServer::Drop() {
  std::lock_guard<std::mutex> Guard(FLock);
  for (TSession* Session : FSessions) shutdown(Session->Socket, SD_BOTH);
}

std::size_t FakeImapServer::Connected() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FSessions.size();
}

bool FakeImapServer::Idling() {
  std::lock_guard<std::mutex> Guard(FLock);
  for (TSession* Session : FSessions)
    if (Session->Idling) return true;
  return false;
}

void FakeImapServer::Run() {
  while (!FStopping) {
    SOCKET Client = accept(FListener, nullptr, nullptr);
    if (Client == INVALID_SOCKET) return;
    // A flood or a delivery that the client has stopped reading must not
    // leave a session's thread in a send that nothing wakes: under Wine
    // neither the client's close nor the shutdown in the destructor always
    // does, and the destructor's join would never return.
    const DWORD SendTimeOut = kStalledSendMs;
    setsockopt(Client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&SendTimeOut), sizeof SendTimeOut);
    // Held to the end of the pass, so the session is listed and its thread stored in FServers
    // before that thread can get the lock to take the session out again.
    std::lock_guard<std::mutex> Guard(FLock);
    FCommands.push_back("<connect>");
    auto* Session = new TSession;
    Session->Socket = Client;
    FSessions.push_back(Session);
    FServers.emplace_back([this, Session] {
      Serve(*Session);
      // Closing the socket and leaving the list happen under one lock, so Drop, Deliver and the
      // destructor never reach a session whose socket is already closed or whose memory is gone.
      std::lock_guard<std::mutex> Guard(FLock);
      closesocket(Session->Socket);
      FSessions.erase(std::find(FSessions.begin(), FSessions.end(), Session));
      delete Session;
    });
  }
}

void FakeImapServer::Serve(TSession& Session) {
  const SOCKET Client = Session.Socket;
  std::string Greeting;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    Greeting = FBox.Greeting;
  }
  if (!SendAll(Client, Greeting + "\r\n")) return;
  bool Stalled = false;
  std::string Buffer;
  std::string Pending;  // a command waiting for its literal
  std::size_t LiteralLeft = 0;
  char Chunk[4096];
  for (;;) {
    int Received = recv(Client, Chunk, sizeof Chunk, 0);
    if (Received <= 0) return;
    // After a Stall the bytes are still read but thrown away: the client sees an open connection
    // that no longer answers.
    if (Stalled) continue;
    Buffer.append(Chunk, static_cast<std::size_t>(Received));
    for (;;) {
      // A literal is taken by its length, not by lines, since it may hold line ends itself. Until
      // all of it has come the inner loop stops and waits for the next recv.
      if (LiteralLeft > 0) {
        if (Buffer.size() < LiteralLeft) break;
        Pending += Buffer.substr(0, LiteralLeft);
        Buffer.erase(0, LiteralLeft);
        LiteralLeft = 0;
      }
      std::size_t End = Buffer.find("\r\n");
      if (End == std::string::npos) break;
      std::string Line = Buffer.substr(0, End);
      Buffer.erase(0, End + 2);
      // The command grows here over its literals. "a1 LOGIN {3}", "bob {2}" and "pw" end up as "a1
      // LOGIN {3}\r\nbob {2}\r\npw", the form Arguments takes apart.
      Pending += Line;
      // A literal's announcement: ask for it, keep the command going.
      if (!Line.empty() && Line.back() == '}') {
        std::size_t Open = Line.rfind('{');
        LiteralLeft = std::stoul(Line.substr(Open + 1));
        Pending += "\r\n";
        if (!SendAll(Client, "+ go ahead\r\n")) return;
        continue;
      }
      std::string Command = Pending;
      Pending.clear();
      std::string Tag = Command.substr(0, Command.find(' '));
      std::string Text = Command.find(' ') == std::string::npos ? "" : Command.substr(Command.find(' ') + 1);
      FakeImapReply::TAfter After = FakeImapReply::Continue;
      std::string Reply;
      {
        // A unique_lock, because the last branch must release it early: Answer locks FLock itself,
        // and a std::mutex must not be locked twice by one thread.
        std::unique_lock<std::mutex> Guard(FLock);
        if (Session.Idling) {
          if (Upper(Command) != "DONE") {
            // Recorded under a mark of its own and left without a reply, so a test can see that
            // the client spoke before ending IDLE.
            FCommands.push_back("<during idle> " + Command);
            continue;
          }
          FCommands.push_back("DONE");
          Session.Idling = false;
          Reply = FBox.BeforeIdleDone + Session.IdleTag + " OK Idle completed\r\n";
        } else if (!Session.AuthTag.empty()) {
          // The PLAIN message is an identity to act as, empty here, then the user and the
          // password, each after a NUL byte.
          std::string Expected = std::string(1, '\0') + FBox.User + std::string(1, '\0') + FBox.Password;
          FCommands.push_back("<plain response>");
          Reply = Session.AuthTag +
                  (FromBase64(Command) == Expected ? " OK Logged in\r\n" : " NO Authentication failed\r\n");
          // Cleared whether or not the logon succeeded, so the next line is read as a command
          // again.
          Session.AuthTag.clear();
        } else {
          Guard.unlock();
          Reply = Answer(Session, Tag, Text, After);
        }
      }
      // The reply goes out even when the session is to close, so a LOGOUT gets its BYE first.
      // Returning hands the socket back to the thread's clean-up in Run.
      if (!SendAll(Client, Reply) || After == FakeImapReply::Close) return;
      if (After == FakeImapReply::Stall) Stalled = true;
      if (!Flood(Session)) return;
    }
  }
}

// Sends the box's flood to an idling session, once per session, for about FloodFor milliseconds.
// It runs on the session's own thread, so a DONE sent meanwhile is not read until the flood is
// over. False means a send failed and the session must end.
bool FakeImapServer::Flood(TSession& Session) {
  std::string Text;
  int For = 0;
  std::optional<FakeImapMessage> News;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    // An empty flood must leave here, as the loop that fills Chunk would never end with it.
    if (!Session.Idling || Session.Flooded || FBox.Flood.empty()) return true;
    Session.Flooded = true;
    Text = FBox.Flood;
    For = FBox.FloodFor;
    News = FBox.FloodNews;
  }
  // Whole copies of the text, so no line is cut: 100 bytes are repeated 164 times, giving 16400.
  std::string Chunk;
  while (Chunk.size() < 16 * 1024) Chunk += Text;
  // Lowers the count on every way out, the failed sends included.
  struct TCount {
    std::atomic<int>& Count;
    ~TCount() { --Count; }
  } Flooding{FFlooding};
  ++FFlooding;
  const DWORD Start = GetTickCount();
  // The unsigned difference stays right when the tick counter wraps to zero.
  while (GetTickCount() - Start < static_cast<DWORD>(For)) {
    // The new message comes a quarter of the way in, after 500 ms of a 2000 ms flood, with flood
    // text before and after it; the reset below keeps it to one.
    if (News && GetTickCount() - Start >= static_cast<DWORD>(For / 4)) {
      std::string Exists;
      {
        std::lock_guard<std::mutex> Guard(FLock);
        FBox.Messages.push_back(*News);
        Exists = "* " + std::to_string(FBox.Messages.size()) + " EXISTS\r\n";
      }
      News.reset();
      if (!SendAll(Session.Socket, Exists)) return false;
    }
    // Sent outside the lock: a client slow to read holds up this session alone.
    if (!SendAll(Session.Socket, Chunk)) return false;
  }
  return true;
}

std::string FakeImapServer::Answer(TSession& Session, const std::string& Tag, const std::string& Command,
                                   FakeImapReply::TAfter& After) {
  std::lock_guard<std::mutex> Guard(FLock);
  FCommands.push_back(Command);
  // Runs with FLock held, so an override must not call back into methods such as Commands or
  // SetBox. A reply from it skips the handling below: an overridden IDLE does not set Idling.
  // Without a reply the usual answer follows.
  if (FBox.Override) {
    if (auto Reply = FBox.Override(Tag, Command)) {
      After = Reply->After;
      return Reply->Text;
    }
  }
  const std::string Verb = Upper(Command.substr(0, Command.find(' ')));
  const std::string Rest = Command.find(' ') == std::string::npos ? "" : Command.substr(Command.find(' ') + 1);
  const std::string Ok = Tag + " OK done\r\n";
  if (Verb == "CAPABILITY") return "* CAPABILITY " + FBox.Capabilities + "\r\n" + Ok;
  if (Verb == "LOGIN") {
    std::vector<std::string> Args = Arguments(Rest);
    if (Args.size() == 2 && Args[0] == FBox.User && Args[1] == FBox.Password) return Ok;
    return Tag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n";
  }
  if (Verb == "AUTHENTICATE") {
    // The client's response is the next line.
    Session.AuthTag = Tag;
    return "+ \r\n";
  }
  if (Verb == "EXAMINE") {
    // With FreshUidValidity each EXAMINE gives a value one higher than the last, so UIDs the
    // client remembered no longer count.
    const uint32_t Validity = FBox.UidValidity + (FBox.FreshUidValidity ? FExamines++ : 0);
    std::string Next;
    if (FBox.SendUidNext) {
      // Starting from 0 makes an empty box predict UID 1.
      uint32_t Highest = 0;
      for (const FakeImapMessage& M : FBox.Messages) Highest = std::max(Highest, M.Uid);
      Next = "* OK [UIDNEXT " + std::to_string(Highest + 1) + "] Predicted next UID\r\n";
    }
    return "* FLAGS (\\Seen)\r\n* " + std::to_string(FBox.Messages.size()) +
           " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " + std::to_string(Validity) + "] UIDs valid\r\n" + Next + Tag +
           " OK [READ-ONLY] Examine completed\r\n";
  }
  // Lists the whole box whatever set was asked for. The number after "*" is the message's place
  // counted from 1, not its UID.
  if (Verb == "UID" && Upper(Rest).find("(FLAGS)") != std::string::npos) {
    std::string Reply;
    for (std::size_t I = 0; I < FBox.Messages.size(); ++I) {
      const FakeImapMessage& M = FBox.Messages[I];
      Reply += "* " + std::to_string(I + 1) + " FETCH (UID " + std::to_string(M.Uid) + " FLAGS (" +
               (M.Seen ? "\\Seen" : "") + "))\r\n";
    }
    return Reply + Ok;
  }
  if (Verb == "UID" && Upper(Rest).find("BODY.PEEK") != std::string::npos) {
    // The 6 skips "FETCH ": from "FETCH 4:7 (..." the set is what lies between there and the next
    // blank, "4:7".
    std::string Set = Rest.substr(6, Rest.find(' ', 6) - 6);
    // A partial fetch, <0.N>, gets the first N bytes.
    const std::size_t Partial = Rest.find("]<0.");
    // Past the four characters "]<0." stoul reads up to the ">", so "]<0.200>" gives 200. Without
    // a partial the limit is npos and substr keeps the whole header.
    const std::size_t Limit = Partial == std::string::npos ? std::string::npos : std::stoul(Rest.substr(Partial + 4));
    std::string Reply;
    for (std::size_t I = 0; I < FBox.Messages.size(); ++I) {
      const FakeImapMessage& M = FBox.Messages[I];
      if (!InSet(M.Uid, Set)) continue;
      // Cut before its size is announced, so the literal's length matches the bytes that follow
      // it.
      std::string Header = ("From: " + M.From + "\r\n" + M.Header + "\r\n").substr(0, Limit);
      Reply += "* " + std::to_string(I + 1) + " FETCH (UID " + std::to_string(M.Uid) + " RFC822.SIZE " +
               std::to_string(M.Size) + " BODY[HEADER.FIELDS (FROM)]" + (Partial == std::string::npos ? "" : "<0>") +
               " {" + std::to_string(Header.size()) + "}\r\n" + Header + ")\r\n";
    }
    return Reply + Ok;
  }
  if (Verb == "IDLE") {
    // From here Serve takes lines other than DONE as spoken during idle, Deliver announces to this
    // session, and Flood may start once the reply is sent.
    Session.Idling = true;
    Session.IdleTag = Tag;
    return "+ idling\r\n";
  }
  if (Verb == "LOGOUT") {
    After = FakeImapReply::Close;
    return "* BYE Logging out\r\n" + Ok;
  }
  return Tag + " BAD unknown command\r\n";
}

}  // namespace testsupport
