// The version list and update file readers on bytes in memory and on files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BytesStream.h"
#include "TestSupport.h"
#include "update/uUpdate.h"
#include "update/uVersion.h"

namespace {

// The class and message of what Action raises; empty when it raises nothing.
template <typename F>
std::string Raised(F Action) {
  try {
    // Anything not derived from Exception passes through uncaught, so an unexpected C++ exception
    // fails the test instead of turning into a string.
    Action();
  } catch (const Exception& E) {
    // E is a reference, so ClassName() speaks for the object really raised: a short stream gives
    // "EReadError: Stream read error", although the handler names the base class.
    return std::string(E.ClassName()) + ": " + E.Message();
  }
  return "";
}

// Copies the texts in list order, so one comparison checks count, order and content together.
std::vector<std::string> Texts(const TVersionList& List) {
  std::vector<std::string> Result;
  for (int I = 0; I < List.Count(); ++I) Result.push_back(List.Items(I)->Text);
  return Result;
}

}  // namespace

TEST(VersionText, BothFormsJoinPlainDecimals) {
  struct TCase {
    TVersionNumber Version;
    const char* Expected;
  };
  // 65535 is the largest value of a 16-bit number: it has to come out as an unsigned decimal, not
  // as -1. The zeros show that no part is dropped or padded.
  const TCase Cases[] = {
      {{1, 0, 12, 345}, "1.0.12.345"},
      {{0, 0, 0, 0}, "0.0.0.0"},
      {{65535, 65535, 65535, 65535}, "65535.65535.65535.65535"},
      {{1, 1, 0, 25}, "1.1.0.25"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(VersionToText(C.Version), C.Expected);
    EXPECT_EQ(VersionToText(C.Version.Major, C.Version.Minor, C.Version.Release, C.Version.Build), C.Expected);
  }
}

TEST(ReadNulTerminated, StopsAtTheZeroByteAndRaisesWithoutOne) {
  // The length 9 is given because a string built from the bare literal would end at its first zero
  // byte. The first read takes "abc" and its zero, leaving position 4; the second meets the zero
  // there and returns an empty text; the third runs through "tail" to the end and raises.
  TBytesStream Stream(std::string("abc\0\0tail", 9));
  EXPECT_EQ(ReadNulTerminated(Stream), "abc");
  EXPECT_EQ(Stream.Position(), 4);
  EXPECT_EQ(ReadNulTerminated(Stream), "");
  EXPECT_EQ(Raised([&] { ReadNulTerminated(Stream); }), "EReadError: Stream read error");
  TBytesStream Empty("");
  EXPECT_EQ(Raised([&] { ReadNulTerminated(Empty); }), "EReadError: Stream read error");
}

TEST(VersionList, ItemsBelongToTheirListOnce) {
  TVersionList List;
  TVersionItem* First = List.Add();
  // The constructor enters the item into the list it is given, behind the one from Add(). Loose
  // gets no list, so the count stays at 2.
  auto* Second = new TVersionItem(&List);
  TVersionItem Loose;
  EXPECT_EQ(List.Count(), 2);
  EXPECT_EQ(List.Items(0), First);
  EXPECT_EQ(List.Items(1), Second);
  EXPECT_EQ(Second->Owner(), &List);
  EXPECT_EQ(Loose.Owner(), nullptr);
  EXPECT_EQ(Second->Version, TVersionNumber{});
  EXPECT_EQ(Second->Text, "");
  // A new item is stamped with the current time. Dates count in days, so 1.0 / 24 / 60 allows one
  // minute between construction and this check.
  EXPECT_NEAR(Second->Date, Now(), 1.0 / 24 / 60);

  // Destroying an item takes it out of its list.
  delete First;
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List.Items(0), Second);
  List.Delete(0);
  EXPECT_EQ(List.Count(), 0);
}

TEST(VersionList, IndexOutsideTheListIsAListError) {
  TVersionList List;
  List.Add();
  List.Add();
  // With two items the valid indexes are 0 and 1: -1 lies just below, 2 equals the count and is
  // the first one past the end, 5 is well outside.
  for (int Index : {-1, 2, 5}) {
    const std::string Expected = "EListError: List index out of bounds (" + std::to_string(Index) + ")";
    EXPECT_EQ(Raised([&] { List.Items(Index); }), Expected);
    EXPECT_EQ(Raised([&] { List.Delete(Index); }), Expected);
  }
  // A refused Delete must not have removed anything.
  EXPECT_EQ(List.Count(), 2);
}

TEST(VersionList, IndexOfFindsTheFirstOfEqualVersions) {
  TVersionList List;
  EXPECT_EQ(List.IndexOf({1, 0, 0, 0}), -1);
  // The first and third versions are equal, so a search from the back would give 2 where 0 is
  // expected.
  const TVersionNumber Versions[] = {{1, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 1}};
  for (const TVersionNumber& V : Versions) List.Add()->Version = V;
  EXPECT_EQ(List.IndexOf({1, 0, 0, 1}), 0);
  EXPECT_EQ(List.IndexOf({1, 1, 0, 0}), 1);
  // All four numbers count.
  EXPECT_EQ(List.IndexOf({1, 1, 0, 1}), -1);
  // Shares its last three numbers with no item; it matches {1, 0, 0, 1} in Release and Build and
  // {1, 1, 0, 0} in Minor and Release, which is not enough.
  EXPECT_EQ(List.IndexOf({0, 1, 0, 1}), -1);
}

TEST(VersionList, ReadsItemsWithDateFirst) {
  TVersionList List;
  const double Date = 38051.5;  // 2004-03-05 12:00
  // The leading count decides where reading stops, not the end of the stream: after two items the
  // trailing text stays unread.
  TBytesStream Stream(bytes::Integer(2) + bytes::Item(Date, 1, 2, 3, 4, "http://example.test/1.2.3.4.html") +
                      bytes::Item(Date + 1, 1, 2, 3, 5, "") + "trailing bytes are ignored");
  List.LoadFromStream(Stream);
  ASSERT_EQ(List.Count(), 2);
  const TVersionItem* First = List.Items(0);
  EXPECT_EQ(First->Date, Date);
  // The parentheses around the braced value are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(First->Version, (TVersionNumber{1, 2, 3, 4}));
  EXPECT_EQ(First->Major(), 1);
  EXPECT_EQ(First->Minor(), 2);
  EXPECT_EQ(First->Release(), 3);
  EXPECT_EQ(First->Build(), 4);
  EXPECT_EQ(First->Text, "http://example.test/1.2.3.4.html");
  EXPECT_EQ(List.Items(1)->Date, Date + 1);
  EXPECT_EQ(List.Items(1)->Text, "");
}

TEST(VersionList, LoadingReplacesTheItemsOrKeepsThoseReadBeforeAnError) {
  const std::string Two = bytes::Item(1, 1, 0, 0, 1, "one") + bytes::Item(2, 1, 0, 0, 2, "two");
  const std::string Third = bytes::Item(3, 1, 0, 0, 3, "three");
  struct TCase {
    const char* Name;
    std::string Items;
    std::string Error;
    std::vector<std::string> Texts;
  };
  // A count of zero or less reads no items and is no error, even with item bytes behind it. When
  // the data ends early, items already complete stay and the broken one leaves no trace: with
  // "one" and "two" read and the third cut off, the list holds exactly those two.
  const TCase Cases[] = {
      {"count zero", bytes::Integer(0) + Two, "", {}},
      {"negative count", bytes::Integer(-1) + Two, "", {}},
      {"most negative count", bytes::Integer(std::numeric_limits<int32_t>::min()) + Two, "", {}},
      {"no count", "", "EReadError: Stream read error", {}},
      {"short count", std::string("\x02\x00", 2), "EReadError: Stream read error", {}},
      {"ends inside the third item",
       bytes::Integer(3) + Two + Third.substr(0, 11),
       "EReadError: Stream read error",
       {"one", "two"}},
      {"third text without its zero byte",
       bytes::Integer(3) + Two + Third.substr(0, Third.size() - 1),
       "EReadError: Stream read error",
       {"one", "two"}},
      // A count far beyond the file ends at the file's end, not in a long loop.
      {"count beyond the file",
       bytes::Integer(std::numeric_limits<int32_t>::max()) + Two,
       "EReadError: Stream read error",
       {"one", "two"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TVersionList List;
    // No case expects "earlier" afterwards, not even those where the count itself cannot be read.
    // The old items therefore have to go before the first read from the stream.
    List.Add()->Text = "earlier";
    TBytesStream Stream(C.Items);
    EXPECT_EQ(Raised([&] { List.LoadFromStream(Stream); }), C.Error);
    EXPECT_EQ(Texts(List), C.Texts);
  }
}

TEST(VersionList, HeaderIsMagicAndFormatOnePointZero) {
  struct TCase {
    std::string Header;
    const char* FileName;
    std::string Error;
  };
  // The high byte of the format word is the major number and the low byte the minor: 0x0001 reads
  // as 0.1, 0x0200 as 2.0. The magic is case-sensitive, an empty file name drops the quoted part
  // of the message, and a header that is too short is a read error instead of a format error.
  const TCase Cases[] = {
      {"VILF" + bytes::Word(0x0100), "version.dat", ""},
      {"VILX" + bytes::Word(0x0100), "C:\\dir\\version.dat",
       "EVersionFileError: The file \"C:\\dir\\version.dat\" is not a file of the list of versions."},
      {"vilf" + bytes::Word(0x0100), "", "EVersionFileError: The file is not a file of the list of versions."},
      {"VILF" + bytes::Word(0x0001), "v.dat",
       "EVersionFileError: The file \"v.dat\" has version 0.1 which is not supported by the module."},
      {"VILF" + bytes::Word(0x0200), "",
       "EVersionFileError: The file has version 2.0 which is not supported by the module."},
      {"VILF" + bytes::Word(0x0101), "",
       "EVersionFileError: The file has version 1.1 which is not supported by the module."},
      // A name with a placeholder in it is only a name.
      {"XXXX" + bytes::Word(0x0100), "%s%d.dat",
       "EVersionFileError: The file \"%s%d.dat\" is not a file of the list of versions."},
      {"VILF\x00", "", "EReadError: Stream read error"},
      {"", "", "EReadError: Stream read error"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Header);
    TVersionList List;
    TBytesStream Stream(C.Header);
    EXPECT_EQ(Raised([&] { List.CheckHeader(Stream, C.FileName); }), C.Error);
  }
}

TEST(VersionList, ErrorsAreVersionErrors) {
  TVersionList List;
  TBytesStream Stream("NOPE" + bytes::Word(0x0100));
  // EXPECT_THROW also accepts derived classes, so this holds the EVersionFileError of a bad magic
  // to its base EVersionError, which callers may catch.
  EXPECT_THROW(List.CheckHeader(Stream, ""), EVersionError);
}

// Gives each test its own temporary directory. File names are appended to Dir directly, so it has
// to end with a path separator.
class VersionListFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testsupport::MakeTempDir("vlf"); }
  void TearDown() override {
    // The file has to go first, since RemoveDirectoryA fails on a directory that is not empty.
    // Some tests leave no file behind, hence the deletion that tolerates a missing one.
    testsupport::DeleteFileIfExists(Dir + "version.dat");
    RemoveDirectoryA(Dir.c_str());
  }
  std::string Dir;
};

TEST_F(VersionListFileTest, BadHeaderLeavesTheListAsItWas) {
  const std::string FileName = Dir + "version.dat";
  TVersionList List;
  testsupport::WriteFileBytes(FileName, bytes::Header() + bytes::Integer(1) + bytes::Item(1, 1, 0, 0, 1, "first"));
  List.LoadFromFile(FileName);
  EXPECT_EQ(Texts(List), std::vector<std::string>{"first"});

  // LoadFromFile checks the header before it clears the list, so "first" survives a wrong format,
  // a foreign file and a file shorter than the magic. This differs from LoadFromStream, which has
  // already dropped the old items when it fails.
  testsupport::WriteFileBytes(FileName, "VILF" + bytes::Word(0x0001) + bytes::Integer(0));
  EXPECT_EQ(Raised([&] { List.LoadFromFile(FileName); }),
            "EVersionFileError: The file \"" + FileName + "\" has version 0.1 which is not supported by the module.");
  EXPECT_EQ(Texts(List), std::vector<std::string>{"first"});

  testsupport::WriteFileBytes(FileName, "<html><body>Not Found</body></html>");
  EXPECT_EQ(Raised([&] { List.LoadFromFile(FileName); }),
            "EVersionFileError: The file \"" + FileName + "\" is not a file of the list of versions.");
  EXPECT_EQ(Texts(List), std::vector<std::string>{"first"});

  testsupport::WriteFileBytes(FileName, "VIL");
  EXPECT_EQ(Raised([&] { List.LoadFromFile(FileName); }), "EReadError: Stream read error");
  EXPECT_EQ(Texts(List), std::vector<std::string>{"first"});

  // A good header after the failures replaces the old item instead of adding to it.
  testsupport::WriteFileBytes(FileName, bytes::Header() + bytes::Integer(1) + bytes::Item(1, 1, 0, 0, 2, "second"));
  List.LoadFromFile(FileName);
  EXPECT_EQ(Texts(List), std::vector<std::string>{"second"});
}

TEST_F(VersionListFileTest, MissingFileIsAnOpenError) {
  TVersionList List;
  EXPECT_EQ(Raised([&] { List.LoadFromFile(Dir + "version.dat"); }),
            "EFOpenError: Cannot open file " + Dir + "version.dat");
}

TEST_F(VersionListFileTest, UpdateFileFields) {
  const std::string FileName = Dir + "version.dat";
  // 14:07 as a fraction of a day: 847 of 1440 minutes. The eight bytes are stored and read back
  // unchanged, so the exact comparison below is sound.
  const double Published = 38051.0 + (14 * 60 + 7) / 1440.0;
  // The page's stored length ends the text, so "ignored" must not show up in Page.
  testsupport::WriteFileBytes(FileName, bytes::Update(1, 2, 3, 4, Published, "http://example.test/") + "ignored");
  TVersionNumber Version;
  TDateTime Date = 0;
  std::string Page;
  ReadUpdateFile(FileName, Version, Date, Page);
  EXPECT_EQ(Version, (TVersionNumber{1, 2, 3, 4}));
  EXPECT_EQ(Date, Published);
  EXPECT_EQ(Page, "http://example.test/");

  testsupport::DeleteFileIfExists(FileName);
  EXPECT_EQ(Raised([&] { ReadUpdateFile(FileName, Version, Date, Page); }),
            "EFOpenError: Cannot open file " + FileName);
}

TEST(UpdateFile, ShortFilesAreReadErrorsAndChangeNothing) {
  // 27 bytes: 8 for the version, 8 for the date, 2 for Length and 9 for the page. Cutting at 17
  // leaves half of Length; dropping the last byte leaves 8 where Length promises 9.
  const std::string Full = bytes::Update(2, 0, 0, 7, 40000.25, "http://x/");
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Error;
    std::string Page;
  };
  const TCase Cases[] = {
      {"complete", Full, "", "http://x/"},
      {"no page", bytes::Update(2, 0, 0, 7, 40000.25, ""), "", ""},
      {"shorter than Length", Full.substr(0, Full.size() - 1), "EReadError: Stream read error", "before"},
      {"no Length", Full.substr(0, 17), "EReadError: Stream read error", "before"},
      {"only a version", Full.substr(0, 8), "EReadError: Stream read error", "before"},
      {"empty", "", "EReadError: Stream read error", "before"},
      {"Length beyond the file", bytes::Version(2, 0, 0, 7) + bytes::Double(40000.25) + bytes::Word(65535) + "short",
       "EReadError: Stream read error", "before"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Starting values that differ from those in the file, so a partial write shows. The reader may
    // assign its results once everything has been read: in the case cut by one byte, version and
    // date were readable, yet all three must keep these values.
    TVersionNumber Version{9, 9, 9, 9};
    TDateTime Published = 1;
    std::string Page = "before";
    TBytesStream Stream(C.Bytes);
    EXPECT_EQ(Raised([&] { ReadUpdateStream(Stream, Version, Published, Page); }), C.Error);
    EXPECT_EQ(Page, C.Page);
    if (C.Error.empty()) {
      EXPECT_EQ(Version, (TVersionNumber{2, 0, 0, 7}));
      EXPECT_EQ(Published, 40000.25);
    } else {
      EXPECT_EQ(Version, (TVersionNumber{9, 9, 9, 9}));
      EXPECT_EQ(Published, 1);
    }
  }
}

TEST(UpdateFile, PublishedLaterToTheSecond) {
  const double Second = 1.0 / 86400;
  const double Exe = 46000.0 + 12345 * Second;
  struct TCase {
    double Published;
    bool Later;
  };
  // Times are compared as rounded seconds: 0.4 of a second later counts as equal, though a plain >
  // on the doubles would say later. Near 46000 neighbouring doubles lie about 0.6 microseconds
  // apart, so computed times are seldom exact. NaN is never later, and the infinities must get
  // through the rounding with their order intact.
  const TCase Cases[] = {
      {Exe, false},
      {Exe + Second, true},
      {Exe - Second, false},
      // Within the same second either way: the same time.
      {Exe + 0.4 * Second, false},
      {Exe + 0.9999999 * Second, true},  // rounds to the next second
      {Exe + 1, true},
      {std::nan(""), false},
      {std::numeric_limits<double>::infinity(), true},
      {-std::numeric_limits<double>::infinity(), false},
  };
  for (const TCase& C : Cases) {
    // On failure, prints the difference in seconds, which is easier to read than two day numbers.
    EXPECT_EQ(IsPublishedLater(C.Published, Exe), C.Later) << (C.Published - Exe) / Second;
  }
}
