// The status window as the user meets it: Install starts the resident
// instance, Settings reach it while it runs, Uninstall and the entry among
// the installed programs end it again.
#include "E2EFixture.h"

using namespace e2e;

namespace {

const char kListPath[] = "/bin/mailvane/version.dat";

std::string StringValue(HKEY Root, const std::string& Path, const std::string& Name) {
  DWORD Type = 0;
  std::string Data;
  if (!testsupport::GetRawValue(Root, Path, Name, Type, Data)) return "<missing>";
  if (Type != REG_SZ) return "<type " + std::to_string(Type) + ">";
  return Data.c_str();
}

HWND WaitForText(HWND Wnd, const std::string& Text, DWORD TimeoutMs) {
  HWND Found = nullptr;
  WaitFor([&] { return (Found = FindControl(Wnd, Text)) != nullptr; }, TimeoutMs);
  return Found;
}

}  // namespace

// Every cycle of the resident instance asks the loopback site for the version
// list, which makes the cycles visible; the releases there are old.
class StatusWindow : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    SetSetting("UpdateChecked", "1");
    SetSetting("LanguageID", "1033");
    const std::string Site = "http://127.0.0.1:" + std::to_string(ServerPort("MAILVANE_HTTP_PORT")) + "/bin/mailvane/";
    SetLanguageTexts(Dir + "mailvane.lng", "0409",
                     {{15, Site + "download.html"}, {16, Site + "update.dat"}, {17, Site + "version.dat"}});
    const TRelease Old{1, 0, 0, 0, LocalDate(-3650), ""};
    const std::string Stamp = std::to_string(UnixTime() - 86400);
    Control("publish " + std::string(kListPath) + " " + Stamp + " " + Hex(VersionListBytes({Old})));
    Control("publish /bin/mailvane/update.dat " + Stamp + " " + Hex(UpdateFileBytes(Old)));
  }

  // The status window, shown and not installed.
  HWND OpenStatusWindow() {
    Status = Start("");
    HWND Main = WaitForVisibleWindow("TfmMain", 30000);
    if (Main) {
      EXPECT_NE(FindControl(Main, "Not installed"), nullptr) << ShownText(Main);
    }
    return Main;
  }

  // Install pressed: the resident instance's process once the status reads so.
  HANDLE Install(HWND Main) {
    Click(FindControl(Main, "Install"));
    if (!WaitForText(Main, "Installed and running", 15000)) {
      ADD_FAILURE() << ShownText(Main) << Log();
      return nullptr;
    }
    return OwnerProcess(FindWindowA("TfmMailvane", "Mailvane"));
  }

  void Exit(HWND Main) {
    Click(FindControl(Main, "Exit"));
    EXPECT_TRUE(Ended(Status.hProcess, 10000));
    EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES) << Log();
  }

  const std::string Program = "mailvane";
  const std::string UninstallEntry = std::string(kUninstallKey) + "\\mailvane";
  PROCESS_INFORMATION Status{};
};

TEST_F(StatusWindow, InstallStartsTheResidentInstanceUninstallAndTheSwitchEndIt) {
  HWND Main = OpenStatusWindow();
  ASSERT_NE(Main, nullptr);
  EXPECT_NE(FindControl(Main, Dir.substr(0, Dir.size() - 1)), nullptr) << "the directory is not shown";

  HANDLE Resident = Install(Main);
  ASSERT_NE(Resident, nullptr);
  EXPECT_NE(FindControl(Main, "Uninstall"), nullptr);
  EXPECT_EQ(StringValue(HKEY_CURRENT_USER, kRunKey, Program), "\"" + Exe + "\" -STARTUP");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, UninstallEntry, "DisplayName"), "Mailvane");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, UninstallEntry, "UninstallString"), "\"" + Exe + "\" -UNINSTALL");

  // Uninstall ends the instance and removes both entries.
  Click(FindControl(Main, "Uninstall"));
  EXPECT_TRUE(Ended(Resident, 10000)) << "the resident instance still runs";
  CloseHandle(Resident);
  EXPECT_NE(WaitForText(Main, "Not installed", 15000), nullptr) << ShownText(Main);
  EXPECT_EQ(StringValue(HKEY_CURRENT_USER, kRunKey, Program), "<missing>");
  EXPECT_FALSE(testsupport::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntry));

  // Installed again, then removed the way the list of installed programs does it.
  Resident = Install(Main);
  ASSERT_NE(Resident, nullptr);
  auto Uninstall = Start("-UNINSTALL");
  HWND Box = WaitForVisibleWindow("#32770", 15000);
  ASSERT_NE(Box, nullptr) << "no message box of the uninstall run";
  EXPECT_EQ(WindowText(Box), "Information");
  EXPECT_NE(ShownText(Box).find("The program was uninstalled successfully."), std::string::npos) << ShownText(Box);
  EXPECT_TRUE(Ended(Resident, 10000)) << "the resident instance still runs";
  CloseHandle(Resident);
  EXPECT_EQ(StringValue(HKEY_CURRENT_USER, kRunKey, Program), "<missing>");
  EXPECT_FALSE(testsupport::KeyExists(HKEY_LOCAL_MACHINE, UninstallEntry));
  EXPECT_FALSE(Ended(Uninstall.hProcess, 0)) << "the uninstall run ends before its box is closed";
  Click(FindControl(Box, "OK"));
  EXPECT_TRUE(Ended(Uninstall.hProcess, 10000));
  EXPECT_NE(WaitForText(Main, "Not installed", 15000), nullptr) << ShownText(Main);
  Exit(Main);
}

TEST_F(StatusWindow, SettingsChangeTheCheckingIntervalOfTheRunningInstance) {
  // An hour between checks: a cycle within a minute can only come from the
  // interval chosen in Settings.
  SetSetting("CheckingInterval", "3600000");
  HWND Main = OpenStatusWindow();
  ASSERT_NE(Main, nullptr);
  HANDLE Resident = Install(Main);
  ASSERT_NE(Resident, nullptr);

  Click(FindControl(Main, "Settings ..."));
  HWND Settings = WaitForVisibleWindow("TfmConfiguration", 10000);
  ASSERT_NE(Settings, nullptr);
  EXPECT_NE(FindControl(Settings, "1 hour"), nullptr) << ShownText(Settings);
  HWND Checking = nullptr;
  for (const auto& C : Controls(Settings))
    if (C.Visible && _stricmp(C.ClassName.c_str(), "msctls_trackbar32") == 0) {
      Checking = C.Wnd;
      break;
    }
  ASSERT_NE(Checking, nullptr);
  Click(Checking);
  SendMessageA(Checking, WM_KEYDOWN, VK_HOME, 0);
  SendMessageA(Checking, WM_KEYUP, VK_HOME, 0);
  EXPECT_NE(WaitForText(Settings, "30 seconds", 3000), nullptr) << ShownText(Settings);
  const int Asked = std::stoi(Control("requests " + std::string(kListPath)));
  Click(FindControl(Settings, "OK"));
  ASSERT_TRUE(WaitForWindowGone(Settings, 5000));
  DWORD Stored = GetTickCount();
  EXPECT_EQ(StringValue(HKEY_CURRENT_USER, kSettingsKey, "CheckingInterval"), "30000");
  ASSERT_TRUE(WaitFor([&] { return std::stoi(Control("requests " + std::string(kListPath))) > Asked; }, 60000))
      << "the running instance does not check at the new interval" << Log();
  DWORD Elapsed = GetTickCount() - Stored;
  EXPECT_GE(Elapsed, 25000u);
  EXPECT_LE(Elapsed, 45000u);
  EXPECT_FALSE(Ended(Resident, 0));
  CloseHandle(Resident);
  Exit(Main);
}

// The Russian language file on a Western system (the tests' code page is
// 1252): the real windows and message boxes show its texts in Cyrillic.
TEST_F(StatusWindow, RussianTextsShowInCyrillicOnAWesternSystem) {
  ASSERT_EQ(GetACP(), 1252u) << "the test stands for a Western system";
  SetSetting("LanguageID", "1049");
  // In code page 1251, as the language file keeps them.
  SetLanguageTexts(Dir + "mailvane.lng", "0419",
                   {{107, "\xCD\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0"},  // Не установлена
                    {121, "\xC2\xFB\xF5\xEE\xE4"},                                   // Выход
                    {6, "\xC8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFF"},                 // Информация
                    {8, "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 \xF3\xE4\xE0\xEB\xE5\xED\xE0."}});
  Status = Start("");
  HWND Main = WaitForVisibleWindow("TfmMain", 30000);
  ASSERT_NE(Main, nullptr);
  EXPECT_TRUE(WaitFor([&] { return ShownTextUtf8(Main).find("Не установлена") != std::string::npos; }, 10000))
      << ShownTextUtf8(Main);
  EXPECT_NE(ShownTextUtf8(Main).find("Выход"), std::string::npos) << ShownTextUtf8(Main);

  auto Uninstall = Start("-UNINSTALL");
  HWND Box = WaitForVisibleWindow("#32770", 15000);
  ASSERT_NE(Box, nullptr) << "no message box of the uninstall run";
  wchar_t Title[256] = L"";
  GetWindowTextW(Box, Title, 256);
  EXPECT_EQ(std::wstring(Title), L"\u0418\u043D\u0444\u043E\u0440\u043C\u0430\u0446\u0438\u044F");  // Информация
  EXPECT_NE(ShownTextUtf8(Box).find("Программа удалена."), std::string::npos) << ShownTextUtf8(Box);
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(Ended(Uninstall.hProcess, 10000));
  PostMessageA(Main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Ended(Status.hProcess, 10000));
}
