// A scripted IMAP server on a loopback port, run on a thread of the test
// program: an INBOX with the usual answers, a hook for the odd ones, and a
// way to speak unasked (news while the client idles).
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct FakeImapMessage {
  FakeImapMessage(uint32_t Uid = 0, bool Seen = false, std::string From = {}, int Size = 0, std::string Header = {})
      : Uid(Uid), Seen(Seen), From(std::move(From)), Size(Size), Header(std::move(Header)) {}
  uint32_t Uid;
  bool Seen;
  std::string From;  // the From: value
  int Size;
  // Further header lines after From, each with its CR LF.
  std::string Header;
};

struct FakeImapReply {
  enum TAfter { Continue, Close, Stall };
  std::string Text;  // sent as it stands
  TAfter After = Continue;
};

struct FakeImapBox {
  std::string Greeting = "* OK IMAP ready";
  std::string Capabilities = "IMAP4rev1 IDLE AUTH=PLAIN";
  std::string User = "anna";
  std::string Password = "secret";
  uint32_t UidValidity = 7;
  // Every EXAMINE answers a UIDVALIDITY of its own (UidValidity, then one
  // more each time), as a server does that keeps none for read-only sessions.
  bool FreshUidValidity = false;
  // EXAMINE tells the UID the next message will get (the highest one's next).
  bool SendUidNext = false;
  std::vector<FakeImapMessage> Messages;
  // Untagged responses sent before the end of an IDLE.
  std::string BeforeIdleDone;
  // Sent to a client that has just begun to idle, over and over for
  // FloodFor ms, with FloodNews delivered a quarter of the way through.
  std::string Flood;
  int FloodFor = 0;
  std::optional<FakeImapMessage> FloodNews;
  // Called with every command (tag included, literals in place) first; an
  // answer replaces the usual one.
  std::function<std::optional<FakeImapReply>(const std::string& Tag, const std::string& Command)> Override;
};

class FakeImapServer {
 public:
  explicit FakeImapServer(FakeImapBox Box);
  ~FakeImapServer();
  FakeImapServer(const FakeImapServer&) = delete;
  FakeImapServer& operator=(const FakeImapServer&) = delete;

  int Port() const { return FPort; }
  // Every command received (literals in place, tags removed), in order;
  // each connection starts with "<connect>".
  std::vector<std::string> Commands();
  void SetBox(FakeImapBox Box);
  // Adds a message and, to a client that idles, sends its EXISTS.
  void Deliver(const FakeImapMessage& Message);
  // Ends every open connection from the server's side.
  void Drop();
  // Whether a client idles now, and whether one is being flooded.
  bool Idling();
  bool Flooding() const { return FFlooding > 0; }
  // How many clients are connected now.
  std::size_t Connected();

 private:
  // One client's connection; each is served on a thread of its own.
  struct TSession {
    SOCKET Socket = INVALID_SOCKET;
    bool Idling = false;
    std::string IdleTag;
    std::string AuthTag;
    bool Flooded = false;
  };
  void Run();
  void Serve(TSession& Session);
  std::string Answer(TSession& Session, const std::string& Tag, const std::string& Command,
                     FakeImapReply::TAfter& After);
  // The box's flood, once, to a session that has just begun to idle; false
  // when the client has gone.
  bool Flood(TSession& Session);

  std::mutex FLock;
  FakeImapBox FBox;
  std::vector<std::string> FCommands;
  uint32_t FExamines = 0;
  std::vector<TSession*> FSessions;
  std::vector<std::thread> FServers;
  SOCKET FListener = INVALID_SOCKET;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FFlooding{0};
  int FPort = 0;
  std::thread FThread;
};

}  // namespace testsupport
