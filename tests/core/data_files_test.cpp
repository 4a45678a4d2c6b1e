// Where the program keeps its own files, and how its error log stays bounded.
#include <shlobj.h>

#include "DataModuleFixture.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

std::string LocalAppDataMailvane() {
  char Path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, Path))) return "";
  return IncludeTrailingPathDelimiter(Path) + "Mailvane\\";
}

bool IsDirectory(const std::string& Path) {
  DWORD Attributes = GetFileAttributesA(Path.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TEST(DataDirectory, BesideTheExecutableOnlyWhereItCanBeWritten) {
  const std::string Writable = testsupport::MakeTempDir("mailvane-data-");
  const std::string Own = LocalAppDataMailvane();
  ASSERT_FALSE(Own.empty());
  RemoveDirectoryA(Own.c_str());
  const struct {
    const char* Case;
    std::string Exe;
    std::string Expected;
  } Cases[] = {
      {"writable folder", Writable + "mailvane.exe", Writable},
      // Not even the system's administrator can make a file there.
      {"folder closed to writing", "Z:\\proc\\mailvane.exe", Own},
      // No copy runs there to write anywhere else.
      {"folder that is gone", Writable + "gone\\mailvane.exe", Writable + "gone\\"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    EXPECT_EQ(GetDataDirectory(Case.Exe), Case.Expected);
  }
  EXPECT_TRUE(IsDirectory(Own)) << "the folder is made when missing";
  // The test of the folder leaves nothing behind.
  WIN32_FIND_DATAA Data;
  HANDLE Search = FindFirstFileA((Writable + "*").c_str(), &Data);
  int Entries = 0;
  if (Search != INVALID_HANDLE_VALUE) {
    do
      if (std::string(Data.cFileName) != "." && std::string(Data.cFileName) != "..") ++Entries;
    while (FindNextFileA(Search, &Data));
    FindClose(Search);
  }
  EXPECT_EQ(Entries, 0);
  RemoveDirectoryA(Writable.c_str());
}

TEST(DataDirectory, TheRunningProgramsFiles) {
  // The test program's folder in the build tree can be written.
  EXPECT_EQ(GetDataDirectory(), ExtractFilePath(ParamStr(0)));
  EXPECT_EQ(GetErrorLogFileName(), ChangeFileExt(ParamStr(0), ".err"));
  EXPECT_EQ(PreviousErrorLogFileName("C:\\Data\\mailvane.err"), "C:\\Data\\mailvane.old.err");
}

using BoundedLogTest = DataModuleTest;

TEST_F(BoundedLogTest, PastOneMebibyteTheLogBecomesThePreviousGeneration) {
  const std::string Previous = PreviousErrorLogFileName(LogName);
  const std::string Record = FormatLogRecord(Now(), "Exception", "next");
  const int64_t Limit = 1 << 20;
  const struct {
    const char* Case;
    int64_t Size;  // of the log before the record; -1: no log
    bool Renamed;
  } Cases[] = {
      {"no log yet", -1, false},
      {"the record just fits", Limit - static_cast<int64_t>(Record.size()), false},
      {"one byte too many", Limit - static_cast<int64_t>(Record.size()) + 1, true},
      {"already past the limit", Limit + 5000, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    testsupport::DeleteFileIfExists(LogName);
    // An older previous generation is replaced.
    WriteFileBytes(Previous, "oldest");
    const std::string Before = Case.Size < 0 ? "" : std::string(static_cast<std::size_t>(Case.Size), 'r');
    if (Case.Size >= 0) WriteFileBytes(LogName, Before);
    dmResource->LogException(Exception("next"));
    const std::string Log = ReadFileBytes(LogName);
    if (Case.Renamed) {
      EXPECT_EQ(ReadFileBytes(Previous), Before);
      EXPECT_EQ(Log.size(), Record.size());
    } else {
      EXPECT_EQ(ReadFileBytes(Previous), "oldest");
      EXPECT_EQ(Log.substr(0, Before.size()), Before);
      EXPECT_EQ(Log.size(), Before.size() + Record.size());
    }
    // Same record format in either case.
    EXPECT_EQ(Log.substr(Log.size() - Record.size() + 20), Record.substr(20));
  }
  testsupport::DeleteFileIfExists(Previous);
}
