// The resident instance's update check against the loopback web site, whose
// addresses reach the program through the language file beside it.
#include "E2EFixture.h"

#include <cstdio>

using namespace e2e;

namespace {

const char kUpdatePath[] = "/bin/mailvane/update.dat";
const char kListPath[] = "/bin/mailvane/version.dat";

int Requests(const std::string& Path) { return std::stoi(Control("requests " + Path)); }

// The current local minute, as the window shows it, and its start as a date.
struct TMinute {
  std::string Shown;
  double Date;
};
TMinute ThisMinute() {
  SYSTEMTIME T;
  GetLocalTime(&T);
  char Shown[32];
  std::snprintf(Shown, sizeof(Shown), "%02u.%02u.%04u, %02u:%02u", T.wDay, T.wMonth, T.wYear, T.wHour, T.wMinute);
  T.wSecond = 0;
  T.wMilliseconds = 0;
  return {Shown, DateOf(T)};
}

int64_t LastWriteUnix(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &Data)) return -1;
  ULARGE_INTEGER T{{Data.ftLastWriteTime.dwLowDateTime, Data.ftLastWriteTime.dwHighDateTime}};
  return static_cast<int64_t>(T.QuadPart / 10000000ULL) - 11644473600LL;
}

}  // namespace

TEST_F(EndToEnd, NewlyPublishedVersionIsAnnouncedOnceAndTheNextReleaseAgain) {
  const std::string Site = "http://127.0.0.1:" + std::to_string(ServerPort("MAILVANE_HTTP_PORT")) + "/bin/mailvane/";
  SetSetting("UpdateChecked", "1");
  SetSetting("LanguageID", "1033");
  SetLanguageTexts(Dir + "mailvane.lng", "0409",
                   {{15, Site + "download.html"}, {16, Site + "update.dat"}, {17, Site + "version.dat"}});
  // Published later than the executable's own file time, also when it was built a moment ago.
  const TMinute Minute = ThisMinute();
  const TRelease Newer{1, 2, 0, 0, Minute.Date + 59.0 / 86400, Site + "1.2.html"};
  const std::string List = VersionListBytes({Newer});
  const std::string Update = UpdateFileBytes(Newer);
  const int64_t Stamp = UnixTime() - 3600;
  Control("publish " + std::string(kListPath) + " " + std::to_string(Stamp) + " " + Hex(List));
  Control("publish " + std::string(kUpdatePath) + " " + std::to_string(Stamp) + " " + Hex(Update));

  Start("-STARTUP");
  HWND Window = WaitForVisibleWindow("TfmUpdateMessage", 60000);
  ASSERT_NE(Window, nullptr) << "no update window" << Log();
  EXPECT_EQ(ShownText(Window),
            "NotificationA new version has been published on the developer's site.New version:"
            "1.2.0.0Published:" +
                Minute.Shown + "Details ...Cancel");
  // Both files fetched, beside the executable, stamped with the site's time.
  EXPECT_EQ(testsupport::ReadFileBytes(Dir + "version.dat"), List);
  EXPECT_EQ(testsupport::ReadFileBytes(Dir + "update.dat"), Update);
  EXPECT_EQ(LastWriteUnix(Dir + "version.dat"), Stamp);
  EXPECT_EQ(LastWriteUnix(Dir + "update.dat"), Stamp);
  for (const auto& Referer : Split(Control("referers " + std::string(kUpdatePath)), '|'))
    EXPECT_EQ(Referer, Site + "download.html");
  Click(FindControl(Window, "Cancel"));
  ASSERT_TRUE(WaitForWindowGone(Window, 5000));

  // The same files at the next cycle: asked for, not fetched, not announced.
  const int Asked = Requests(kUpdatePath);
  ASSERT_TRUE(WaitFor([&] { return Requests(kUpdatePath) > Asked; }, 45000)) << "no second cycle";
  Sleep(3000);
  EXPECT_EQ(FindVisibleWindow("TfmUpdateMessage"), nullptr) << "the same release announced again";
  EXPECT_EQ(Requests(kUpdatePath), Asked + 1);
  EXPECT_EQ(LastWriteUnix(Dir + "update.dat"), Stamp);

  // The publisher replaces the file: the next release is announced.
  const TRelease Next{1, 2, 0, 1, Minute.Date + 59.5 / 86400, ""};
  Control("publish " + std::string(kUpdatePath) + " " + std::to_string(UnixTime() - 60) + " " +
          Hex(UpdateFileBytes(Next)));
  Window = WaitForVisibleWindow("TfmUpdateMessage", 45000);
  ASSERT_NE(Window, nullptr) << "the next release is not announced" << Log();
  // Without a page the window offers only to close.
  EXPECT_EQ(ShownText(Window),
            "NotificationA new version has been published on the developer's site.New version:"
            "1.2.0.1Published:" +
                Minute.Shown + "Close");
  Click(FindControl(Window, "Close"));
  ASSERT_TRUE(WaitForWindowGone(Window, 5000));
  EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES) << Log();
}

TEST_F(EndToEnd, UpdateServerThatNeverAnswersHoldsNeitherReloadNorUninstall) {
  const std::string Site = "http://127.0.0.1:" + std::to_string(ServerPort("MAILVANE_SILENT_PORT")) + "/bin/mailvane/";
  SetSetting("UpdateChecked", "1");
  SetSetting("LanguageID", "1033");
  SetLanguageTexts(Dir + "mailvane.lng", "0409",
                   {{15, Site + "download.html"}, {16, Site + "update.dat"}, {17, Site + "version.dat"}});
  HANDLE Resident = Start("-STARTUP").hProcess;
  ASSERT_TRUE(WaitFor([] { return std::stoi(Control("silent-connections")) > 0; }, 60000)) << "no update check";
  HWND Window = FindWindowA("TfmMailvane", "Mailvane");
  ASSERT_NE(Window, nullptr);

  // The status window's request after Settings is handled while the check waits.
  DWORD_PTR Result = 0;
  EXPECT_NE(SendMessageTimeoutA(Window, 0x0501, 0, 0, SMTO_ABORTIFHUNG, 5000, &Result), 0);

  // So is the uninstall run's close request: the resident ends, the run reports.
  auto Uninstall = Start("-UNINSTALL");
  HWND Box = WaitForVisibleWindow("#32770", 15000);
  ASSERT_NE(Box, nullptr) << "no message box of the uninstall run";
  EXPECT_NE(ShownText(Box).find("The program was uninstalled successfully."), std::string::npos) << ShownText(Box);
  EXPECT_TRUE(Ended(Resident, 10000)) << "the resident instance still runs";
  Click(FindControl(Box, "OK"));
  EXPECT_TRUE(Ended(Uninstall.hProcess, 10000));
  // Ending a check is no error of its own.
  EXPECT_EQ(Log().find("Operation aborted"), std::string::npos) << Log();
}
