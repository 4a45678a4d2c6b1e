// The update check against a loopback HTTP server whose answers the tests
// set; the language file points the program's addresses at it.
#include <algorithm>
#include <cmath>
#include <thread>

#include "BytesStream.h"
#include "HttpServer.h"
#include "core/DataModuleFixture.h"
#include "core/fMailvane.h"
#include "update/uUpdate.h"

#include <wininet.h>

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

namespace {

// Limits of a test that waits for a time-out: short enough to wait for.
TWebLimits ShortDeadline(uint32_t DeadlineMs) {
  TWebLimits Limits;
  Limits.Deadline = DeadlineMs;
  return Limits;
}

// What a call raised, with how long it took.
template <typename F>
std::string RaisedWithin(F Action, DWORD& ElapsedMs) {
  const DWORD Start = GetTickCount();
  std::string Result = Raised(Action);
  ElapsedMs = GetTickCount() - Start;
  return Result;
}

// A UTC date Days from now, as the server's header states it.
std::string HttpDateFromNow(int Days) {
  FILETIME Now;
  GetSystemTimeAsFileTime(&Now);
  ULARGE_INTEGER Ticks{{Now.dwLowDateTime, Now.dwHighDateTime}};
  Ticks.QuadPart += static_cast<int64_t>(Days) * 86400 * 10000000LL;
  FILETIME Then{Ticks.LowPart, Ticks.HighPart};
  SYSTEMTIME T;
  FileTimeToSystemTime(&Then, &T);
  return HttpDate(T.wYear, T.wMonth, T.wDay, T.wHour, T.wMinute, T.wSecond);
}

const char kTimedOut[] = "EOSError: System Error.  Code: 12002.\r\nThe request has timed out";

}  // namespace

TEST_F(DownloadTest, SilentServerIsGivenUpAtTheDeadline) {
  Server.Answer(VersionPath, {.Silent = true});
  DWORD Elapsed = 0;
  TDateTime Utc, Local;
  EXPECT_EQ(RaisedWithin([&] { QueryLastModified(kPage, Server.Url(VersionPath), Utc, Local, ShortDeadline(1500)); },
                         Elapsed),
            kTimedOut);
  EXPECT_GE(Elapsed, 1400u);
  EXPECT_LT(Elapsed, 10000u);
}

TEST_F(DownloadTest, SilentServerTripsTheReceiveTimeOutBeforeTheDeadline) {
  Server.Answer(VersionPath, {.Silent = true});
  TWebLimits Limits;
  Limits.TimeOut = 1000;
  Limits.Deadline = 60000;
  const DWORD Start = GetTickCount();
  TDateTime Utc, Local;
  try {
    QueryLastModified(kPage, Server.Url(VersionPath), Utc, Local, Limits);
    ADD_FAILURE() << "a silent server answered";
  } catch (const EOSError& E) {
    // The system reports its own time-out as a time-out or as a broken connection.
    EXPECT_TRUE(E.ErrorCode == ERROR_INTERNET_TIMEOUT || E.ErrorCode == ERROR_INTERNET_CONNECTION_ABORTED)
        << E.Message();
  }
  EXPECT_LT(GetTickCount() - Start, 20000u);
}

TEST_F(DownloadTest, DrippingBodyIsGivenUpAtTheDeadlineAndKeepsTheCopy) {
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "good copy"});
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  // A byte every 200 ms: never silent long enough for a receive time-out,
  // and a minute for the whole body.
  Server.Answer(
      VersionPath,
      {.Status = 200, .LastModified = HttpDate(2026, 3, 2, 12, 0, 0), .Body = std::string(300, 'x'), .DripMs = 200});
  DWORD Elapsed = 0;
  EXPECT_EQ(
      RaisedWithin([&] { DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile, nullptr, ShortDeadline(2000)); },
                   Elapsed),
      "Exception: Error download file '" + Server.Url(VersionPath) + "'.");
  EXPECT_LT(Elapsed, 15000u);
  EXPECT_EQ(ReadFileBytes(VersionFile), "good copy");
  EXPECT_EQ(CountTemporaryFiles(Dir), 0);
}

TEST_F(DownloadTest, RedirectionsAreFollowedAHandfulOfTimes) {
  const std::string Body = bytes::Header() + bytes::Integer(0);
  // /r0 -> /r1 -> ... -> /rN -> the file; the Location forms alternate
  // between a path and a whole address.
  auto Chain = [&](int Redirections) {
    for (int I = 0; I < Redirections; ++I) {
      const std::string Next = I + 1 < Redirections ? "/r" + std::to_string(I + 1) : VersionPath;
      Server.Answer("/r" + std::to_string(I), {.Status = 302, .Location = I % 2 ? Server.Url(Next) : Next});
    }
    return Server.Url(Redirections ? "/r0" : VersionPath);
  };
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), Body});
  for (int Redirections : {0, 1, TWebLimits::DefaultRedirections}) {
    SCOPED_TRACE(Redirections);
    RemoveCopies();
    Server.ClearRequests();
    EXPECT_TRUE(DownloadIfNewer(kPage, Chain(Redirections), VersionFile));
    EXPECT_EQ(ReadFileBytes(VersionFile), Body);
    // Every hop of both requests names the page.
    const auto Requests = Server.Requests();
    EXPECT_EQ(Requests.size(), 2u * (Redirections + 1));
    for (const THttpRequest& R : Requests) EXPECT_EQ(R.Header("Referer"), kPage) << R.Path;
  }

  RemoveCopies();
  Server.ClearRequests();
  const std::string TooLong = Chain(TWebLimits::DefaultRedirections + 1);
  EXPECT_EQ(Raised([&] { DownloadIfNewer(kPage, TooLong, VersionFile); }),
            "EOSError: System Error.  Code: 12156.\r\nMore than 5 redirections from " + TooLong);
  EXPECT_EQ(Server.Requests().size(), static_cast<size_t>(TWebLimits::DefaultRedirections + 1));

  // A loop on itself ends the same way.
  Server.ClearRequests();
  Server.Answer("/t", {.Status = 302, .Location = "/t"});
  EXPECT_THROW(DownloadIfNewer(kPage, Server.Url("/t"), VersionFile), EOSError);
  EXPECT_EQ(Server.Requests().size(), static_cast<size_t>(TWebLimits::DefaultRedirections + 1));
  EXPECT_FALSE(FileExists(VersionFile));
}

TEST_F(DownloadTest, RedirectionToAnythingButTheWebIsRefused) {
  std::string Local = "file:///" + VersionFile;
  std::replace(Local.begin(), Local.end(), '\\', '/');
  WriteFileBytes(VersionFile, "a file of this machine");
  for (const std::string& Location : {Local, std::string("ftp://127.0.0.1/version.dat")}) {
    SCOPED_TRACE(Location);
    Server.Answer(VersionPath, {.Status = 301, .LastModified = HttpDate(2026, 3, 1, 12, 0, 0), .Location = Location});
    EXPECT_EQ(Raised([&] { DownloadFile(Server.Url(VersionPath), Dir + "fetched.dat", 46000, kPage); }),
              "Exception: Error download file '" + Server.Url(VersionPath) + "'.");
    EXPECT_FALSE(FileExists(Dir + "fetched.dat"));
    TDateTime Utc, LocalTime;
    EXPECT_EQ(Raised([&] { QueryLastModified(kPage, Server.Url(VersionPath), Utc, LocalTime); }),
              "EOSError: System Error.  Code: 12006.\r\nThe address is not a web address: " + Location);
  }
}

// What the web host wrote reaches the log as one line of plain text: its
// control bytes (ESC, BEL, BS, line breaks) become "?".
TEST_F(DownloadTest, WebHostsTextsInMessagesHaveNoControlBytes) {
  const std::string Evil = "\x1b[2J\x07\x08\x1b]0;pwned\x07";
  struct TCase {
    const char* Name;
    THttpAnswer Answer;
    std::string Reason;  // after "System Error.  Code: N.\r\n"
  };
  const TCase Cases[] = {
      {"redirection to another scheme",
       {.Status = 302, .Location = "ftp://127.0.0.1/" + Evil},
       "The address is not a web address: ftp://127.0.0.1/?[2J???]0;pwned"},
      {"no date",
       {.Status = 200, .LastModified = "Sun" + Evil, .Body = "b"},
       "The server's Last-Modified header is no date: Sun?[2J???]0;pwned?"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Server.Answer(VersionPath, C.Answer);
    TDateTime Utc, Local;
    const std::string Message = Raised([&] { QueryLastModified(kPage, Server.Url(VersionPath), Utc, Local); });
    const std::size_t Break = Message.find("\r\n");
    ASSERT_NE(Break, std::string::npos) << Message;
    const std::string Reason = Message.substr(Break + 2);
    EXPECT_EQ(Reason.substr(0, C.Reason.size()), C.Reason);
    for (char Ch : Reason) EXPECT_GE(static_cast<unsigned char>(Ch), 32u) << Reason;
  }
}

TEST_F(DownloadTest, BodyOverTheLimitFailsAndKeepsTheCopy) {
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), "good copy"});
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  const std::string Newer = HttpDate(2026, 3, 2, 12, 0, 0);
  const uint64_t Limit = TWebLimits::DefaultBodySize;
  struct TCase {
    const char* Name;
    THttpAnswer Answer;
  };
  const TCase Cases[] = {
      {"400 MB announced", {.Status = 200, .LastModified = Newer, .FillerSize = 400ull << 20}},
      {"a byte over, announced", {.Status = 200, .LastModified = Newer, .FillerSize = Limit + 1}},
      {"8 MB without a length", {.Status = 200, .LastModified = Newer, .FillerSize = 8ull << 20, .NoLength = true}},
      {"a byte over without a length",
       {.Status = 200, .LastModified = Newer, .FillerSize = Limit + 1, .NoLength = true}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Server.Answer(VersionPath, C.Answer);
    EXPECT_EQ(Raised([&] { DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile); }),
              "Exception: Error download file '" + Server.Url(VersionPath) + "'.");
    EXPECT_EQ(ReadFileBytes(VersionFile), "good copy");
    EXPECT_EQ(CountTemporaryFiles(Dir), 0);
  }
  // The limit itself still fits, with a length or without.
  for (bool NoLength : {false, true}) {
    SCOPED_TRACE(NoLength);
    RemoveCopies();
    Server.Answer(VersionPath, {.Status = 200, .LastModified = Newer, .FillerSize = Limit, .NoLength = NoLength});
    EXPECT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
    EXPECT_EQ(ReadFileBytes(VersionFile), std::string(Limit, 'x'));
  }
}

// A captive portal answers every address with its page and a success status.
TEST_F(DownloadTest, BodyThatIsNotItsFilesFormatNeverReplacesTheCopy) {
  const std::string List = bytes::Header() + bytes::Integer(1) + bytes::Item(46000, 1, 2, 0, 0, "http://x/1.2.html");
  const std::string Update = bytes::Update(1, 2, 0, 0, 46000, "http://x/1.2.html");
  Server.Answer(VersionPath, {200, HttpDate(2026, 3, 1, 12, 0, 0), List});
  Server.Answer(UpdatePath, {200, HttpDate(2026, 3, 1, 12, 0, 0), Update});
  dmResource->DownloadVersionList();
  dmResource->DownloadUpdate();
  ASSERT_EQ(ReadFileBytes(VersionFile), List);
  ASSERT_EQ(ReadFileBytes(UpdateFile), Update);

  const std::string Newer = HttpDate(2026, 3, 2, 12, 0, 0);
  // Long enough to read as an update file were it taken for one.
  const std::string Portal = "<!DOCTYPE html>\n<html><body>" + std::string(20000, 'p') + "</body></html>";
  struct TCase {
    const char* Name;
    THttpAnswer Answer;
  };
  const TCase Cases[] = {
      {"empty", {200, Newer, ""}},
      {"a web page", {.Status = 200, .LastModified = Newer, .Body = Portal, .ContentType = "text/html; charset=utf-8"}},
      {"a web page of no stated kind", {200, Newer, Portal}},
      {"the other file", {200, Newer, List.substr(0, 17)}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    testsupport::DeleteFileIfExists(LogName);
    Server.Answer(VersionPath, C.Answer);
    Server.Answer(UpdatePath, C.Answer);
    dmResource->DownloadVersionList();
    EXPECT_NE(Log().find("Error download file '" + Server.Url(VersionPath) + "'."), std::string::npos) << Log();
    EXPECT_EQ(Raised([&] { dmResource->DownloadUpdate(); }),
              "Exception: Error download file '" + Server.Url(UpdatePath) + "'.");
    EXPECT_EQ(ReadFileBytes(VersionFile), List);
    EXPECT_EQ(ReadFileBytes(UpdateFile), Update);
    EXPECT_EQ(Ticks(TimesOf(UpdateFile).LastWrite), UtcTicks(2026, 3, 1, 12, 0, 0));
    EXPECT_EQ(CountTemporaryFiles(Dir), 0);
  }
}

TEST_F(DownloadTest, CopyStampedInTheFutureIsFetchedAgainOnceTheServerNamesAnotherTime) {
  const std::string Ahead = HttpDateFromNow(3650);
  Server.Answer(VersionPath, {200, Ahead, "from the future"});
  ASSERT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  // The same time again is the same file.
  EXPECT_FALSE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));

  // The server's time is put right: today's file comes at the next check.
  const std::string Yesterday = HttpDateFromNow(-1);
  Server.Answer(VersionPath, {200, Yesterday, "from yesterday"});
  EXPECT_TRUE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  EXPECT_EQ(ReadFileBytes(VersionFile), "from yesterday");
  // From then on only a later file replaces it, as ever.
  Server.Answer(VersionPath, {200, HttpDateFromNow(-2), "from the day before"});
  EXPECT_FALSE(DownloadIfNewer(kPage, Server.Url(VersionPath), VersionFile));
  EXPECT_EQ(ReadFileBytes(VersionFile), "from yesterday");
}

TEST_F(DownloadTest, NetworkFailuresCarryTheSystemsText) {
  std::string Closed;
  {
    THttpServer Gone;
    Closed = Gone.Url(VersionPath);
  }
  Server.Answer(VersionPath, {.Silent = true});
  Server.Answer(UpdatePath, {200, "", "no time"});
  struct TCase {
    std::string Url;
    TWebLimits Limits;
    const char* Expected;
  };
  const TCase Cases[] = {
      {Closed, TWebLimits(), "Code: 12029.\r\nThe attempt to connect to the server failed"},
      {Server.Url(VersionPath), ShortDeadline(1000), "Code: 12002.\r\nThe request has timed out"},
      {Server.Url(UpdatePath), TWebLimits(), "Code: 12150.\r\nThe server's answer has no Last-Modified header"},
      {"no address", TWebLimits(), "Code: 12006.\r\nThe URL scheme could not be recognized or is not supported"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Url);
    TDateTime Utc, Local;
    EXPECT_EQ(Raised([&] { QueryLastModified(kPage, C.Url, Utc, Local, C.Limits); }),
              std::string("EOSError: System Error.  ") + C.Expected);
  }
  // The log of a cycle has the same text.
  WriteFileBytes(LanguageFile, "[0409]\r\n17=" + Closed + "\r\n");
  dmResource->DownloadVersionList();
  EXPECT_NE(Log().find("The attempt to connect to the server failed"), std::string::npos) << Log();
}

// The resident window of the check cycle, as the program has it.
class ResidentDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    App->CreateForm(fmMailvane);
  }
  void TearDown() override {
    // The close request left the application's quit message behind.
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    DownloadTest::TearDown();
    fmMailvane = nullptr;
  }
};

TEST_F(ResidentDownloadTest, ReloadIsAnsweredAndCloseEndsTheCycleWhileTheServerIsSilent) {
  ASSERT_TRUE(dmResource->IsConnected()) << "the cycle below needs a connection";
  SetSetting("UpdateChecked", "1");
  Server.Answer(VersionPath, {.Silent = true});
  HWND Resident = dmResource->FindResidentWindow();
  ASSERT_NE(Resident, nullptr);
  // This test program has no version resource, which the start-up logged.
  testsupport::DeleteFileIfExists(LogName);
  // Another process of the program, as the status window and the uninstall run are.
  bool ReloadAnswered = false, CloseAnswered = false;
  std::thread Sender([&] {
    for (int Tries = 0; Tries < 200 && Server.Requests().empty(); ++Tries) Sleep(50);
    SetSetting("CheckingInterval", "45000");
    const UINT kBound = 5000;
    ReloadAnswered = SendMessageTimeoutA(Resident, WM_RESIDENTRELOAD, 0, 0, SMTO_NORMAL, kBound, nullptr) != 0;
    CloseAnswered = SendMessageTimeoutA(Resident, WM_RESIDENTCLOSE, 0, 0, SMTO_NORMAL, kBound, nullptr) != 0;
  });
  DWORD Elapsed = 0;
  EXPECT_EQ(RaisedWithin([&] { dmResource->tiCheckingTimer(dmResource->tiChecking); }, Elapsed),
            "EAbort: Operation aborted");
  Sender.join();
  EXPECT_TRUE(ReloadAnswered);
  EXPECT_TRUE(CloseAnswered);
  // Long before any time-out of the request.
  EXPECT_LT(Elapsed, 20000u);
  EXPECT_EQ(dmResource->tiChecking->Interval(), 45000u);
  EXPECT_FALSE(dmResource->tiChecking->Enabled());
  // A close is no error, and the update is not asked for any more.
  EXPECT_FALSE(FileExists(LogName)) << Log();
  for (const THttpRequest& R : Server.Requests()) EXPECT_EQ(R.Path, VersionPath);
}
