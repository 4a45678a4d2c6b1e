// The account check against a server whose good replies are mutated on the
// way out: cut short, replaced by garbage, given a NUL, a line too long or a
// long one, wrong message counts, lines duplicated or missing, pauses,
// silence, resets. Each seed picks a mailbox, the cache before the check and
// one mutation, and replays exactly. Whatever the server did, the session
// asks summaries only of new messages (a check that knows no id may ask for
// the first ones ahead of the listing) and the cache follows the program's
// rules: after a check that succeeds it holds exactly the mailbox's ids (the
// old ones in their places, the new ones after them in server order); after
// one that fails, the old cache with nothing removed and
// at most the new ids that were counted, each counted once.
//
// The test command runs a fixed set of seeds; MAILVANE_HOSTILE_SEEDS="FIRST
// COUNT" chooses others (tests/pop3/hostile.sh runs many).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LogonDriver.h"
#include "MailFixture.h"
#include "mail/uMessageCache.h"
#include "pop3/FakePop3Server.h"

using namespace mailtest;
using testsupport::FakeMailbox;
using testsupport::FakeMessage;
using testsupport::FakePop3Server;
using testsupport::FakeReply;
using testsupport::MakeMessage;

namespace {

constexpr uint32_t kFirstSeed = 1;
constexpr uint32_t kSeedCount = 60;
// The account's time-out in seconds: every silence costs one.
constexpr DWORD kTimeOutSeconds = 1;
// Beyond the client's longest reply line (64 KiB).
constexpr std::size_t kHugeLine = 70000;
// A header line long, yet well within the longest header block.
constexpr std::size_t kLongHeaderLine = 60000;

enum class TKind {
  None,
  Delay,
  Stall,
  ResetBefore,
  ResetInside,
  CutAndClose,
  CutAndStall,
  Garbage,
  Nul,
  HugeLine,
  LongHeaderLine,
  StatCount,
  DuplicateLine,
  MissingLine,
  Count
};

const char* const kKindNames[] = {"none",        "delay",        "stall",     "reset before",  "reset inside",
                                  "cut, close",  "cut, stall",   "garbage",   "NUL",           "huge line",
                                  "long header", "wrong count",  "duplicate", "missing line"};

// Mutations after which no check can succeed, and those that change nothing
// the check may notice.
bool MustFail(TKind K) {
  return K == TKind::Stall || K == TKind::ResetBefore || K == TKind::ResetInside || K == TKind::CutAndClose ||
         K == TKind::CutAndStall || K == TKind::HugeLine;
}
bool MustSucceed(TKind K) {
  return K == TKind::None || K == TKind::Delay || K == TKind::LongHeaderLine || K == TKind::DuplicateLine;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  for (std::size_t At = 0; At < Text.size();) {
    std::size_t End = Text.find('\n', At);
    End = End == std::string::npos ? Text.size() : End + 1;
    Lines.push_back(Text.substr(At, End - At));
    At = End;
  }
  return Lines;
}

std::string Join(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line;
  return Text;
}

std::string CacheText(const std::vector<std::string>& Ids) {
  std::string Text;
  for (const std::string& Id : Ids) Text += Id + "\r\n";
  return Text;
}

// One seed's case: the server, the cache before, the mutation.
struct TCase {
  uint32_t Seed = 0;
  bool Capa = true, Pipelining = true, UidlListing = true, ListListing = true;
  std::vector<std::string> Box, Old;
  TKind Kind = TKind::None;
  int Target = 0;      // the reply it changes (0 is the greeting)
  uint32_t Param = 0;  // where in the reply, how long, by how much

  std::string Describe() const {
    std::string Text = "seed " + std::to_string(Seed) + ": " + kKindNames[static_cast<int>(Kind)] + " at reply " +
                       std::to_string(Target) + " (param " + std::to_string(Param) + "); server" +
                       (Capa ? "" : " without CAPA") + (Pipelining ? " pipelining" : "") +
                       (UidlListing ? "" : ", UIDL listing refused") + (ListListing ? "" : ", LIST listing refused") +
                       "; mailbox";
    for (const std::string& Id : Box) Text += " " + Id;
    Text += "; cache before";
    for (const std::string& Id : Old) Text += " " + Id;
    return Text;
  }
};

TCase MakeCase(uint32_t Seed) {
  std::mt19937 Random(Seed);
  TCase C;
  C.Seed = Seed;
  C.Capa = Random() % 4 != 0;
  C.Pipelining = C.Capa && Random() % 2 == 0;
  C.UidlListing = Random() % 3 != 0;
  C.ListListing = Random() % 3 != 0;
  std::vector<std::string> Pool;
  for (char Digit = '1'; Digit <= '9'; ++Digit) Pool.push_back(std::string{'m', Digit});
  std::shuffle(Pool.begin(), Pool.end(), Random);
  C.Box.assign(Pool.begin(), Pool.begin() + static_cast<std::ptrdiff_t>(Random() % 7));
  for (const std::string& Id : C.Box)
    if (Random() % 2 == 0) C.Old.push_back(Id);
  for (char Gone = static_cast<char>('0' + Random() % 3); Gone > '0'; --Gone) C.Old.push_back(std::string{'g', Gone});
  std::shuffle(C.Old.begin(), C.Old.end(), Random);
  C.Kind = static_cast<TKind>(1 + Random() % (static_cast<uint32_t>(TKind::Count) - 1));
  // Greeting, CAPA, USER, PASS, STAT, listings or single commands, a TOP
  // and maybe a LIST for each new message, QUIT.
  const int Replies = 8 + 3 * static_cast<int>(C.Box.size());
  C.Target = static_cast<int>(Random() % static_cast<uint32_t>(Replies));
  C.Param = Random();
  return C;
}

// Changes the one reply its case names; Applied says whether it found it.
class TMutator {
 public:
  explicit TMutator(const TCase& C) : FCase(C) {}

  void operator()(int Index, const std::string& Command, FakeReply& Reply) {
    const TKind K = FCase.Kind;
    const uint32_t P = FCase.Param;
    if (K == TKind::StatCount) {
      if (Command != "STAT" || FApplied) return;
      const int Real = static_cast<int>(FCase.Box.size());
      const int Deltas[] = {-1, 1, -Real, 1000};
      FClaimed = std::max(0, Real + Deltas[P % 4]);
      Reply.Text = "+OK " + std::to_string(FClaimed) + " 0\r\n";
      FApplied = true;
      return;
    }
    if (K == TKind::LongHeaderLine) {
      if (Command.rfind("TOP ", 0) != 0 || FApplied) return;
      std::vector<std::string> Lines = SplitLines(Reply.Text);
      Lines.insert(Lines.begin() + 1, "X-Long: " + std::string(kLongHeaderLine, 'l') + "\r\n");
      Reply.Text = Join(Lines);
      FApplied = true;
      return;
    }
    if (Index != FCase.Target) return;
    // A logon dialog would stand in the way of the next seeds: the logon's
    // own replies are left alone (desynchronised replies may still reach
    // it; the dialog is then cancelled).
    if (Command.rfind("USER", 0) == 0 || Command.rfind("PASS", 0) == 0) return;
    std::vector<std::string> Lines = SplitLines(Reply.Text);
    if (Reply.Text.size() < 2) return;
    const std::size_t Line = P % Lines.size();
    const bool Block = Lines.size() >= 3;
    switch (K) {
      case TKind::Delay:
        Reply.DelayMs = 100 + static_cast<int>(P % 400);
        break;
      case TKind::Stall:
        Reply.Text.clear();
        Reply.After = FakeReply::Stall;
        break;
      case TKind::ResetBefore:
        Reply.Text.clear();
        Reply.After = FakeReply::Reset;
        break;
      case TKind::ResetInside:
      case TKind::CutAndClose:
      case TKind::CutAndStall:
        Reply.Text.resize(1 + P % (Reply.Text.size() - 1));
        Reply.After = K == TKind::ResetInside   ? FakeReply::Reset
                      : K == TKind::CutAndClose ? FakeReply::Close
                                                : FakeReply::Stall;
        break;
      case TKind::Garbage: {
        static const char kGarbage[] = "abcXYZ!#$%&*()[]{};:<>?/~-_= ";
        std::string Text;
        for (uint32_t I = 0, Length = 1 + P % 40; I < Length; ++I) Text += kGarbage[(P >> (I % 24)) % (sizeof kGarbage - 1)];
        Lines[Line] = Text + "\r\n";
        Reply.Text = Join(Lines);
        break;
      }
      case TKind::Nul: {
        std::string& L = Lines[Line];
        const std::size_t Body = L.size() >= 2 ? L.size() - 2 : 0;
        L.insert(P % (Body + 1), 1, '\0');
        Reply.Text = Join(Lines);
        break;
      }
      case TKind::HugeLine:
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Line), std::string(kHugeLine, 'h') + "\r\n");
        Reply.Text = Join(Lines);
        break;
      case TKind::DuplicateLine:
        // Only inside a multi-line reply: a second copy of a whole reply is
        // another answer, which no client can tell from the right one.
        if (!Block) return;
      {
        const std::size_t Copied = 1 + P % (Lines.size() - 2);
        const std::string Copy = Lines[Copied];
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Copied), Copy);
      }
        Reply.Text = Join(Lines);
        break;
      case TKind::MissingLine:
        if (!Block) return;
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Line));
        Reply.Text = Join(Lines);
        break;
      default:
        return;
    }
    FApplied = true;
  }

  bool Applied() const { return FApplied; }
  int Claimed() const { return FClaimed; }

 private:
  const TCase& FCase;
  std::atomic<bool> FApplied{false};
  std::atomic<int> FClaimed{-1};
};

std::vector<int> AskedSummaries(const std::vector<std::string>& Commands) {
  std::vector<int> Numbers;
  for (const std::string& Command : Commands)
    if (Command.rfind("TOP ", 0) == 0) Numbers.push_back(std::atoi(Command.c_str() + 4));
  return Numbers;
}

// The summaries a check that knows no id asks for before it has read the
// UIDL listing: the run of requests right behind the LIST of the logon.
std::vector<int> AskedAhead(const std::vector<std::string>& Commands) {
  std::vector<int> Numbers;
  for (std::size_t I = 3; I < Commands.size(); ++I) {
    if (Commands[I] != "LIST" || Commands[I - 1] != "UIDL" || Commands[I - 2] != "STAT") continue;
    Numbers.clear();
    for (std::size_t J = I + 1; J < Commands.size(); ++J) {
      if (Commands[J].rfind("TOP ", 0) == 0)
        Numbers.push_back(std::atoi(Commands[J].c_str() + 4));
      else if (Commands[J].rfind("LIST ", 0) != 0)
        break;
    }
  }
  return Numbers;
}

class HostileServerTest : public DataModuleTest {
 protected:
  void SetUp() override {
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
  }
  void TearDown() override {
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
  }

  // One check of one case; every failed expectation names the seed.
  void Run(const TCase& C) {
    SCOPED_TRACE(C.Describe());
    testsupport::DeleteFileIfExists(LogName);
    FakeMailbox Box;
    Box.Capa = C.Capa;
    Box.Pipelining = C.Pipelining;
    Box.UidlListing = C.UidlListing;
    Box.ListListing = C.ListListing;
    for (std::size_t I = 0; I < C.Box.size(); ++I)
      Box.Messages.push_back(MakeMessage(C.Box[I], C.Box[I] + "@example.test", 100 + static_cast<int>(I)));
    auto Mutator = std::make_shared<TMutator>(C);
    Box.Mutate = [Mutator](int Index, const std::string& Command, FakeReply& Reply) { (*Mutator)(Index, Command, Reply); };
    FakePop3Server Server(Box);

    const std::string Id = "00000001";
    AddMailAccount(Id, "127.0.0.1", "anna");
    SetAccountNumber(Id, "POP3 Port", static_cast<DWORD>(Server.Port()));
    SetAccountNumber(Id, "POP3 Timeout", kTimeOutSeconds);
    SetAccountNumber(Id, "Leave Mail On Server", 1);
    WriteStoredPassword(Id, dmResource->ProtectPassword("secret"));
    const std::string Cache = dmResource->GetCacheFileName(Id);
    testsupport::DeleteFileIfExists(Cache);
    if (!C.Old.empty()) testsupport::WriteFileBytes(Cache, CacheText(C.Old));

    // Desynchronised replies may reach the logon: each dialog is cancelled.
    std::vector<logontest::TLogonDriver::TScript> Cancels(
        4, [](const logontest::TLogonWindows& W) { logontest::Click(W.Cancel()); });
    logontest::TLogonDriver Driver(Cancels);
    const bool Announced = dmResource->CheckMail();
    const bool Failed = !testsupport::ReadFileBytes(LogName).empty();
    const std::vector<std::string> After = ParseCacheText(testsupport::ReadFileBytes(Cache));
    const std::vector<std::string> Commands = Server.Commands();
    testsupport::DeleteFileIfExists(Cache);

    for (const std::string& Command : Commands) {
      const std::string Verb = Command.substr(0, 4);
      EXPECT_TRUE(Verb != "DELE" && Verb != "RSET") << Command;
    }
    // The mailbox as the server stated it: a count below the real one hides
    // the messages after it.
    std::vector<std::string> Mailbox = C.Box;
    if (Mutator->Applied() && Mutator->Claimed() >= 0 && Mutator->Claimed() <= static_cast<int>(Mailbox.size()))
      Mailbox.resize(static_cast<std::size_t>(Mutator->Claimed()));
    std::vector<std::string> NewIds;
    std::vector<int> NewNumbers;
    for (std::size_t I = 0; I < Mailbox.size(); ++I) {
      if (std::find(C.Old.begin(), C.Old.end(), Mailbox[I]) != C.Old.end()) continue;
      NewIds.push_back(Mailbox[I]);
      NewNumbers.push_back(static_cast<int>(I) + 1);
    }
    ++Tally[static_cast<int>(C.Kind)][Mutator->Applied() ? (Failed ? 2 : 1) : 0];
    const std::vector<int> Asked = AskedSummaries(Commands);
    // Those asked ahead are the first messages in order; they stand for
    // the new ones only where the listing could be used, else the new ones
    // are asked again, one by one.
    const std::vector<int> Ahead = C.Old.empty() && C.Pipelining ? AskedAhead(Commands) : std::vector<int>{};
    for (std::size_t I = 0; I < Ahead.size(); ++I) EXPECT_EQ(Ahead[I], static_cast<int>(I) + 1);
    const std::vector<int> Later(Asked.begin() + static_cast<std::ptrdiff_t>(std::min(Ahead.size(), Asked.size())),
                                 Asked.end());
    const std::string Log = testsupport::ReadFileBytes(LogName);

    if (Mutator->Applied() && MustFail(C.Kind)) {
      EXPECT_TRUE(Failed) << "the check went on as if nothing happened";
    }
    if (!Mutator->Applied() || MustSucceed(C.Kind)) {
      EXPECT_FALSE(Failed) << Log;
    }
    if (!Failed) {
      // The ids still there keep their places, the new ones follow in server order.
      std::vector<std::string> Expected;
      for (const std::string& Id : C.Old)
        if (std::find(Mailbox.begin(), Mailbox.end(), Id) != Mailbox.end()) Expected.push_back(Id);
      Expected.insert(Expected.end(), NewIds.begin(), NewIds.end());
      EXPECT_EQ(After, Expected) << "the cache holds exactly the mailbox";
      EXPECT_TRUE(Asked == NewNumbers || Later == NewNumbers)
          << "summaries asked of the new messages, each once: " << testing::PrintToString(Asked);
      EXPECT_EQ(dmResource->FNewCount, static_cast<int>(NewIds.size()));
      EXPECT_EQ(Announced, !NewIds.empty());
      return;
    }
    // A failed check removes nothing and adds only new ids it counted.
    ASSERT_GE(After.size(), C.Old.size()) << "ids removed";
    EXPECT_TRUE(std::equal(C.Old.begin(), C.Old.end(), After.begin())) << "the old ids kept as they were";
    const std::vector<std::string> Added(After.begin() + static_cast<std::ptrdiff_t>(C.Old.size()), After.end());
    std::size_t Next = 0;
    for (const std::string& Id : Added) {
      while (Next < NewIds.size() && NewIds[Next] != Id) ++Next;
      EXPECT_LT(Next, NewIds.size()) << "added an id that is not new, or out of order: " << Id;
      ++Next;
    }
    EXPECT_EQ(dmResource->FNewCount, static_cast<int>(Added.size())) << "announced what the cache does not hold";
    for (int Number : Later)
      EXPECT_NE(std::find(NewNumbers.begin(), NewNumbers.end(), Number), NewNumbers.end())
          << "summary asked of message " << Number << ", which is not new";
    std::vector<int> Sorted = Later;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(std::adjacent_find(Sorted.begin(), Sorted.end()), Sorted.end()) << "a summary asked twice";
  }

  // Per mutation: cases where it found no reply to change, where the check
  // still succeeded, where it failed.
  int Tally[static_cast<int>(TKind::Count)][3] = {};
};

// Found by the suite (a NUL in the count): a STAT reply whose count cannot
// be read was taken for an empty mailbox, so the check emptied the cache and
// the next one announced every message again.
TEST_F(HostileServerTest, StatWithoutAReadableCountFailsTheCheckAndKeepsTheCache) {
  const std::string Replies[] = {"+OK", "+OK x 100", "+OK -1 0", std::string("+OK 1\0 100", 10), "+OK  1 100"};
  for (const std::string& Stat : Replies) {
    SCOPED_TRACE(testing::PrintToString(Stat));
    testsupport::DeleteFileIfExists(LogName);
    FakeMailbox Box;
    Box.Messages = {MakeMessage("m1", "a@example.test", 100), MakeMessage("m2", "b@example.test", 100)};
    Box.Override = [Stat](const std::string& Command) -> std::optional<FakeReply> {
      if (Command == "STAT") return FakeReply{Stat + "\r\n"};
      return std::nullopt;
    };
    FakePop3Server Server(Box);
    const std::string Id = "00000001";
    AddMailAccount(Id, "127.0.0.1", "anna");
    SetAccountNumber(Id, "POP3 Port", static_cast<DWORD>(Server.Port()));
    SetAccountNumber(Id, "Leave Mail On Server", 1);
    WriteStoredPassword(Id, dmResource->ProtectPassword("secret"));
    const std::string Cache = dmResource->GetCacheFileName(Id);
    testsupport::WriteFileBytes(Cache, "m1\r\n");

    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "m1\r\n");
    EXPECT_NE(testsupport::ReadFileBytes(LogName).find("no message count"), std::string::npos)
        << testsupport::ReadFileBytes(LogName);
    EXPECT_EQ(AskedSummaries(Server.Commands()), std::vector<int>{});
    EXPECT_EQ(Server.Commands().back(), "QUIT");
    testsupport::DeleteFileIfExists(Cache);
  }
}

TEST_F(HostileServerTest, MutatedRepliesNeitherAnnounceOldMailNorLoseTheCache) {
  uint32_t First = kFirstSeed, Count = kSeedCount;
  if (const char* Seeds = std::getenv("MAILVANE_HOSTILE_SEEDS")) {
    char* End = nullptr;
    First = static_cast<uint32_t>(std::strtoul(Seeds, &End, 10));
    Count = static_cast<uint32_t>(std::strtoul(End, nullptr, 10));
  }
  for (uint32_t Seed = First; Seed < First + Count; ++Seed) {
    Run(MakeCase(Seed));
    if (HasFatalFailure()) return;
  }
  std::printf("%-14s %9s %9s %9s\n", "mutation", "not met", "ok", "failed");
  for (int K = 1; K < static_cast<int>(TKind::Count); ++K)
    std::printf("%-14s %9d %9d %9d\n", kKindNames[K], Tally[K][0], Tally[K][1], Tally[K][2]);
}

}  // namespace
