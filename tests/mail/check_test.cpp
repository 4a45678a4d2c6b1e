// The account check against scripted POP3 servers: both modes, the tally,
// the cache file through several checks, the failure rows, and the same
// results whether the server gives listings and pipelines or not.
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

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

// The kinds of server the check meets; every one must give the same results.
struct TFlavor {
  // Printed through SCOPED_TRACE, so a failed expectation in a loop over Flavors names the server
  // kind it happened with.
  const char* Name;
  bool Capa, Pipelining, UidlListing, ListListing;
};
// Several tests take rows by index: 0 is the server that offers all four, 5 the one that offers
// none. A row put in before either would change what those tests cover.
const TFlavor Flavors[] = {
    {"pipelining with listings", true, true, true, true},
    {"listings without pipelining", true, false, true, true},
    {"no CAPA", false, false, true, true},
    {"UIDL listing refused", true, true, false, true},
    {"LIST listing refused", true, true, true, false},
    {"no CAPA, no listings", false, false, false, false},
};

// Only these four switches and the messages are set; the rest of the box keeps its defaults. A
// test that needs more, such as Override, Uidl or Top, changes the returned box before it starts
// the server.
FakeMailbox Mailbox(const TFlavor& F, std::vector<FakeMessage> Messages) {
  FakeMailbox Box;
  Box.Capa = F.Capa;
  Box.Pipelining = F.Pipelining;
  Box.UidlListing = F.UidlListing;
  Box.ListListing = F.ListListing;
  Box.Messages = std::move(Messages);
  return Box;
}

// Sizes count up from 100 in list order and the sender is made from the id, so expected totals can
// be worked out by position: {"a", "b", "c"} gives 100 + 101 + 102 = 303.
std::vector<FakeMessage> Messages(const std::vector<std::string>& Uids) {
  std::vector<FakeMessage> Result;
  int Size = 100;
  for (const std::string& Uid : Uids) Result.push_back(MakeMessage(Uid, Uid + "@example.test", Size++));
  return Result;
}

// Builds an Override that replaces the answer to one command. The whole line must match, so "UIDL
// 5" leaves "UIDL" and "UIDL 4" alone, and the empty optional leaves those to the server's usual
// answer. Reply is given without its line end.
std::function<std::optional<FakeReply>(const std::string&)> Answering(const std::string& Command,
                                                                      const std::string& Reply) {
  // Both strings are captured by copy, because the function is kept in the mailbox long after the
  // arguments are gone.
  return [Command, Reply](const std::string& Got) -> std::optional<FakeReply> {
    if (Got == Command) return FakeReply{Reply + "\r\n"};
    return std::nullopt;
  };
}

// The path ends in its separator, so callers append a file name directly.
std::string ExeDir() { return ExtractFilePath(ParamStr(0)); }

// The caches lie beside the test program. Tests whose rounds use the same account call this too,
// since every round would otherwise start with the ids of the one before.
void DeleteCacheFiles() {
  WIN32_FIND_DATAA Data;
  HANDLE Find = FindFirstFileA((ExeDir() + "*.mil").c_str(), &Data);
  if (Find == INVALID_HANDLE_VALUE) return;
  do {
    std::string Name = ExeDir() + Data.cFileName;
    // DeleteFileA refuses a read-only file, so the attributes are reset first.
    SetFileAttributesA(Name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(Name.c_str());
  } while (FindNextFileA(Find, &Data));
  FindClose(Find);
}

bool FileExistsNow(const std::string& Name) { return GetFileAttributesA(Name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Data starts zeroed, so a file that cannot be read gives time zero and no garbage.
FILETIME WriteTime(const std::string& Name) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &Data);
  return Data.ftLastWriteTime;
}

// Sets the file's time far back, so that a rewrite shows.
void AgeFile(const std::string& Name) {
  HANDLE File = CreateFileA(Name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // In a helper, a failed ASSERT leaves only the helper; the calling test goes on with the failure
  // recorded.
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  // The low half comes first in a FILETIME, then the high half.
  FILETIME Old{0x2A000000, 0x01C00000};
  SetFileTime(File, nullptr, nullptr, &Old);
  CloseHandle(File);
}

bool SameTime(const FILETIME& A, const FILETIME& B) {
  return A.dwLowDateTime == B.dwLowDateTime && A.dwHighDateTime == B.dwHighDateTime;
}

// Fixture for all the tests here. Each starts without accounts and without cache files, puts fake
// servers into Servers with Serve, points accounts at them with AddAccount and then runs
// dmResource->CheckMail. What is expected is read from the tally in dmResource, the cache files,
// the log and the commands the servers recorded.
class CheckTest : public DataModuleTest {
 protected:
  void SetUp() override {
    // Cleaned before the base SetUp as well as in TearDown, so that leftovers of a run that was
    // broken off are gone before the data module is set up.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DeleteCacheFiles();
    DataModuleTest::SetUp();
  }
  void TearDown() override {
    // The check must only look at mail, so no server still held here may have been sent a command
    // that deletes messages or takes deletions back. This has to come before Servers is cleared,
    // which ends the record of commands.
    for (auto& Server : Servers) {
      for (const std::string& Command : Server->Commands()) {
        std::string Verb = Command.substr(0, 4);
        EXPECT_TRUE(Verb != "DELE" && Verb != "RSET") << Command;
      }
    }
    Servers.clear();
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DeleteCacheFiles();
  }

  // The vector holds pointers, so the reference stays good when more servers are added. It ends
  // with Servers.clear(), which the loops call at the end of a round.
  FakePop3Server& Serve(FakeMailbox Box) {
    Servers.push_back(std::make_unique<FakePop3Server>(std::move(Box)));
    return *Servers.back();
  }

  // An account on Server with the password remembered; User names the cache file.
  void AddAccount(const std::string& Id, FakePop3Server& Server, bool Unique, const std::string& User = "anna") {
    AddMailAccount(Id, "127.0.0.1", User);
    SetAccountNumber(Id, "POP3 Port", static_cast<DWORD>(Server.Port()));
    // Tests that need another timeout write it after this call, or it would be overwritten here.
    SetAccountNumber(Id, "POP3 Timeout", 5);
    // Without Unique the value is not written at all, rather than written as 0. Tests that go from
    // unique mode to mode all under one id therefore delete the accounts key in between.
    if (Unique) SetAccountNumber(Id, "Leave Mail On Server", 1);
    // The password is stored in its protected form, which needs dmResource, so accounts can be
    // added only after the base SetUp.
    WriteStoredPassword(Id, dmResource->ProtectPassword("secret"));
  }

  std::string CacheOf(const std::string& Id) { return dmResource->GetCacheFileName(Id); }
  std::string Log() { return testsupport::ReadFileBytes(LogName); }

  std::vector<std::unique_ptr<FakePop3Server>> Servers;
};

TEST_F(CheckTest, NoAccountNoClientNoMail) {
  // Stale values from an imagined earlier check: they must be cleared even when there is no
  // account to look at.
  dmResource->FNewCount = 5;
  dmResource->FFirstSender = "old";
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  EXPECT_EQ(dmResource->FNewSize, 0);
  EXPECT_EQ(dmResource->FFirstSender, "");
  // The client lives only as long as a check needs it; afterwards the pointer is null again.
  EXPECT_EQ(dmResource->FPop3, nullptr);
}

TEST_F(CheckTest, PasswordsOfVanishedAccountsArePurgedEvenWithoutAccounts) {
  // No account has this id, so its password is an orphan.
  WriteStoredPassword("00000099", dmResource->ProtectPassword("old"));
  EXPECT_FALSE(dmResource->CheckMail());
  std::string Data;
  DWORD Type = 0;
  EXPECT_FALSE(testsupport::GetRawValue(HKEY_CURRENT_USER, PasswordsKeyPath(), "00000099", Type, Data));

  // A skipped account keeps its password.
  FakePop3Server& Server = Serve(Mailbox(Flavors[0], {}));
  AddAccount("00000001", Server, true);
  SetAccountNumber("00000001", "POP3 Skip Account", 1);
  // The orphan is stored again, so the second check has one password to purge and one to keep, and
  // the two can be told apart.
  WriteStoredPassword("00000099", dmResource->ProtectPassword("old"));
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_FALSE(testsupport::GetRawValue(HKEY_CURRENT_USER, PasswordsKeyPath(), "00000099", Type, Data));
  EXPECT_TRUE(testsupport::GetRawValue(HKEY_CURRENT_USER, PasswordsKeyPath(), "00000001", Type, Data));
}

TEST_F(CheckTest, SkippedAccountsAreNotConnected) {
  // A message is waiting, so a check that connected in spite of the setting would find new mail
  // and return true.
  FakePop3Server& Server = Serve(Mailbox(Flavors[0], Messages({"a"})));
  AddAccount("00000001", Server, true);
  SetAccountNumber("00000001", "POP3 Skip Account", 1);
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(Server.Connections(), 0);
  EXPECT_EQ(dmResource->FPop3, nullptr);
  EXPECT_FALSE(FileExistsNow(CacheOf("00000001")));
}

TEST_F(CheckTest, ModeAllCountsEveryMessageOnEveryCheck) {
  for (const TFlavor& F : Flavors) {
    SCOPED_TRACE(F.Name);
    // The first check meets an empty mailbox: a conversation that succeeds but finds nothing
    // returns false. The same server is then filled, so the account need not change.
    FakePop3Server& Server = Serve(Mailbox(F, {}));
    AddAccount("00000001", Server, false);
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 0);

    Server.SetMailbox(Mailbox(F, Messages({"a", "b", "c"})));
    // This mode remembers no ids, so the second check must give the very same count, size and
    // sender. It also shows that the tally starts from zero each time and does not grow to 6.
    for (int Check = 0; Check < 2; ++Check) {
      EXPECT_TRUE(dmResource->CheckMail());
      EXPECT_EQ(dmResource->FNewCount, 3);
      EXPECT_EQ(dmResource->FNewSize, 100 + 101 + 102);
      // The expected text includes the blank in front of the address.
      EXPECT_EQ(dmResource->FFirstSender, " a@example.test");
    }
    // Only unique mode keeps ids, so no cache file may appear here.
    EXPECT_FALSE(FileExistsNow(CacheOf("00000001")));
    EXPECT_EQ(Log(), "");
    Servers.clear();
  }
}

TEST_F(CheckTest, UniqueModeAnnouncesEachMessageOnceAndKeepsTheCacheInServerOrder) {
  for (const TFlavor& F : Flavors) {
    SCOPED_TRACE(F.Name);
    DeleteCacheFiles();
    // The ids are deliberately not in alphabetical order, so a cache written sorted would differ
    // from one in server order.
    FakePop3Server& Server = Serve(Mailbox(F, Messages({"c-1", "a-2", "b-3"})));
    AddAccount("00000001", Server, true);
    const std::string Cache = CacheOf("00000001");

    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 3);
    EXPECT_EQ(dmResource->FNewSize, 303);
    EXPECT_EQ(dmResource->FFirstSender, " c-1@example.test");
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "c-1\r\na-2\r\nb-3\r\n");

    // Unchanged mailbox: nothing new, the file is not written.
    AgeFile(Cache);
    FILETIME Before = WriteTime(Cache);
    // The server records commands from its start on. This count marks where the second check
    // begins, and the earlier ones are cut off below.
    std::size_t Asked = Server.Commands().size();
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 0);
    EXPECT_TRUE(SameTime(WriteTime(Cache), Before));
    std::vector<std::string> Second = Server.Commands();
    Second.erase(Second.begin(), Second.begin() + static_cast<std::ptrdiff_t>(Asked));
    // TOP serves to find the sender of new mail, so a check without new messages has no reason to
    // send it.
    for (const std::string& Command : Second) EXPECT_NE(Command.substr(0, 3), "TOP") << Command;
    if (F.UidlListing) {
      // Whole strings are compared, so this counts the listing command alone; a "UIDL 1" for a
      // single message would not be counted.
      EXPECT_EQ(std::count(Second.begin(), Second.end(), "UIDL"), 1);
    }

    // One message gone, one arrived: only the new one counts, the gone one leaves the file.
    Server.SetMailbox(Mailbox(F, Messages({"c-1", "b-3", "d-4"})));
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 1);
    EXPECT_EQ(dmResource->FFirstSender, " d-4@example.test");
    // Known ids keep their place and new ones go to the end: a-2 drops out from the middle and d-4
    // is appended.
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "c-1\r\nb-3\r\nd-4\r\n");

    // An empty mailbox empties the file without deleting it.
    Server.SetMailbox(Mailbox(F, {}));
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_TRUE(FileExistsNow(Cache));
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "");
    EXPECT_EQ(Log(), "");
    Servers.clear();
  }
}

TEST_F(CheckTest, IdsMatchIgnoringCaseAndDuplicatesCountOnce) {
  for (const TFlavor& F : Flavors) {
    SCOPED_TRACE(F.Name);
    DeleteCacheFiles();
    // Traced against the file below: id-1 finds ID-1, ID-2 finds the first id-2, "new" is unknown
    // and is added, NEW then finds the entry just added, and x finds x. One message is new.
    FakePop3Server& Server = Serve(Mailbox(F, Messages({"id-1", "ID-2", "new", "NEW", "x"})));
    AddAccount("00000001", Server, true);
    const std::string Cache = CacheOf("00000001");
    // The second copy of id-2 is never matched and goes; x is on the server twice below.
    testsupport::WriteFileBytes(Cache, "ID-1\r\nid-2\r\nId-2\r\nx\r\n");
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 1);
    EXPECT_EQ(dmResource->FFirstSender, " new@example.test");
    // Kept lines have the spelling of the file, not of the server: ID-1 stays although the server
    // now says id-1.
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "ID-1\r\nid-2\r\nx\r\nnew\r\n");
    Servers.clear();
  }
}

TEST_F(CheckTest, ControlCharactersLeaveTheIdBeforeItIsLookedUp) {
  struct TCase {
    std::string In, Out;
  };
  // In these rows line ends, the null and other characters below the blank go, while the tab, 0x7F
  // and bytes above it stay, as do blanks at either end. The row with a null gives its length,
  // because the literal alone would end there.
  const TCase Cases[] = {
      {"id-17\r\n", "id-17"},           {"a\tb", "a\tb"}, {std::string("a\0b", 3), "ab"},   {"\x01x\x1F", "x"},
      {"\x7F\x80\xFF", "\x7F\x80\xFF"}, {"", ""},         {" lead trail ", " lead trail "},
  };
  for (const TCase& C : Cases) EXPECT_EQ(dmResource->CleanUniqueId(C.In), C.Out) << testing::PrintToString(C.In);

  // A reply without a blank after the id brings its line end along; the file holds the id alone.
  FakeMailbox Box = Mailbox(Flavors[5], Messages({"id-17"}));
  FakePop3Server& Server = Serve(Box);
  AddAccount("00000001", Server, true);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(testsupport::ReadFileBytes(CacheOf("00000001")), "id-17\r\n");
}

TEST_F(CheckTest, FailureAtMessageFiveOfEightKeepsTheIdsAddedBeforeIt) {
  for (const TFlavor& F : Flavors) {
    // The three commands ask for the sender, the id and the size, so message five fails at each
    // step in turn. TOP 5 0 is expected although m2 has already supplied the first sender: each
    // new message is asked for.
    for (const char* Refused : {"TOP 5 0", "UIDL 5", "LIST 5"}) {
      // With a listing, the single commands for ids or sizes are never sent.
      if ((std::string(Refused) == "UIDL 5" && F.UidlListing) || (std::string(Refused) == "LIST 5" && F.ListListing))
        continue;
      SCOPED_TRACE(std::string(F.Name) + ", " + Refused);
      DeleteCacheFiles();
      // The text looked for in the log is the same in every round, so a record left from the last
      // one would hide a missing one.
      testsupport::DeleteFileIfExists(LogName);
      FakeMailbox Box = Mailbox(F, Messages({"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}));
      Box.Override = Answering(Refused, "-ERR message five damaged");
      FakePop3Server& Server = Serve(Box);
      AddAccount("00000001", Server, true);
      const std::string Cache = CacheOf("00000001");
      // m1 and m3 are known and "gone" is no longer on the server. Up to message five that leaves
      // m2 and m4 as new, with the sizes 101 and 103.
      testsupport::WriteFileBytes(Cache, "m1\r\ngone\r\nm3\r\n");

      // False although two messages were counted: a failed account does not announce by itself,
      // but its count and its ids are kept.
      EXPECT_FALSE(dmResource->CheckMail());
      EXPECT_EQ(dmResource->FNewCount, 2);
      EXPECT_EQ(dmResource->FNewSize, 101 + 103);
      EXPECT_EQ(dmResource->FFirstSender, " m2@example.test");
      // Ids are taken out only after a check that ran to its end. Until then an id not met may
      // simply not have been reached, and dropping it would make its message new again.
      EXPECT_EQ(testsupport::ReadFileBytes(Cache), "m1\r\ngone\r\nm3\r\nm2\r\nm4\r\n") << "nothing removed";
      EXPECT_NE(Log().find("-ERR message five damaged"), std::string::npos) << Log();
      // Even after a refusal the conversation is closed in the proper way.
      EXPECT_EQ(Server.Commands().back(), "QUIT");

      // Repaired: 2 and 4 are not announced again; the gone id goes now.
      Box.Override = nullptr;
      Server.SetMailbox(Box);
      EXPECT_TRUE(dmResource->CheckMail());
      // m5 to m8. The ids of m2 and m4 were saved by the failed check, so they are known now.
      EXPECT_EQ(dmResource->FNewCount, 4);
      EXPECT_EQ(dmResource->FFirstSender, " m5@example.test");
      EXPECT_EQ(testsupport::ReadFileBytes(Cache), "m1\r\nm3\r\nm2\r\nm4\r\nm5\r\nm6\r\nm7\r\nm8\r\n");
      Servers.clear();
    }
  }
}

TEST_F(CheckTest, RefusedQuitKeepsTheNewIdsButRemovesNothing) {
  for (const TFlavor& F : {Flavors[0], Flavors[5]}) {
    SCOPED_TRACE(F.Name);
    DeleteCacheFiles();
    testsupport::DeleteFileIfExists(LogName);
    FakeMailbox Box = Mailbox(F, Messages({"old", "new"}));
    Box.Override = [](const std::string& Command) -> std::optional<FakeReply> {
      // The refusal comes at the last command, when every message has been read. The server then
      // hangs up.
      if (Command == "QUIT") return FakeReply{"-ERR cannot update the mailbox\r\n", FakeReply::Close};
      return std::nullopt;
    };
    FakePop3Server& Server = Serve(Box);
    AddAccount("00000001", Server, true);
    const std::string Cache = CacheOf("00000001");
    testsupport::WriteFileBytes(Cache, "gone\r\nold\r\n");
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 1);
    // The new id is saved, but "gone" stays: removal waits for an accepted QUIT.
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "gone\r\nold\r\nnew\r\n");
    EXPECT_NE(Log().find("-ERR cannot update the mailbox"), std::string::npos) << Log();
    Servers.clear();
  }
}

// A server without UIDL cannot serve an account that leaves its mail on
// the server: the log says so when that begins, not at every cycle, and
// again when it begins anew.
TEST_F(CheckTest, ServerWithoutUidlIsLoggedOncePerOutage) {
  for (const TFlavor& F : Flavors) {
    SCOPED_TRACE(F.Name);
    testsupport::DeleteFileIfExists(LogName);
    DeleteCacheFiles();
    FakeMailbox Box = Mailbox(F, Messages({"a", "b"}));
    // This takes UIDL away altogether, while UidlListing set to false refuses only the form
    // without a number. A check can work around the second but not the first.
    Box.Uidl = false;
    FakePop3Server& Server = Serve(Box);
    AddAccount("00000001", Server, true);
    // Reads the log afresh at each call and counts the records by a phrase that each of them
    // holds.
    auto Records = [&] {
      const std::string L = Log();
      std::size_t Count = 0;
      for (std::size_t At = L.find("has no UIDL"); At != std::string::npos; At = L.find("has no UIDL", At + 1)) ++Count;
      return Count;
    };
    // The last round ended in an outage of the same account id, yet this one, with a new server,
    // must log its own record. The two further checks add none.
    for (int Check = 0; Check < 3; ++Check) {
      EXPECT_FALSE(dmResource->CheckMail());
      EXPECT_EQ(dmResource->FNewCount, 0);
    }
    EXPECT_EQ(Records(), 1u) << Log();
    EXPECT_NE(Log().find("-ERR unrecognized command"), std::string::npos) << Log();
    EXPECT_FALSE(FileExistsNow(CacheOf("00000001")));

    // A check that succeeds ends the outage, so the next refusal counts as a new one and is logged
    // again: two checks, one more record.
    Box.Uidl = true;
    Server.SetMailbox(Box);
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 2);
    Box.Uidl = false;
    Server.SetMailbox(Box);
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(Records(), 2u) << Log();
    Servers.clear();
  }
}

// TOP is optional: without it new mail is still announced, by its count
// and size, without a sender.
TEST_F(CheckTest, ServerWithoutTopStillAnnouncesCountAndSize) {
  for (const TFlavor& F : Flavors) {
    for (const bool Unique : {true, false}) {
      SCOPED_TRACE(std::string(F.Name) + (Unique ? ", unique" : ", all"));
      // Takes away the setting for unique mode that the round before may have left; AddAccount
      // does not clear it.
      testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
      testsupport::DeleteFileIfExists(LogName);
      DeleteCacheFiles();
      FakeMailbox Box = Mailbox(F, Messages({"a", "b"}));
      Box.Top = false;
      FakePop3Server& Server = Serve(Box);
      AddAccount("00000001", Server, Unique);
      EXPECT_TRUE(dmResource->CheckMail());
      EXPECT_EQ(dmResource->FNewCount, 2);
      EXPECT_EQ(dmResource->FNewSize, 100 + 101);
      EXPECT_EQ(dmResource->FFirstSender, "");
      // In unique mode both ids are known after the first check, so nothing is new. Mode all finds
      // the two messages again.
      EXPECT_EQ(dmResource->CheckMail(), !Unique);
      // A missing TOP is no failure and leaves no record.
      EXPECT_EQ(Log(), "");
      Servers.clear();
    }
  }
}

// A cache that cannot be written once cost the announcement, and the same
// mail came back as new at every check.
TEST_F(CheckTest, CacheThatCannotBeWrittenStillAnnouncesAndKeepsTheIdsInMemory) {
  FakePop3Server& Server = Serve(Mailbox(Flavors[0], Messages({"a", "b"})));
  AddAccount("00000001", Server, true);
  const std::string Cache = CacheOf("00000001");
  testsupport::WriteFileBytes(Cache, "a\r\n");
  // Another program holds the file open without letting it be replaced.
  HANDLE Holder = CreateFileA(Cache.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Holder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(dmResource->CheckMail()) << "the new mail is not announced";
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), "a\r\n");
  // Kept for a comparison of the whole text below, which would show any second record.
  const std::string FirstLog = Log();
  EXPECT_NE(FirstLog.find(Cache), std::string::npos) << "the failed write is not logged";
  // b is known from memory now; the write is tried again and not logged twice.
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0) << "b is new again";
  EXPECT_EQ(Log(), FirstLog);
  CloseHandle(Holder);
  // Once the file can be written, the next check writes what memory kept.
  EXPECT_FALSE(dmResource->CheckMail());
  // The mailbox has not changed since, so b can only come from the ids kept in memory.
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), "a\r\nb\r\n");
}

TEST_F(CheckTest, FirstSenderBelongsToTheFirstAccountWithNewMail) {
  struct TCase {
    std::vector<std::string> A, B;
    int Count;
    const char* Sender;
  };
  const TCase Cases[] = {
      {{}, {"b1", "b2"}, 2, " b1@example.test"},
      {{"a1"}, {"b1"}, 2, " a1@example.test"},
      {{"a1"}, {}, 1, " a1@example.test"},
  };
  for (const TCase& C : Cases) {
    // Both accounts use mode all, so no cache carries over from one case to the next. The servers
    // are of the fullest and the barest kind, to show that the rule does not depend on either.
    FakePop3Server& A = Serve(Mailbox(Flavors[0], Messages(C.A)));
    FakePop3Server& B = Serve(Mailbox(Flavors[5], Messages(C.B)));
    AddAccount("00000001", A, false);
    AddAccount("00000002", B, false, "bert");
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, C.Count);
    EXPECT_EQ(dmResource->FFirstSender, C.Sender);
    Servers.clear();
  }
}

TEST_F(CheckTest, FailedAccountIsLoggedAndTheNextIsChecked) {
  // Break changes the mailbox before its server starts; BreakAccount changes the settings after
  // AddAccount has written them. Each row uses one and leaves the other null.
  struct TCase {
    const char* Name;
    std::function<void(FakeMailbox&)> Break;
    std::function<void(const std::string& Id)> BreakAccount;
    const char* Logged;
  };
  const TCase Cases[] = {
      {"STAT refused", [](FakeMailbox& Box) { Box.Override = Answering("STAT", "-ERR [IN-USE] locked"); }, nullptr,
       "-ERR [IN-USE] locked"},
      {"greeting refused", [](FakeMailbox& Box) { Box.Greeting = "-ERR busy"; }, nullptr, "-ERR busy"},
      {"silent server",
       [](FakeMailbox& Box) {
         Box.Override = [](const std::string& C) -> std::optional<FakeReply> {
           // The server sends nothing and keeps the connection open, so only the client's timeout
           // can end the wait.
           if (C == "STAT") return FakeReply{"", FakeReply::Stall};
           return std::nullopt;
         };
       },
       nullptr, "POP3 Timeout"},
      {"port stored as a string", nullptr, [](const std::string& Id) { SetAccountString(Id, "POP3 Port", "110"); },
       "POP3 Port"},
      {"server name empty", nullptr, [](const std::string& Id) { SetAccountString(Id, "POP3 Server", ""); },
       "POP3 server name is empty"},
      // Hostile servers that answer every wait in time.
      {"refusal of 65,000 bytes", [](FakeMailbox& Box) { Box = testsupport::LongRefusal(65000); }, nullptr,
       "rrr... [cut, 65005 bytes in all]"},
      {"mailbox without end", [](FakeMailbox& Box) { Box = testsupport::EndlessMailbox(2147483647); }, nullptr,
       "POP3 server reports 2147483647 messages"},
      {"listing dripping for 80 s, a line every 0.8 s",
       [](FakeMailbox& Box) {
         Box.Messages = Messages(std::vector<std::string>(100, "d"));
         // 100 lines at 800 ms make 80 s. Each wait of 0.8 s stays under the timeout of 1 s set
         // below, so only the limit on the whole conversation, 60 s, can stop it.
         Box = testsupport::DrippingListing(Box, 800);
       },
       nullptr, "POP3 conversation not finished within 60 s, given up"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    testsupport::DeleteFileIfExists(LogName);
    DeleteCacheFiles();
    FakeMailbox Broken = Mailbox(Flavors[0], Messages({"a"}));
    if (C.Break) C.Break(Broken);
    FakePop3Server& A = Serve(Broken);
    FakePop3Server& B = Serve(Mailbox(Flavors[0], Messages({"b"})));
    AddAccount("00000001", A, true);
    // Written after AddAccount, which sets 5. The silent server then costs one second, and the row
    // with the dripping listing needs a value just above its 0.8 s.
    SetAccountNumber("00000001", "POP3 Timeout", 1);
    if (C.BreakAccount) C.BreakAccount("00000001");
    AddAccount("00000002", B, true, "bert");
    // The second account has new mail, so the check as a whole succeeds, and count and sender are
    // those of that account alone.
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 1);
    EXPECT_EQ(dmResource->FFirstSender, " b@example.test");
    EXPECT_NE(Log().find(C.Logged), std::string::npos) << Log();
    EXPECT_LT(Log().size(), 1000u) << "one small record, whatever the server sent";
    EXPECT_EQ(Log().find("secret"), std::string::npos) << "no password in the log";
    Servers.clear();
  }
}

// A server that minds a CAPA written before its greeting is asked in turn
// at every check after the one that found out, though each check has a
// client of its own.
TEST_F(CheckTest, ServerThatMindsEarlyCapaIsAskedInTurnAtLaterChecks) {
  struct TCase {
    const char* Name;
    FakeMailbox::TEarlyCommand Early;
    // "<connect>" is the server's mark for a new connection. A server that refuses the early CAPA
    // is asked again on the same connection; one that hangs up needs a second connection, with
    // CAPA only after the greeting.
    std::vector<std::string> FirstCheck;  // what the server saw up to the logon
  };
  const TCase Cases[] = {
      {"refuses it", FakeMailbox::RefuseEarly, {"<connect>", "CAPA", "CAPA"}},
      {"hangs up", FakeMailbox::HangUpOnEarly, {"<connect>", "<connect>", "CAPA"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    FakeMailbox Box = Mailbox(Flavors[0], Messages({"a"}));
    Box.EarlyCommand = C.Early;
    FakePop3Server& Server = Serve(Box);
    AddAccount("00000001", Server, true);
    std::size_t Before = 0;
    for (int Check = 1; Check <= 3; ++Check) {
      // Message a is new at the first check only; later ones find its id in the cache.
      EXPECT_EQ(dmResource->CheckMail(), Check == 1) << Check;
      std::vector<std::string> Seen = Server.Commands();
      Seen.erase(Seen.begin(), Seen.begin() + static_cast<std::ptrdiff_t>(Before));
      Before = Server.Commands().size();
      // Cuts the list at the logon. If USER never came, find returns the end and the whole list
      // stays, so the comparison fails and shows everything that was sent.
      Seen.resize(std::find(Seen.begin(), Seen.end(), "USER anna") - Seen.begin());
      const std::vector<std::string> InTurn = {"<connect>", "CAPA"};
      EXPECT_EQ(Seen, Check == 1 ? C.FirstCheck : InTurn) << Check;
    }
    EXPECT_EQ(Log(), "");
    Servers.clear();
    // The next row uses the same account and message id, and its first check must find the message
    // new.
    DeleteCacheFiles();
  }
}

TEST_F(CheckTest, AccountsSharingACacheFileSeeEachOthersIds) {
  FakePop3Server& Server = Serve(Mailbox(Flavors[0], Messages({"a", "b"})));
  AddAccount("00000001", Server, true);
  AddAccount("00000002", Server, true);
  // Same server name and user give the same file. Without this the counts below would say nothing
  // about sharing.
  ASSERT_EQ(CacheOf("00000001"), CacheOf("00000002"));
  EXPECT_TRUE(dmResource->CheckMail());
  // Two and not four: the second account finds the ids the first has just added.
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(testsupport::ReadFileBytes(CacheOf("00000001")), "a\r\nb\r\n");
}

TEST_F(CheckTest, HugeMessageCountNeitherAllocatesNorLoopsWithoutEnd) {
  for (bool Unique : {false, true}) {
    SCOPED_TRACE(Unique ? "unique" : "all");
    DeleteCacheFiles();
    FakeMailbox Box = Mailbox(Flavors[0], Messages({"a", "b", "c"}));
    // The most messages one check takes, of which only three are there.
    Box.Override = Answering("STAT", "+OK 1000000 300");
    FakePop3Server& Server = Serve(Box);
    AddAccount("00000001", Server, Unique);
    // Message 4 does not exist, so the server refuses it and the check stops there instead of
    // going on to a million.
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(dmResource->FNewCount, 3) << "the real messages were counted before the failure";
    if (Unique) {
      EXPECT_EQ(testsupport::ReadFileBytes(CacheOf("00000001")), "a\r\nb\r\nc\r\n");
    }
    EXPECT_NE(Log().find("-ERR no such message"), std::string::npos) << Log();
    Servers.clear();
  }
}

TEST_F(CheckTest, NewIdsInTheCacheLeaveTheirAnnouncementPending) {
  const std::string Pending = dmResource->GetPendingAnnouncementFileName();
  struct TCase {
    const char* Name;
    bool Unique;
    const char* FailAt;  // a command refused, or nullptr
    int32_t Count;       // what the record announces at the next start
    int64_t Size;
  };
  // With a of 100 bytes and b of 101, two new messages leave 2 and 201 on record. If TOP 2 0 is
  // refused, only a remains, so 1 and 100. If TOP 1 0 is refused, nothing was found and nothing is
  // left to announce.
  const TCase Cases[] = {
      {"unique mode, two new", true, nullptr, 2, 201},
      {"unique mode, failure after the first", true, "TOP 2 0", 1, 100},
      {"unique mode, failure before any", true, "TOP 1 0", 0, 0},
      {"mode all finds them again anyway", false, nullptr, 0, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    DeleteCacheFiles();
    DeleteFileA(Pending.c_str());
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    FakeMailbox Box = Mailbox(Flavors[0], Messages({"a", "b"}));
    if (C.FailAt) Box.Override = Answering(C.FailAt, "-ERR gone");
    FakePop3Server& Server = Serve(Box);
    AddAccount("00000001", Server, C.Unique);
    // The result is not looked at, since it differs between the rows; only the record left behind
    // matters.
    dmResource->CheckMail();
    // A check that finds nothing new leaves the record as it was.
    if (C.Count > 0) dmResource->CheckMail();
    // Clears the tally as at a program start, so whatever appears next comes from the record file.
    dmResource->FNewCount = 0;
    dmResource->FNewSize = 0;
    dmResource->FFirstSender.clear();
    EXPECT_EQ(dmResource->LoadPendingAnnouncement(), C.Count > 0);
    EXPECT_EQ(dmResource->FNewCount, C.Count);
    EXPECT_EQ(dmResource->FNewSize, C.Size);
    EXPECT_EQ(dmResource->FFirstSender, C.Count > 0 ? " a@example.test" : "");
    Servers.clear();
  }
  DeleteFileA(Pending.c_str());
}

TEST_F(CheckTest, PendingEntryCountsOnlyWhenItsCacheHoldsWhatItWasWrittenWith) {
  const std::string Pending = dmResource->GetPendingAnnouncementFileName();
  const std::string One = ExeDir() + "one.mil", Two = ExeDir() + "two.mil";
  // Clears the tally before each load, so that every result shows what the record holds and not a
  // sum over earlier calls.
  auto Load = [&] {
    dmResource->FNewCount = 0;
    dmResource->FNewSize = 0;
    dmResource->FFirstSender.clear();
    return dmResource->LoadPendingAnnouncement();
  };
  // Stopped after the record, before the cache: nothing counts, and the
  // record goes, for the next check finds the ids again.
  DeleteFileA(Pending.c_str());
  // The arguments are the cache file, the full text it is about to hold, then count, size and
  // first sender of the new mail. The record is saved before the cache, and the text lets a later
  // load tell whether the cache was really written.
  dmResource->SavePendingAnnouncement(One, "a\r\nb\r\n", 2, 300, " a@x");
  EXPECT_FALSE(Load());
  EXPECT_FALSE(FileExists(Pending));

  // Two caches, one replaced and one not; then both, the first sender first.
  WriteCacheFile(One, "a\r\nb\r\n");
  dmResource->SavePendingAnnouncement(One, "a\r\nb\r\n", 2, 300, " a@x");
  dmResource->SavePendingAnnouncement(Two, "c\r\n", 1, 50, " c@x");
  // one.mil holds the recorded text and counts; two.mil does not exist yet, so its entry is passed
  // over without spoiling the other.
  EXPECT_TRUE(Load());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FNewSize, 300);
  EXPECT_EQ(dmResource->FFirstSender, " a@x");
  EXPECT_TRUE(FileExists(Pending)) << "kept until the window has shown";
  WriteCacheFile(Two, "c\r\n");
  EXPECT_TRUE(Load());
  EXPECT_EQ(dmResource->FNewCount, 3);
  EXPECT_EQ(dmResource->FNewSize, 350);

  // A second account on the same cache adds to its entry.
  dmResource->SavePendingAnnouncement(Two, "c\r\nd\r\n", 1, 60, " d@x");
  WriteCacheFile(Two, "c\r\nd\r\n");
  EXPECT_TRUE(Load());
  EXPECT_EQ(dmResource->FNewCount, 4);
  EXPECT_EQ(dmResource->FNewSize, 410);

  // A cache changed since, or a record cut short or garbled, counts nothing.
  struct TCase {
    const char* Name;
    std::string Record;
  };
  // A line holds count, size, print of the cache text, cache file and sender, separated by tabs
  // and ended by a line feed. One still exists with its old text, so no row fails merely because
  // the cache is missing.
  const TCase Cases[] = {
      {"empty", ""},
      {"cut before its line end", testsupport::ReadFileBytes(Pending).substr(0, 20)},
      {"no count", "\t1\t0\t" + One + "\t a\n"},
      {"count zero", "0\t1\t0\t" + One + "\t a\n"},
      {"count not a number", "x\t1\t0\t" + One + "\t a\n"},
      {"size negative", "1\t-1\t0\t" + One + "\t a\n"},
      {"print of another text", "1\t1\t0123456789abcdef\t" + One + "\t a\n"},
  };
  for (const TCase& C : Cases) {
    testsupport::WriteFileBytes(Pending, C.Record);
    EXPECT_FALSE(Load()) << C.Name;
    EXPECT_EQ(dmResource->FNewCount, 0) << C.Name;
    // A record of which nothing counts is deleted, so it is not read again at the next start.
    EXPECT_FALSE(FileExists(Pending)) << C.Name;
  }
  DeleteFileA(One.c_str());
  DeleteFileA(Two.c_str());
}

// Stands in for the user closing the program while a check waits for the server.
void CALLBACK TerminateApplication(HWND, UINT, UINT_PTR, DWORD) { Application->Terminate(); }

TEST_F(CheckTest, ClosingTheProgramMidCheckUnwindsSilently) {
  FakeMailbox Box = Mailbox(Flavors[0], Messages({"a", "b"}));
  Box.Override = [](const std::string& C) -> std::optional<FakeReply> {
    // Message a has been dealt with by then and the wait for b never ends by itself, so the close
    // request falls into the middle of the check.
    if (C == "TOP 2 0") return FakeReply{"", FakeReply::Stall};
    return std::nullopt;
  };
  // Without pipelining TOP 2 0 goes out only after the answer for message 1 has come, so a is
  // already found when the server falls silent.
  Box.Pipelining = false;
  FakePop3Server& Server = Serve(Box);
  AddAccount("00000001", Server, true);
  SetAccountNumber("00000001", "POP3 Timeout", 0);
  // A timer without a window is delivered through this thread's message loop, so it fires only
  // because the client handles messages while it waits. The returned id is the one KillTimer
  // needs.
  UINT_PTR Timer = SetTimer(nullptr, 0, 300, TerminateApplication);
  // EAbort is the silent exception: it unwinds the check without a message to the user.
  EXPECT_THROW(dmResource->CheckMail(), EAbort);
  KillTimer(nullptr, Timer);
  EXPECT_EQ(dmResource->FPop3, nullptr);
  EXPECT_EQ(Log(), "") << "a close request is no error";
  EXPECT_EQ(testsupport::ReadFileBytes(CacheOf("00000001")), "a\r\n") << "what was found is kept";
}

}  // namespace

namespace {

// Makes the file Size bytes long without writing them.
void SetFileSize(const std::string& Name, int64_t Size) {
  // CREATE_ALWAYS empties a file already there, and no sharing is allowed while the size is set.
  HANDLE File = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE) << Name;
  LARGE_INTEGER Position;
  Position.QuadPart = Size;
  // The pointer may be moved past the end; SetEndOfFile then makes that position the new length.
  EXPECT_TRUE(SetFilePointerEx(File, Position, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(File));
  CloseHandle(File);
}

// Gives -1 for a missing file, to keep it apart from an empty one with size 0. The high half is
// widened before the shift, as a 32-bit value cannot be shifted by 32.
int64_t FileSizeOf(const std::string& Name) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  if (!GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &Data)) return -1;
  return (static_cast<int64_t>(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow;
}

TEST_F(CheckTest, OversizedCacheFileIsSetAsideAndItsAccountStartsANewCache) {
  // The first size is a single byte over 64 MiB, the second far above it but still below 2 GiB.
  const int64_t Sizes[] = {64 * 1024 * 1024 + 1, int64_t{1900} * 1024 * 1024};
  for (int64_t Size : Sizes) {
    SCOPED_TRACE(Size);
    DeleteCacheFiles();
    testsupport::DeleteFileIfExists(LogName);
    Servers.clear();
    FakePop3Server& First = Serve(Mailbox(Flavors[0], Messages({"a"})));
    FakePop3Server& Second = Serve(Mailbox(Flavors[0], Messages({"b", "c"})));
    AddAccount("00000001", First, true, "anna");
    AddAccount("00000002", Second, true, "bert");
    const std::string Cache = CacheOf("00000001");
    const std::string Aside = DamagedCacheFileName(Cache);
    // An earlier damaged file set aside gives way to this one.
    testsupport::WriteFileBytes(Aside, "earlier");
    SetFileSize(Cache, Size);

    EXPECT_TRUE(dmResource->CheckMail());
    // a from the first account, b and c from the second: the damaged file costs the first account
    // its known ids but does not stop the check.
    EXPECT_EQ(dmResource->FNewCount, 3) << "as for a missing cache, every message of the first account is new";
    EXPECT_EQ(FileSizeOf(Aside), Size) << "the damaged file is kept beside for the user to see";
    // The new cache holds only what this check found; nothing is taken over from the file set
    // aside.
    EXPECT_EQ(testsupport::ReadFileBytes(Cache), "a\r\n");
    EXPECT_EQ(testsupport::ReadFileBytes(CacheOf("00000002")), "b\r\nc\r\n");
    EXPECT_NE(Log().find("EReadError"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Damaged cache file " + Cache + ": " + IntToStr(Size) +
                         " bytes, more than a cache holds; set aside as " + Aside),
              std::string::npos)
        << Log();

    // The account goes on with its new cache: nothing new, nothing logged.
    const std::string Logged = Log();
    // The oversized file is out of the way, so the warning comes once and a is known from the new
    // cache.
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(Log(), Logged);
    EXPECT_EQ(FileSizeOf(Aside), Size);
    testsupport::DeleteFileIfExists(Aside);
  }
  DeleteCacheFiles();
}

TEST_F(CheckTest, AnyFailureInsideOneAccountIsLoggedWithItAndTheNextIsChecked) {
  // Fail is thrown out of a callback of the client, so the exception starts deep inside the check
  // of one account.
  struct TCase {
    const char* Title;
    std::function<void()> Fail;
    const char* Logged;
  };
  const TCase Cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"system error",
       [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "worker"); },
       "failed: worker"},
      {"not an exception class", [] { throw 42; }, "unknown exception"},
  };
  FakePop3Server& Failing = Serve(Mailbox(Flavors[0], Messages({"a"})));
  FakePop3Server& Next = Serve(Mailbox(Flavors[0], Messages({"b"})));
  AddAccount("00000001", Failing, false, "anna");
  AddAccount("00000002", Next, false, "bert");
  // No password: the client asks for one before it connects.
  testsupport::DeleteValue(HKEY_CURRENT_USER, PasswordsKeyPath(), "00000001");
  // CheckAccount is called directly here, without CheckMail around it, so the test provides the
  // client and frees it itself.
  dmResource->FPop3 = new TNMPOP3(dmResource);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteFileIfExists(LogName);
    // CheckAccount adds to the tally, and the reset that CheckMail does is left out here.
    dmResource->FNewCount = 0;
    // The lambda refers to C of this round and is replaced in the next. The second account has its
    // password, so the callback is not raised for it.
    dmResource->FPop3->OnAuthenticationNeeded = [&C](bool&) { C.Fail(); };
    EXPECT_FALSE(dmResource->CheckAccount("00000001"));
    std::string Record = Log();
    EXPECT_NE(Record.find("Mail check of account 00000001 on 127.0.0.1 failed: "), std::string::npos) << Record;
    EXPECT_NE(Record.find(C.Logged), std::string::npos) << Record;

    // The same client object serves the next account, so the failure must not leave it in a state
    // that spoils this check.
    EXPECT_TRUE(dmResource->CheckAccount("00000002"));
    EXPECT_EQ(dmResource->FNewCount, 1);
  }
  dmResource->FPop3->Free();
  dmResource->FPop3 = nullptr;
  // The exception came while the password was being asked for, before any connection.
  EXPECT_EQ(Failing.Connections(), 0);
}

}  // namespace
