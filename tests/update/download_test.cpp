// The update check against a loopback HTTP server whose answers the tests
// set; the language file points the program's addresses at it.
#include <cmath>

#include "BytesStream.h"
#include "HttpServer.h"
#include "core/DataModuleFixture.h"
#include "update/uUpdate.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

template <typename F>
std::string Raised(F Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return std::string(E.ClassName()) + ": " + E.Message();
  }
  return "";
}

struct TFileTimes {
  FILETIME Creation, LastWrite;
};

TFileTimes TimesOf(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  EXPECT_TRUE(GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &Data)) << FileName;
  return {Data.ftCreationTime, Data.ftLastWriteTime};
}

uint64_t Ticks(const FILETIME& Time) { return (static_cast<uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime; }

uint64_t UtcTicks(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  SYSTEMTIME Time{};
  Time.wYear = static_cast<WORD>(Year);
  Time.wMonth = static_cast<WORD>(Month);
  Time.wDay = static_cast<WORD>(Day);
  Time.wHour = static_cast<WORD>(Hour);
  Time.wMinute = static_cast<WORD>(Min);
  Time.wSecond = static_cast<WORD>(Sec);
  FILETIME File;
  SystemTimeToFileTime(&Time, &File);
  return Ticks(File);
}

// The running test program's last-write time, local, as a date-time.
TDateTime ExecutableLocalTime() {
  TFileTimes Times = TimesOf(ParamStr(0));
  SYSTEMTIME Utc, Local;
  FileTimeToSystemTime(&Times.LastWrite, &Utc);
  SystemTimeToTzSpecificLocalTime(nullptr, &Utc, &Local);
  return EncodeDate(Local.wYear, Local.wMonth, Local.wDay) +
         EncodeTime(Local.wHour, Local.wMinute, Local.wSecond, Local.wMilliseconds);
}

int CountTemporaryFiles(const std::string& Dir) {
  WIN32_FIND_DATAA Data;
  HANDLE Find = FindFirstFileA((Dir + "mvd*.tmp").c_str(), &Data);
  if (Find == INVALID_HANDLE_VALUE) return 0;
  int Count = 0;
  do ++Count;
  while (FindNextFileA(Find, &Data));
  FindClose(Find);
  return Count;
}

const std::string kPage = "http://publisher.test/bin/mailvane/download.html";

}  // namespace

class DownloadTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    SetSetting("LanguageID", "1033");
    WriteFileBytes(LanguageFile, "[0409]\r\n15=" + kPage + "\r\n16=" + Server.Url("/bin/mailvane/update.dat") +
                                     "\r\n17=" + Server.Url("/bin/mailvane/version.dat") + "\r\n");
    UpdateFile = dmResource->GetUpdateFileName();
    VersionFile = dmResource->GetVersionListFileName();
    Dir = ExtractFilePath(UpdateFile);
    RemoveCopies();
  }
  void TearDown() override {
    RemoveCopies();
    DataModuleTest::TearDown();
  }
  void RemoveCopies() {
    testsupport::DeleteFileIfExists(UpdateFile);
    testsupport::DeleteFileIfExists(VersionFile);
  }
  std::string Log() { return ReadFileBytes(LogName); }

  THttpServer Server;
  std::string UpdateFile, VersionFile, Dir;
  const std::string VersionPath = "/bin/mailvane/version.dat";
  const std::string UpdatePath = "/bin/mailvane/update.dat";
};

TEST_F(DownloadTest, LocalCopiesLieBesideTheExecutable) {
  EXPECT_EQ(UpdateFile, ExtractFilePath(ParamStr(0)) + "update.dat");
  EXPECT_EQ(VersionFile, ExtractFilePath(ParamStr(0)) + "version.dat");
}

TEST_F(DownloadTest, FirstDownloadIsStampedWithTheServersTimeAndNotRepeated) {
  // Odd seconds, both halves of the year, the last second of a year.
  struct TCase {
    int Year, Month, Day, Hour, Min, Sec;
    int BerlinOffsetHours;  // summer time in July
  };
  const TCase Cases[] = {{2026, 7, 15, 10, 20, 33, 2},
                         {2026, 1, 15, 23, 59, 59, 1},
                         {2024, 2, 29, 0, 0, 1, 1},
                         {2025, 12, 31, 23, 59, 59, 1}};
  // The test program runs in Berlin time (tests/update/CMakeLists.txt), so
  // that the dates above fall on both sides of a daylight-saving change.
  const char* Zone = getenv("TZ");
  const bool Berlin = Zone && std::string(Zone) == "Europe/Berlin";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(HttpDate(C.Year, C.Month, C.Day, C.Hour, C.Min, C.Sec));
    RemoveCopies();
    Server.ClearRequests();
    const std::string Body = bytes::Header() + bytes::Integer(0) + std::to_string(C.Sec);
    Server.Answer(VersionPath, {200, HttpDate(C.Year, C.Month, C.Day, C.Hour, C.Min, C.Sec), Body});

    TDateTime Utc = 0, Local = 0;
    QueryLastModified(kPage, Server.Url(VersionPath), Utc, Local);
    EXPECT_NEAR(Utc, EncodeDate(C.Year, C.Month, C.Day) + EncodeTime(C.Hour, C.Min, C.Sec, 0), 0.0005 / 86400);
    if (Berlin) {
      EXPECT_NEAR(Local - Utc, C.BerlinOffsetHours / 24.0, 0.0005 / 86400);
    }

    EXPECT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
    EXPECT_EQ(ReadFileBytes(VersionFile), Body);
    TFileTimes Times = TimesOf(VersionFile);
    const uint64_t Stamp = UtcTicks(C.Year, C.Month, C.Day, C.Hour, C.Min, C.Sec);
    EXPECT_EQ(Ticks(Times.LastWrite), Stamp);
    EXPECT_EQ(Ticks(Times.Creation), Stamp);

    // A fresh copy compares equal: nothing more is fetched.
    for (int Cycle = 0; Cycle < 2; ++Cycle) EXPECT_FALSE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
    EXPECT_EQ(Ticks(TimesOf(VersionFile).LastWrite), Stamp);
    // The time is asked with one request per call; the body is fetched once.
    EXPECT_EQ(Server.Requests().size(), 5u);
  }
}

TEST_F(DownloadTest, RequestsNameTheRefererAndBypassCaches) {
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "body"});
  // A line break in the page address must not smuggle in a header of its own.
  ASSERT_TRUE(DownloadIfNewer(kPage + "\r\nX-Injected: 1", Server.Url(VersionPath), VersionFile));
  auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 2u);
  for (const THttpRequest& R : Requests) {
    EXPECT_EQ(R.Method, "GET");
    EXPECT_EQ(R.Path, VersionPath);
    EXPECT_EQ(R.Header("Referer"), kPage);
    EXPECT_EQ(R.Header("X-Injected"), "");
    EXPECT_EQ(R.Header("Pragma"), "no-cache");
  }
}

TEST_F(DownloadTest, OnlyALaterServerFileReplacesTheCopy) {
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "first"});
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));

  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 11, 59, 59), "earlier"});
  EXPECT_FALSE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  EXPECT_EQ(ReadFileBytes(VersionFile), "first");

  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 1), "second"});
  EXPECT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  EXPECT_EQ(ReadFileBytes(VersionFile), "second");
  // Not the replaced copy's creation time, which Windows would carry over.
  TFileTimes Times = TimesOf(VersionFile);
  EXPECT_EQ(Ticks(Times.LastWrite), UtcTicks(2026, 3, 1, 12, 0, 1));
  EXPECT_EQ(Ticks(Times.Creation), UtcTicks(2026, 3, 1, 12, 0, 1));
}

TEST_F(DownloadTest, MissingLastModifiedDownloadsNothingAndTheCycleGoesOn) {
  Server.Answer(VersionPath, {200, "", "body"});
  Server.Answer(UpdatePath, {200, "", "body"});
  EXPECT_THROW(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile), EOSError);
  EXPECT_FALSE(FileExists(VersionFile));

  // The version list's failure is logged and goes no further; the update's
  // goes to the caller.
  dmResource->DownloadVersionList();
  EXPECT_NE(Log().find("EOSError"), std::string::npos) << Log();
  EXPECT_THROW(dmResource->DownloadUpdate(), EOSError);
  EXPECT_FALSE(FileExists(VersionFile));
  EXPECT_FALSE(FileExists(UpdateFile));
}

TEST_F(DownloadTest, LastModifiedIsTakenInEachHttpDateFormAndNothingElse) {
  // The three forms a server may send all name the same moment.
  for (const char* Date :
       {"Sun, 01 Mar 2026 12:00:07 GMT", "Sunday, 01-Mar-26 12:00:07 GMT", "Sun Mar  1 12:00:07 2026"}) {
    SCOPED_TRACE(Date);
    Server.Answer(VersionPath, {200, Date, "body"});
    TDateTime Utc = 0, Local = 0;
    QueryLastModified(kPage, Server.Url(VersionPath), Utc, Local);
    EXPECT_NEAR(Utc, EncodeDate(2026, 3, 1) + EncodeTime(12, 0, 7, 0), 0.0005 / 86400);
  }
  // What is no date at all is refused like a missing header, and nothing is
  // fetched; the system's own date reader is never handed such a text.
  for (const char* Date :
       {"garbage", "0", "Sun, 01 Mar 2026 12:00:07", "Sun, 32 Mar 2026 12:00:07 GMT", "Thu, 99 Foo 2026 25:61:61 GMT",
        "Sun, 01 Mar 2026 24:00:00 GMT", "-1", "Sun, 01 Mar 2026 12:00:07 GMT trailing",
        "Mon, 30 Feb 2026 12:00:00 GMT", "Sun Mar 1 12:00:07 2026"}) {
    SCOPED_TRACE(Date);
    Server.Answer(VersionPath, {200, Date, "body"});
    EXPECT_THROW(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile), EOSError);
    EXPECT_FALSE(FileExists(VersionFile));
  }
}

TEST_F(DownloadTest, FailedDownloadsKeepThePreviousCopy) {
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "good copy"});
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  const std::string Newer = HttpDate(2026, 3, 2, 12, 0, 0);
  struct TCase {
    const char* Name;
    THttpAnswer Answer;
  };
  const TCase Cases[] = {
      {"not found", {404, Newer, "<html>Not Found</html>"}},
      {"server error", {500, Newer, "<html>Internal Server Error</html>"}},
      {"cut off", {200, Newer, std::string(20000, 'x'), true}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Server.Answer(VersionPath, C.Answer);
    EXPECT_EQ(Raised([&] { DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile); }),
              "Exception: Error download file '" + Server.Url(VersionPath) + "'.");
    EXPECT_EQ(ReadFileBytes(VersionFile), "good copy");
    EXPECT_EQ(Ticks(TimesOf(VersionFile).LastWrite), UtcTicks(2026, 3, 1, 12, 0, 0));
    EXPECT_EQ(CountTemporaryFiles(Dir), 0);
  }
}

// A body that cannot reach its file fails as the download, naming the
// address, whatever stood in the way.
TEST_F(DownloadTest, CopyThatCannotBeWrittenIsADownloadError) {
  const std::string Expected = "Exception: Error download file '" + Server.Url(VersionPath) + "'.";
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "good copy"});
  EXPECT_EQ(Raised([&] { DownloadIfNewer(kPage, Server.Url(VersionPath), Dir + "missing\\version.dat"); }), Expected);

  // The Settings dialog reads the copy letting others read but not write.
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 2, 12, 0, 0), "newer copy"});
  {
    TFileStream Reader(VersionFile, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(Raised([&] { DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile); }), Expected);
  }
  EXPECT_EQ(ReadFileBytes(VersionFile), "good copy");
  EXPECT_EQ(Ticks(TimesOf(VersionFile).LastWrite), UtcTicks(2026, 3, 1, 12, 0, 0));
  EXPECT_EQ(CountTemporaryFiles(Dir), 0);
  // Once the reader is gone the next cycle brings the newer copy.
  EXPECT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  EXPECT_EQ(ReadFileBytes(VersionFile), "newer copy");
}

TEST_F(DownloadTest, ErrorAnswerIsNeverSavedAndIsLogged) {
  for (int Status : {404, 500}) {
    SCOPED_TRACE(Status);
    testsupport::DeleteFileIfExists(LogName);
    Server.Answer(VersionPath, {Status, HttpDate(2026, 3, 1, 12, 0, 0), "<html>error</html>"});
    dmResource->DownloadVersionList();
    EXPECT_FALSE(FileExists(VersionFile));
    EXPECT_NE(Log().find("Error download file '" + Server.Url(VersionPath) + "'."), std::string::npos) << Log();
    EXPECT_EQ(CountTemporaryFiles(Dir), 0);
  }
}

TEST_F(DownloadTest, DatesAloneDecideWhetherAnUpdateIsAnnounced) {
  const TDateTime Exe = ExecutableLocalTime();
  const double Second = 1.0 / 86400;
  struct TCase {
    const char* Name;
    TVersionNumber Version;
    TDateTime Published;
    bool Announced;
  };
  const TCase Cases[] = {
      {"older version published later", {0, 9, 0, 1}, Exe + 1, true},
      {"running version a second later", dmResource->Version(), Exe + Second, true},
      {"newer version published at the executable's own time", {9, 0, 0, 0}, Exe, false},
      {"newer version published earlier", {9, 0, 0, 0}, Exe - 1, false},
  };
  int Hour = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RemoveCopies();
    const std::string Body = bytes::Update(C.Version.Major, C.Version.Minor, C.Version.Release, C.Version.Build,
                                           C.Published, "http://publisher.test/news.html");
    Server.Answer(UpdatePath, {200, HttpDate(2026, 4, 1, Hour++, 0, 0), Body});
    EXPECT_EQ(dmResource->DownloadUpdate(), C.Announced);
    EXPECT_EQ(ReadFileBytes(UpdateFile), Body);
    // Announced once: the next cycle finds the same file on the server.
    EXPECT_FALSE(dmResource->DownloadUpdate());
  }
}

// A file shorter than its fields is no update file: it is not kept, and the
// failure goes to the caller as the download's.
TEST_F(DownloadTest, DamagedUpdateFileGoesToTheCaller) {
  Server.Answer(UpdatePath,
                {200, HttpDate(2026, 4, 1, 0, 0, 0), bytes::Update(1, 0, 0, 0, 50000, "http://x/").substr(0, 20)});
  EXPECT_EQ(Raised([&] { dmResource->DownloadUpdate(); }),
            "Exception: Error download file '" + Server.Url(UpdatePath) + "'.");
  EXPECT_FALSE(FileExists(UpdateFile));
  EXPECT_EQ(CountTemporaryFiles(Dir), 0);
}

TEST_F(DownloadTest, BuiltInAddressesUnlessTheLanguageFileNamesOthers) {
  testsupport::DeleteFileIfExists(LanguageFile);
  EXPECT_EQ(dmResource->GetText(16), "https://" MAILVANE_PUBLISHER_HOST "/bin/mailvane/update.dat");
  EXPECT_EQ(dmResource->GetText(17), "https://" MAILVANE_PUBLISHER_HOST "/bin/mailvane/version.dat");
  EXPECT_EQ(dmResource->GetText(15), "https://" MAILVANE_PUBLISHER_HOST "/bin/mailvane/download.html");
}

TEST_F(DownloadTest, CheckCycleRefreshesTheVersionListThenTheUpdate) {
  ASSERT_TRUE(dmResource->IsConnected());
  // The version list fails and is logged; the update still comes, and being
  // older than the executable announces nothing.
  Server.Answer(VersionPath, {200, "", "no time"});
  const std::string Body = bytes::Update(1, 0, 0, 0, ExecutableLocalTime() - 1, "");
  Server.Answer(UpdatePath, {200, HttpDate(2026, 5, 1, 8, 0, 0), Body});
  dmResource->tiCheckingTimer(dmResource->tiChecking);
  EXPECT_NE(Log().find("EOSError"), std::string::npos) << Log();
  EXPECT_EQ(ReadFileBytes(UpdateFile), Body);
  std::vector<std::string> Paths;
  for (const THttpRequest& R : Server.Requests()) {
    Paths.push_back(R.Path);
    // Text 15 of the language file names the page.
    EXPECT_EQ(R.Header("Referer"), kPage) << R.Path;
  }
  EXPECT_EQ(Paths, (std::vector<std::string>{VersionPath, UpdatePath, UpdatePath}));

  // With update checks off the cycle asks nothing.
  Server.ClearRequests();
  SetSetting("UpdateChecked", "0");
  dmResource->tiCheckingTimer(dmResource->tiChecking);
  EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(DownloadTest, UnreachableServerLeavesTheCopiesAlone) {
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "good copy"});
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  // A port that nothing listens on: the listener is closed again at once.
  std::string Closed;
  {
    THttpServer Gone;
    Closed = Gone.Url(VersionPath);
  }
  WriteFileBytes(LanguageFile, "[0409]\r\n16=" + Closed + "\r\n17=" + Closed + "\r\n");
  dmResource->DownloadVersionList();
  EXPECT_NE(Log().find("EOSError"), std::string::npos) << Log();
  EXPECT_THROW(dmResource->DownloadUpdate(), EOSError);
  EXPECT_EQ(ReadFileBytes(VersionFile), "good copy");
  EXPECT_FALSE(FileExists(UpdateFile));
}

TEST_F(DownloadTest, FileNameWithoutADirectoryIsInTheCurrentOne) {
  const std::string Dir = testsupport::MakeTempDir("dlc");
  char Previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, Previous);
  ASSERT_TRUE(SetCurrentDirectoryA(Dir.c_str()));
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "here"});
  EXPECT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), "version.dat"));
  EXPECT_EQ(ReadFileBytes(Dir + "version.dat"), "here");
  EXPECT_EQ(CountTemporaryFiles(Dir), 0);
  SetCurrentDirectoryA(Previous);
  testsupport::DeleteFileIfExists(Dir + "version.dat");
  RemoveDirectoryA(Dir.c_str());
}
