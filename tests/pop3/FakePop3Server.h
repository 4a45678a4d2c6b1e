// A scripted POP3 server on a loopback port, run on a thread of the test
// program: a small mailbox with the usual answers, and hooks for the odd
// ones (refusals, silence, a connection dropped half-way through a reply).
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct FakeMessage {
  std::string Uid;
  std::string Header;  // lines ending with CR LF, without the blank line
  int Size = 0;
};

// What Override answers for one command: Text is sent as it stands; then the
// connection goes on, closes, or stays open without another word.
struct FakeReply {
  enum TAfter { Continue, Close, Stall, Reset };
  std::string Text;
  TAfter After = Continue;
  // When set, Text goes out one line at a time, this many milliseconds apart.
  int LineDelayMs = 0;
  // A reply changed on its way out: a pause before Text; Reset ends the
  // connection after Text with a reset (RST) instead of an orderly close.
  int DelayMs = 0;
};

struct FakeMailbox {
  std::string Greeting = "+OK POP3 ready";
  std::string User = "anna";
  std::vector<std::string> Passwords = {"secret"};  // accepted ones
  bool Capa = true;
  bool Pipelining = true;
  bool UidlListing = true;
  bool ListListing = true;
  // Optional commands: without them, CAPA leaves them out and the server
  // knows neither their listings nor their single forms.
  bool Top = true;
  bool Uidl = true;
  std::vector<FakeMessage> Messages;
  // Called for every command first; an answer replaces the usual one.
  std::function<std::optional<FakeReply>(const std::string& Command)> Override;
  // What the server does with a command written before its greeting: it
  // takes it in turn, or, waiting a moment before it greets to see one
  // come, hangs up or refuses it once the greeting is out.
  enum TEarlyCommand { TakeInTurn, HangUpOnEarly, RefuseEarly };
  TEarlyCommand EarlyCommand = TakeInTurn;
  // As Courier does, the logon hands the connection to another process
  // once the password is taken: every byte that arrived before the answer
  // to PASS is lost.
  bool DropAheadOfLogon = false;
  // As Dovecot does, a client is dropped at this many commands refused
  // before the logon (a refused password not counted); 0 never.
  int MaxBadCommands = 0;

  // A server on a slow link: socket buffers of this size (0 leaves the
  // system's), at most ReadChunk bytes a read with ReadPause ms after each.
  // It reads nothing while it is sending a reply, as a real server does.
  int SocketBuffer = 0;
  int ReadChunk = 4096;
  int ReadPause = 0;

  // Sees every reply of a connection just before it goes out, the greeting
  // first (Index 0, an empty Command), and may change its text, add a pause
  // or end the connection.
  std::function<void(int Index, const std::string& Command, FakeReply& Reply)> Mutate;
};

class FakePop3Server {
 public:
  explicit FakePop3Server(FakeMailbox Mailbox);
  ~FakePop3Server();
  FakePop3Server(const FakePop3Server&) = delete;
  FakePop3Server& operator=(const FakePop3Server&) = delete;

  int Port() const { return FPort; }
  // Every command line received, in order; each connection starts with "<connect>".
  std::vector<std::string> Commands();
  int Connections();
  // Whether the client has closed the last connection (the server saw its end).
  bool LastConnectionClosed();
  // Changes the mailbox for the connections to come.
  void SetMailbox(FakeMailbox Mailbox);

 private:
  void Run();
  void Serve(SOCKET Client);
  // Refused: the commands refused before the logon on this connection so far.
  std::string Answer(const std::string& Command, bool& LoggedIn, int& Refused, FakeReply::TAfter& After,
                     int& LineDelayMs);
  // Reads and drops what the client writes until it has stopped writing.
  void DropWhatArrives(SOCKET Client);
  bool Drip(SOCKET Client, const std::string& Text, int LineDelayMs);
  // Sends Reply after the mailbox's Mutate has seen it; false when the
  // connection ends with it.
  bool Deliver(SOCKET Client, const std::string& Command, FakeReply& Reply, int& Index);

  std::mutex FLock;
  FakeMailbox FMailbox;
  std::vector<std::string> FCommands;
  int FConnections = 0;
  bool FClosed = true;
  SOCKET FListener = INVALID_SOCKET;
  SOCKET FClient = INVALID_SOCKET;
  std::atomic<bool> FStopping{false};
  int FPort = 0;
  std::thread FThread;
};

// A message with the given id, sender line and size.
FakeMessage MakeMessage(const std::string& Uid, const std::string& From, int Size);

// Hostile servers.
// Box whose UIDL listing comes one line every DelayMs: each wait ends in
// time, the listing takes as long as its lines do.
FakeMailbox DrippingListing(FakeMailbox Box, int DelayMs);
// A mailbox that claims Count messages, refuses both listings and answers
// every command about a single message, whatever its number; each id is
// "uid-N" padded with IdPadding "x".
FakeMailbox EndlessMailbox(int Count, std::size_t IdPadding = 0);
// A greeting "-ERR " followed by Bytes bytes of text.
FakeMailbox LongRefusal(std::size_t Bytes);

}  // namespace testsupport
