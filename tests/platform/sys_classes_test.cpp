// String lists and streams.
#include "platform/sys_test_util.h"
#include "sys/Classes.h"
#include "sys/SysUtils.h"

namespace {

TEST(StringList, IndicesAreChecked) {
  TStringList List;
  EXPECT_EQ(List.Add("one"), 0);
  EXPECT_EQ(List.AddObject("two", 22), 1);
  EXPECT_EQ(List.Add("three"), 2);
  EXPECT_EQ(List.Objects(0), 0u);
  EXPECT_EQ(List.Objects(1), 22u);
  // The two values sit just outside the valid range 0 to 2: one below the first entry and one
  // equal to the count.
  for (int Index : {-1, 3}) {
    std::string Expected = "List index out of bounds (" + std::to_string(Index) + ")";
    EXPECT_EQ(MessageOf<EListError>([&] { List.Strings(Index); }), Expected);
    EXPECT_EQ(MessageOf<EListError>([&] { List.Objects(Index); }), Expected);
    EXPECT_EQ(MessageOf<EListError>([&] { List.Delete(Index); }), Expected);
  }
  // The refused deletes above must have left all three entries in place. Removing the first one
  // shifts the rest down, and each object has to move with its string, so 22 is now found at index
  // 0.
  List.Delete(0);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List[0], "two");
  EXPECT_EQ(List.Objects(0), 22u);
  // Index 2 was valid before the deletion and now equals the count, so the bound must follow the
  // current size.
  EXPECT_EQ(MessageOf<EListError>([&] { List[2]; }), "List index out of bounds (2)");
}

TEST(StringList, IndexOfIgnoresCaseUnderTheLocale) {
  TStringList List;
  List.Add("Inbox");
  // The bytes C4 and E4 are an upper and lower case pair in the Western Windows code page, so a
  // comparison that folds only ASCII letters would miss this entry.
  List.Add("\xc4rger");
  List.Add("inbox");
  // Both "Inbox" and "inbox" match; the lowest index wins.
  EXPECT_EQ(List.IndexOf("INBOX"), 0);
  EXPECT_EQ(List.IndexOf("\xe4RGER"), 1);
  EXPECT_EQ(List.IndexOf("Inbo"), -1);
  EXPECT_EQ(List.IndexOf(""), -1);
  List.Clear();
  EXPECT_EQ(List.IndexOf("inbox"), -1);
}

class FileStreamTest : public ::testing::Test {
 protected:
  // Must stay declared before FName, whose initializer calls it: members are initialized in
  // declaration order.
  TTempDir FDir;
  std::string FName = FDir.File("stream.bin");
};

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  // These 25 bytes are longer than the 11 written next, so a create that failed to truncate would
  // show in the size and in the final contents.
  testsupport::WriteFileBytes(FName, "old contents that must go");
  {
    TFileStream Stream(FName, fmCreate);
    Stream.WriteBuffer("hello world", 11);
    EXPECT_EQ(Stream.Position(), 11);
    EXPECT_EQ(Stream.Size(), 11);
    EXPECT_EQ(Stream.Seek(6, TSeekOrigin::soBeginning), 6);
    Stream.WriteBuffer("WORLD", 5);
    // Five back from the end of 11 bytes is 6; one further from there is 7.
    EXPECT_EQ(Stream.Seek(-5, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(Stream.Seek(1, TSeekOrigin::soCurrent), 7);
    // Size leaves the position where it was.
    EXPECT_EQ(Stream.Size(), 11);
    EXPECT_EQ(Stream.Position(), 7);
  }
  // The inner block has closed the stream by now, which matters because a stream opened with
  // fmCreate keeps other readers out.
  EXPECT_EQ(testsupport::ReadFileBytes(FName), "hello WORLD");

  TFileStream Stream(FName, fmOpenReadWrite | fmShareDenyWrite);
  Stream.Seek(0, TSeekOrigin::soEnd);
  Stream.WriteBuffer("!", 1);
  Stream.SetPosition(0);
  char Buffer[16] = {};
  // Asking for 16 bytes when 12 remain is no error for Read: it returns the count it got, and 0 at
  // the end.
  EXPECT_EQ(Stream.Read(Buffer, sizeof(Buffer)), 12);
  EXPECT_EQ(std::string(Buffer, 12), "hello WORLD!");
  EXPECT_EQ(Stream.Read(Buffer, 1), 0);
  // A seek to before the start is reported through the result, not by an exception.
  EXPECT_EQ(Stream.Seek(-1, TSeekOrigin::soBeginning), -1);
}

TEST_F(FileStreamTest, ShortReadsAndRefusedWrites) {
  testsupport::WriteFileBytes(FName, "12345");
  TFileStream Stream(FName, fmOpenRead);
  char Buffer[8];
  Stream.ReadBuffer(Buffer, 3);
  EXPECT_EQ(std::string(Buffer, 3), "123");
  // Only two of the five bytes are left, so the demand for three fails, yet those two are consumed
  // and the position ends at 5.
  EXPECT_EQ(MessageOf<EReadError>([&] { Stream.ReadBuffer(Buffer, 3); }), "Stream read error");
  EXPECT_EQ(Stream.Position(), 5);
  EXPECT_EQ(Stream.Read(Buffer, -1), 0);
  // A request for nothing succeeds even at the end of the file.
  Stream.ReadBuffer(Buffer, 0);
  // On a read-only stream Write reports 0 bytes, and WriteBuffer turns that shortfall into an
  // exception.
  EXPECT_EQ(Stream.Write("x", 1), 0);
  EXPECT_EQ(MessageOf<EWriteError>([&] { Stream.WriteBuffer("x", 1); }), "Stream write error");
  EXPECT_EQ(testsupport::ReadFileBytes(FName), "12345");
}

TEST_F(FileStreamTest, OpenAndCreateFailuresNameTheFile) {
  std::string Missing = FDir.Path() + "\\missing.bin";
  std::string NoDir = FDir.Path() + "\\no\\such\\dir.bin";
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(Missing, fmOpenRead); }), "Cannot open file " + Missing);
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream(NoDir, fmCreate); }), "Cannot create file " + NoDir);
  // The file exists for the next two cases, so their failure can only come from the mode.
  testsupport::WriteFileBytes(FName, "x");
  // Modes outside the defined ones are refused rather than guessed at.
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(FName, 0x0003); }), "Cannot open file " + FName);
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(FName, fmOpenRead | 0x0050); }), "Cannot open file " + FName);
  try {
    TFileStream Stream(Missing, fmOpenReadWrite);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EStreamError& E) {
    // Caught through the base class, the exception still reports its concrete class name.
    EXPECT_STREQ(E.ClassName(), "EFOpenError");
  }
}

TEST_F(FileStreamTest, SharingModes) {
  testsupport::WriteFileBytes(FName, "shared");
  const struct {
    // Sharing is checked in both directions: the second open fails if the first denies its access,
    // or if it denies an access the first already holds.
    uint32_t First, Second;
    bool SecondOpens;
  } Cases[] = {
      // The error log's case: a second writer that denies writing meets one already writing.
      {fmOpenReadWrite | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyWrite, false},
      {fmOpenWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite, false},
      {fmOpenRead | fmShareDenyRead, fmOpenRead, false},
      {fmOpenRead | fmShareDenyRead, fmOpenWrite, true},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      // No sharing bits lets everyone in.
      {fmOpenReadWrite, fmOpenReadWrite, true},
      {fmCreate, fmOpenRead | fmShareDenyNone, false},
  };
  for (const auto& Case : Cases) {
    // First stays open for the whole pass, so Second always meets a live handle; both are closed
    // before the next case.
    TFileStream First(FName, Case.First);
    bool Opened = true;
    try {
      TFileStream Second(FName, Case.Second);
    } catch (const EFOpenError& E) {
      Opened = false;
      EXPECT_EQ(E.Message(), "Cannot open file " + FName);
    }
    EXPECT_EQ(Opened, Case.SecondOpens) << std::hex << Case.First << " then " << Case.Second;
  }
}

}  // namespace
