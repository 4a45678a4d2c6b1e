// The seen-id list and the cache file: the file format both ways, hashed
// lookups that find exactly what a search from the start finds, and a file
// that is replaced whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "mail/uMessageCache.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

using Ids = std::vector<std::string>;

TEST(CacheTextTest, LinesEndAtCrLfOrCrLfAndALineWithANulIsSkipped) {
  struct TCase {
    std::string Text;
    Ids Expected;
  };
  const TCase Cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\r\nb", {"a", "", "b"}},  // a CR alone, then CR LF
      {"a\n\rb", {"a", "", "b"}},    // LF then CR are two line ends
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      // A damaged line costs itself, never the ids after it.
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "d"}},
      {std::string("\0a\r\nb\r\n", 7), {"b"}},
      {std::string("\0\r\n\r\n", 5), {""}},      // no empty id of the damaged line
      {std::string("a\r\n\0\0\0\0", 7), {"a"}},  // the zeros a crash leaves at the end
      {std::string("a\r\n\0\0\nb\0\rc", 10), {"a", "c"}},
      {"tab\there\r\n\xE9t\xE9\r\n", {"tab\there", "\xE9t\xE9"}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(ParseCacheText(C.Text), C.Expected) << testing::PrintToString(C.Text);
  }
}

TEST(SeenIdListTest, IdsAfterADamagedLineAreStillSeen) {
  TSeenIdList List(UserLocaleCollation());
  List.LoadFromText(std::string("m1\r\nm2\0\0\r\nm3\r\nm4\r\n", 18));
  ASSERT_EQ(List.Count(), 3);
  EXPECT_EQ(List.IndexOf("m1"), 0);
  EXPECT_EQ(List.IndexOf("M3"), 1);
  EXPECT_EQ(List.IndexOf("m4"), 2);
  EXPECT_EQ(List.IndexOf("m2"), -1);
  // The damaged line does not come back when the list is written.
  EXPECT_EQ(List.SaveToText(), "m1\r\nm3\r\nm4\r\n");
}

// Loading accepts LF, CR and a missing last line end, and saving writes CR LF after each id.
// Duplicates stay, and so does the empty id, which becomes a line of its own.
TEST(SeenIdListTest, SavesEveryIdWithCrLfInListOrder) {
  TSeenIdList List(UserLocaleCollation());
  EXPECT_EQ(List.SaveToText(), "");
  List.LoadFromText("b\nA\rb");
  List.Add("", 1);
  List.Add("c", 1);
  EXPECT_EQ(List.SaveToText(), "b\r\nA\r\nb\r\n\r\nc\r\n");
  // Ids that come from the text start as not seen.
  for (int I = 0; I < 3; ++I) EXPECT_EQ(List.Seen(I), 0);
}

// The first entry that the locale's comparison finds equal, searched from the start.
int LinearIndexOf(const Ids& List, const std::string& Id) {
  // Scanning upward gives the lowest index among equal entries. This slow search is the reference
  // that the hashed IndexOf has to agree with, both on which copy it finds and on -1 for none.
  for (std::size_t I = 0; I < List.size(); ++I) {
    if (AnsiSameText(List[I], Id)) return static_cast<int>(I);
  }
  return -1;
}

// A plain vector is kept in step with the list through adding, truncating and removing, and after
// each stage both are asked for the same ids. Expected results come from the locale's own
// comparison, so the test holds whatever that locale treats as equal.
TEST(SeenIdListTest, LookupsFindTheFirstEntryEqualIgnoringCase) {
  // Pieces that the locale's comparison treats specially: letter case,
  // accented and national letters, letters that expand, marks the
  // comparison may ignore or weigh lightly.
  const std::vector<std::string> Pieces = {"a",    "A", "b",    "B",    "ss",   "\xDF", "ae",   "\xE6",
                                           "\xC6", "-", "'",    "\xAD", "\xE9", "\xC9", "e",    "1",
                                           "\t",   " ", "\xFF", "\x9F", "ID",   "id",   "\xC0", "\xE0"};
  // A fixed seed, with % instead of a library distribution, gives the same ids on every run, so a
  // failure can be repeated.
  std::mt19937 Random(20261222);
  // An id has zero to three pieces, so about one in four is empty. Such short ids make duplicates
  // and near matches frequent among 400 entries.
  auto RandomId = [&] {
    std::string Id;
    int Length = static_cast<int>(Random() % 4);
    for (int I = 0; I < Length; ++I) Id += Pieces[Random() % Pieces.size()];
    return Id;
  };
  Ids Entries;
  TSeenIdList List(UserLocaleCollation());
  for (int I = 0; I < 400; ++I) {
    Entries.push_back(RandomId());
    List.Add(Entries.back(), 0);
  }
  // Random ids try misses and chance hits; the second loop makes sure that each stored entry is
  // looked up as well. A failed ASSERT leaves only this lambda, so the later stages still run.
  auto ExpectSame = [&](const char* Stage) {
    for (int I = 0; I < 1500; ++I) {
      std::string Id = RandomId();
      ASSERT_EQ(List.IndexOf(Id), LinearIndexOf(Entries, Id)) << Stage << ": " << testing::PrintToString(Id);
    }
    for (const std::string& Id : Entries) ASSERT_EQ(List.IndexOf(Id), LinearIndexOf(Entries, Id)) << Stage;
  };
  ExpectSame("loaded");

  // An id whose only copies stood at 300 or later must not be found any more, while one with an
  // earlier copy keeps its index.
  List.Truncate(300);
  Entries.resize(300);
  ExpectSame("truncated");

  // Every third entry seen; the rest go.
  Ids Kept;
  // Marks 0, 3, 6 and so on up to 297, which leaves 100 of the 300 entries.
  for (int I = 0; I < List.Count(); ++I) {
    if (I % 3 == 0) {
      List.MarkSeen(I);
      Kept.push_back(Entries[I]);
    }
  }
  EXPECT_TRUE(List.RemoveUnseen());
  // The result tells whether anything was removed. The second call finds nothing to do because the
  // entries that stayed are still marked as seen.
  EXPECT_FALSE(List.RemoveUnseen());
  Entries = Kept;
  ASSERT_EQ(List.Count(), static_cast<int>(Entries.size()));
  for (int I = 0; I < List.Count(); ++I) EXPECT_EQ(List.Id(I), Entries[I]);
  // Removal moves the entries up: the one at index 3 is now at 1. A lookup that still used the old
  // positions would fail here.
  ExpectSame("after removal");
}

// Index 1 and index 2 differ only in case, so the second can never be the answer to a lookup.
TEST(SeenIdListTest, CaseVariantsAndDuplicatesMatchTheFirstCopy) {
  TSeenIdList List(UserLocaleCollation());
  List.LoadFromText("Msg-1\r\nmsg-2\r\nMSG-2\r\n");
  EXPECT_EQ(List.IndexOf("MSG-1"), 0);
  EXPECT_EQ(List.IndexOf("msg-2"), 1);
  EXPECT_EQ(List.IndexOf("Msg-2"), 1);
  EXPECT_EQ(List.IndexOf("msg-3"), -1);
  EXPECT_EQ(List.IndexOf(""), -1);
  // The empty id is an id like the others: not found until it is added, then found at its place.
  List.Add("", 1);
  EXPECT_EQ(List.IndexOf(""), 3);

  // Marking finds the same first copy; an id it does not find is added as seen.
  EXPECT_FALSE(List.MarkSeenOrAdd("Msg-2"));
  // The mark goes to the copy that IndexOf finds; the duplicate behind it stays unseen.
  EXPECT_EQ(List.Seen(1), 1);
  EXPECT_EQ(List.Seen(2), 0);
  EXPECT_TRUE(List.MarkSeenOrAdd("msg-3"));
  ASSERT_EQ(List.Count(), 5);
  EXPECT_EQ(List.Id(4), "msg-3");
  EXPECT_EQ(List.Seen(4), 1);
  // Finds the id added just before, across letter case, and raises its count from 1 to 2 instead
  // of adding another entry.
  EXPECT_FALSE(List.MarkSeenOrAdd("MSG-3"));
  EXPECT_EQ(List.Seen(4), 2);
  EXPECT_EQ(List.Count(), 5);
}

TEST(SeenIdListTest, PrintableAsciiIdsFindWhatTheLocaleFindsAlsoAcrossOtherIds) {
  // Ids of printable ASCII are keyed without the locale; the pieces are the
  // ones where a cheaper key could part from its comparison: case, marks it
  // may ignore or weigh lightly, blanks, and letters that other letters
  // expand to ("ss", "ae"). The other ids come later, in lookups first.
  const std::vector<std::string> Ascii = {"a", "A", "i", "I",  "ss", "SS", "ae", "-", "'", " ", ".", "_",
                                          "~", "0", "1", "co", "op", "Id", "\"", "+", "=", "@", "<", ">"};
  const std::vector<std::string> Other = {"\xDF", "\xE6", "\xC6", "\xAD", "\xE9", "\t", "\xA0"};
  std::mt19937 Random(20261223);
  auto RandomId = [&](bool WithOther) {
    std::string Id;
    int Length = static_cast<int>(Random() % 5);
    for (int I = 0; I < Length; ++I) {
      if (WithOther && Random() % 3 == 0)
        Id += Other[Random() % Other.size()];
      else
        Id += Ascii[Random() % Ascii.size()];
    }
    return Id;
  };
  Ids Entries;
  TSeenIdList List(UserLocaleCollation());
  std::string Text;
  for (int I = 0; I < 400; ++I) {
    Entries.push_back(RandomId(false));
    Text += Entries.back() + "\r\n";
  }
  List.LoadFromText(Text);
  auto ExpectSame = [&](const char* Stage, bool WithOther) {
    for (int I = 0; I < 1500; ++I) {
      std::string Id = RandomId(WithOther);
      ASSERT_EQ(List.IndexOf(Id), LinearIndexOf(Entries, Id)) << Stage << ": " << testing::PrintToString(Id);
    }
    for (const std::string& Id : Entries) ASSERT_EQ(List.IndexOf(Id), LinearIndexOf(Entries, Id)) << Stage;
  };
  ExpectSame("ascii", false);
  for (int I = 0; I < 200; ++I) {
    std::string Id = RandomId(false);
    EXPECT_EQ(List.MarkSeenOrAdd(Id), LinearIndexOf(Entries, Id) < 0) << testing::PrintToString(Id);
    if (LinearIndexOf(Entries, Id) < 0) Entries.push_back(Id);
  }
  ExpectSame("ascii, marked and added", false);
  List.Truncate(450);
  Entries.resize(450);
  ExpectSame("ascii, truncated", false);
  ExpectSame("other ids looked up", true);
  for (int I = 0; I < 100; ++I) {
    Entries.push_back(RandomId(true));
    List.Add(Entries.back(), 0);
  }
  ExpectSame("other ids added", true);
  ASSERT_EQ(List.Count(), static_cast<int>(Entries.size()));
  for (int I = 0; I < List.Count(); ++I) EXPECT_EQ(List.Id(I), Entries[I]) << I;
}

// Clearing resets the counts and keeps the ids, including "c", which was added after loading.
// Marking with "A" does not change the spelling either: the saved text still has "a".
TEST(SeenIdListTest, ClearSeenAndSaveKeepTheLoadedIds) {
  TSeenIdList List(UserLocaleCollation());
  List.LoadFromText("b\r\na\r\n");
  EXPECT_FALSE(List.MarkSeenOrAdd("A"));
  EXPECT_TRUE(List.MarkSeenOrAdd("c"));
  List.ClearSeen();
  for (int I = 0; I < List.Count(); ++I) EXPECT_EQ(List.Seen(I), 0) << I;
  EXPECT_EQ(List.SaveToText(), "b\r\na\r\nc\r\n");
  // Leaves "b" alone, so the saved text then joins an id from the loaded text with one added after
  // the cut.
  List.Truncate(1);
  EXPECT_TRUE(List.MarkSeenOrAdd("d"));
  EXPECT_EQ(List.SaveToText(), "b\r\nd\r\n");
}

// The text mixes three kinds of line ends and the list gets one more id by marking, so what is
// saved cannot be just the loaded text handed back.
TEST(SeenIdListTest, RemovalKeepsTheIdsOfALoadedTextWhetherItRemovesOrNot) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Marked;
    bool Removed;
    std::string Saved;
  };
  // "four" is seen from the moment it is added and survives in each case. With nothing marked it
  // is the only id left.
  const TCase Cases[] = {
      {"all seen", {"one", "two", "three"}, false, "one\r\ntwo\r\nthree\r\nfour\r\n"},
      {"one unseen", {"one", "three"}, true, "one\r\nthree\r\nfour\r\n"},
      {"none seen", {}, true, "four\r\n"},
  };
  for (const TCase& C : Cases) {
    TSeenIdList List(UserLocaleCollation());
    List.LoadFromText("one\r\ntwo\nthree\r");
    for (const std::string& Id : C.Marked) EXPECT_FALSE(List.MarkSeenOrAdd(Id)) << C.Name;
    EXPECT_TRUE(List.MarkSeenOrAdd("four")) << C.Name;
    EXPECT_EQ(List.RemoveUnseen(), C.Removed) << C.Name;
    EXPECT_EQ(List.SaveToText(), C.Saved) << C.Name;
    // The last id is looked up in its new place: index 3, 2 and 0 in the three cases.
    EXPECT_EQ(List.IndexOf("FOUR"), List.Count() - 1) << C.Name;
  }
}

// Gives each test a temporary directory of its own, so the checks can compare the complete list of
// its files and notice anything that a write leaves behind.
class CacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testsupport::MakeTempDir("milfile"); }
  void TearDown() override {
    // RemoveDirectory works only on an empty directory, so the files go first. DeleteFile does not
    // remove subdirectories; a test that makes one has to remove it itself.
    for (const std::string& F : Files()) DeleteFileA((Dir + F).c_str());
    RemoveDirectoryA(Dir.c_str());
  }
  std::string Name() const { return Dir + "pop.anna.mil"; }
  // Lists subdirectories too, leaving out just "." and "..", in whatever order the file system
  // gives them.
  Ids Files() const {
    Ids Names;
    WIN32_FIND_DATAA Data;
    HANDLE Find = FindFirstFileA((Dir + "*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE) return Names;
    do {
      std::string N = Data.cFileName;
      if (N != "." && N != "..") Names.push_back(N);
    } while (FindNextFileA(Find, &Data));
    FindClose(Find);
    return Names;
  }
  std::string Dir;
};

TEST_F(CacheFileTest, WriteReplacesTheFileAndLeavesNothingElse) {
  EXPECT_EQ(ReadCacheFile(Name()), "") << "a missing file reads empty";
  WriteCacheFile(Name(), "a\r\nb\r\n");
  EXPECT_EQ(ReadCacheFile(Name()), "a\r\nb\r\n");
  // An empty text still replaces the old content and leaves a file of no bytes. ReadCacheFile
  // alone could not tell that from a missing file, so the directory is listed as well.
  WriteCacheFile(Name(), "");
  EXPECT_EQ(testsupport::ReadFileBytes(Name()), "");
  EXPECT_EQ(Files(), Ids{"pop.anna.mil"});
}

TEST_F(CacheFileTest, FailedWriteLeavesTheOldFile) {
  WriteCacheFile(Name(), "old\r\n");
  // A file that another program holds open without letting it be replaced,
  // then a directory that does not exist.
  HANDLE Holder = CreateFileA(Name().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Sharing for reading only still lets ReadCacheFile open the file below, but refuses the delete
  // access that replacing it needs.
  ASSERT_NE(Holder, INVALID_HANDLE_VALUE);
  // Stays empty if nothing is thrown, so the search for the file name below also fails on a write
  // that wrongly reports success.
  std::string Error;
  try {
    WriteCacheFile(Name(), "new\r\n");
  } catch (const Exception& E) {
    Error = E.Message();
  }
  EXPECT_NE(Error.find(Name()), std::string::npos) << Error;
  EXPECT_EQ(ReadCacheFile(Name()), "old\r\n");
  CloseHandle(Holder);
  EXPECT_EQ(Files(), Ids{"pop.anna.mil"}) << "the temporary file is gone";

  EXPECT_THROW(WriteCacheFile(Dir + "missing\\pop.anna.mil", "x\r\n"), Exception);
}

// A file past the bound that cannot be renamed stays where it is, and the
// reading fails by its name as before.
TEST_F(CacheFileTest, OversizedFileThatCannotBeSetAsideFailsTheRead) {
  HANDLE File = CreateFileA(Name().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  LARGE_INTEGER Size;
  Size.QuadPart = 64 * 1024 * 1024 + 1;
  ASSERT_TRUE(SetFilePointerEx(File, Size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(File));
  CloseHandle(File);
  // Another program reads it and lets nobody move it.
  File = CreateFileA(Name().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  std::string Error;
  try {
    ReadCacheFile(Name());
  } catch (const EReadError& E) {
    Error = E.Message();
  }
  CloseHandle(File);
  EXPECT_NE(Error.find("Damaged cache file " + Name()), std::string::npos) << Error;
  EXPECT_NE(Error.find("cannot be set aside"), std::string::npos) << Error;
  EXPECT_EQ(Files(), Ids{"pop.anna.mil"});
}

TEST_F(CacheFileTest, WriteRemovesWhatStoppedWritesLeftAndNothingElse) {
  struct TCase {
    const char* Name;
    bool Ours;
  };
  // What GetTempFileName makes with the prefix, and names only like it.
  const TCase Cases[] = {
      {"mil1A2B.tmp", true}, {"MILFFFF.TMP", true},   {"mil0.tmp", true},     {"mild.tmp", true},
      {"milky.tmp", false},  {"mil12345.tmp", false}, {"mil1A2B.txt", false}, {"mvd1A2B.tmp", false},
      {"xmil1.tmp", false},  {"mil.tmp", false},
  };
  Ids Kept;
  int64_t OursBytes = 0;
  for (const TCase& C : Cases) {
    const std::string Text(C.Ours ? 100 : 7, 'x');
    testsupport::WriteFileBytes(Dir + C.Name, Text);
    if (C.Ours)
      OursBytes += static_cast<int64_t>(Text.size());
    else
      Kept.push_back(C.Name);
  }
  ASSERT_TRUE(CreateDirectoryA((Dir + "mil0002.tmp").c_str(), nullptr));
  Kept.push_back("mil0002.tmp");
  // A writer at work holds its file open: it stays.
  testsupport::WriteFileBytes(Dir + "mil0001.tmp", "busy");
  HANDLE Busy = CreateFileA((Dir + "mil0001.tmp").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Busy, INVALID_HANDLE_VALUE);
  Kept.push_back("mil0001.tmp");

  EXPECT_EQ(CacheLeftoverBytes(Dir), OursBytes + 4);
  WriteCacheFile(Name(), "a\r\n");
  CloseHandle(Busy);
  Kept.push_back("pop.anna.mil");
  Ids Left = Files();
  std::sort(Left.begin(), Left.end());
  std::sort(Kept.begin(), Kept.end());
  EXPECT_EQ(Left, Kept);
  RemoveDirectoryA((Dir + "mil0002.tmp").c_str());
  RemoveCacheLeftovers(Dir);
  EXPECT_EQ(CacheLeftoverBytes(Dir), 0);
}

}  // namespace
