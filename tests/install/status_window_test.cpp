// The status window: layout, states, cache figures and Clear.
#include <iterator>

#include "WindowTestSupport.h"
#include "core/DataModuleFixture.h"
#include "install/fMain.h"
#include "install/uInstall.h"

// After <windows.h>, which it needs.
#include <commctrl.h>

using namespace testsupport;
using namespace windowtest;

namespace {

// The status window of the test program, which the data module makes as in
// the program's status mode, with a cache directory of its own.
class StatusWindowTest : public DataModuleTest {
 protected:
  // The autostart value decides whether the window shows a program as installed, so a leftover one
  // is removed first. Installed ends with a path delimiter, and file names are appended to it
  // directly.
  void SetUp() override {
    DataModuleTest::SetUp();
    Name = GetAppName();
    DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
    Installed = MakeTempDir("mail vane ");
    ASSERT_NE(fmMain, nullptr);
  }
  void TearDown() override {
    DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
    for (const std::string& File : Files) {
      // DeleteFileA refuses a read-only file, so the attributes are reset first.
      SetFileAttributesA(File.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(File.c_str());
      // The list holds folders as well as files. Both deletions are tried on each name, and the
      // one that does not fit simply fails.
      RemoveDirectoryA(File.c_str());
    }
    // Comes after the loop, because RemoveDirectoryA removes only an empty folder.
    RemoveDirectoryA(Installed.c_str());
    DataModuleTest::TearDown();
    // Cleared so that the check in SetUp cannot pass on a pointer from the test before.
    fmMain = nullptr;
  }

  // Writes just the autostart value; no executable is copied. That is enough for the window to
  // take the folder in Installed as that of the installed copy.
  void Install() { SetStringValue(HKEY_CURRENT_USER, AutostartKey, Name, QuotedCommand(InstalledExe(), "STARTUP")); }
  std::string InstalledExe() const { return Installed + "mailvane.exe"; }
  // The attributes are set after the writing, since a read-only file could not be written. The
  // name is remembered for TearDown, where a name listed twice does no harm.
  void AddFile(const std::string& FileName, std::size_t Size, DWORD Attributes = FILE_ATTRIBUTE_NORMAL) {
    WriteFileBytes(Installed + FileName, std::string(Size, 'x'));
    SetFileAttributesA((Installed + FileName).c_str(), Attributes);
    Files.push_back(Installed + FileName);
  }
  // Sent, not posted: the call returns when the button's handler has finished, so the checks can
  // follow at once.
  void Click(TWinControl* Button) { SendMessageA(Button->Handle(), BM_CLICK, 0, 0); }

  std::string Name, Installed;
  std::vector<std::string> Files;
};

}  // namespace

TEST_F(StatusWindowTest, LayoutAndBuiltInTexts) {
  HWND Wnd = fmMain->Handle();
  char Class[64] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  EXPECT_STREQ(Class, "TfmMain");
  EXPECT_EQ(WindowText(Wnd), "Mailvane");
  RECT Client;
  GetClientRect(Wnd, &Client);
  EXPECT_EQ(Client.right, 385);
  EXPECT_EQ(Client.bottom, 198);
  EXPECT_EQ(GetWindowLongA(Wnd, GWL_STYLE) & WS_THICKFRAME, 0) << "fixed size";

  ExpectPlacements({
      {fmMain->gbInstall, fmMain, {8, 8, 369, 74}, " &Installation: "},
      {fmMain->laDirectoryTitle, fmMain->gbInstall, {8, 16, 72, 25}, "Directory:"},
      {fmMain->laDirectory, fmMain->gbInstall, {80, 16, 198, 25}, nullptr},
      {fmMain->laInstallStatusTitle, fmMain->gbInstall, {8, 41, 72, 25}, "Status:"},
      {fmMain->laInstallStatus, fmMain->gbInstall, {80, 41, 198, 25}, "Not installed"},
      {fmMain->bnInstall, fmMain->gbInstall, {286, 16, 75, 25}, "Install"},
      {fmMain->gbCache, fmMain, {8, 88, 369, 69}, " &Cache: "},
      {fmMain->gaCache, fmMain->gbCache, {8, 20, 270, 25}, nullptr},
      {fmMain->laMin, fmMain->gbCache, {8, 45, 64, 16}, "0.0 bytes"},
      {fmMain->laPos, fmMain->gbCache, {72, 45, 142, 16}, nullptr},
      {fmMain->laMax, fmMain->gbCache, {214, 45, 64, 16}, nullptr},
      {fmMain->bnClear, fmMain->gbCache, {286, 20, 75, 25}, "C&lear"},
      {fmMain->bnExit, fmMain, {302, 165, 75, 25}, "Exit"},
      {fmMain->bnConfiguration, fmMain, {8, 165, 80, 25}, "Settings ..."},
  });
  EXPECT_TRUE(fmMain->laDirectoryTitle->Font().Style & fsBold);
  EXPECT_FALSE(fmMain->laDirectory->Font().Style & fsBold);
  EXPECT_EQ(fmMain->gbInstall->Font().Color, clActiveCaption);
  EXPECT_EQ(fmMain->laMax->Alignment(), taRightJustify);
  EXPECT_EQ(fmMain->laPos->Alignment(), taCenter);
  EXPECT_TRUE(fmMain->bnExit->Cancel());
  EXPECT_EQ(fmMain->tiChecking->Interval(), 5000u);
  EXPECT_FALSE(fmMain->tiChecking->Enabled());
  fmMain->Show();
  EXPECT_TRUE(fmMain->tiChecking->Enabled());
}

TEST_F(StatusWindowTest, GroupCaptionsInTheActiveCaptionColour) {
  fmMain->Show();
  const COLORREF Caption = GetSysColor(COLOR_ACTIVECAPTION);
  // If both colours were the same, ordinary text would count as a caption in the right colour.
  ASSERT_NE(Caption, GetSysColor(COLOR_WINDOWTEXT));
  for (TWinControl* Group : {fmMain->gbInstall, fmMain->gbCache}) {
    SCOPED_TRACE(Group->Caption());
    // The top rows hold the caption; the frame there is grey.
    EXPECT_GT(PixelsOfColour(Group->Handle(), 14, Caption), 20);
  }
}

TEST_F(StatusWindowTest, FourInstallStatesAgainstARealResidentInstance) {
  struct TCase {
    bool Installed;
    bool Running;
    const char* Status;
    const char* Button;
    intptr_t Tag;
  };
  // The button and its tag depend on Installed alone. Running changes only the status text.
  const TCase Cases[] = {
      {true, true, "Installed and running", "Uninstall", 1},
      {true, false, "Installed", "Uninstall", 1},
      {false, true, "Running but not installed", "Install", 0},
      {false, false, "Not installed", "Install", 0},
  };
  const std::string Own = ExcludeTrailingPathDelimiter(ExtractFilePath(ParamStr(0)));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Status);
    if (C.Installed)
      Install();
    else
      DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
    // Lives for one round, so that a round without a resident does not find the one from the round
    // before.
    std::unique_ptr<TResident> Resident;
    if (C.Running) {
      Resident = std::make_unique<TResident>(HostPath(MAILVANE_EXE_PATH));
      ASSERT_TRUE(Resident->Running());
    }
    // Called directly, so the test need not show the window and wait for its timer.
    fmMain->UpdateInstallState();
    EXPECT_EQ(fmMain->laInstallStatus->Caption(), C.Status);
    EXPECT_EQ(fmMain->bnInstall->Caption(), C.Button);
    EXPECT_EQ(fmMain->bnInstall->Tag(), C.Tag);
    EXPECT_TRUE(IsWindowEnabled(fmMain->bnInstall->Handle()));
    // The directory is the installed copy's, else this program's.
    EXPECT_EQ(fmMain->laDirectory->Caption(), C.Installed ? ExcludeTrailingPathDelimiter(Installed) : Own);
  }
}

TEST_F(StatusWindowTest, CacheSizeInUnitsWithTheUsersDecimalSeparator) {
  const std::pair<int64_t, const char*> Cases[] = {
      {0, "0.0 bytes"},       {1023, "1023.0 bytes"}, {1024, "1.0 KB"},       {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},    {1610612736, "1.5 GB"}, {5LL << 40, "5120.0 GB"},
  };
  for (const auto& [Value, Text] : Cases) EXPECT_EQ(fmMain->FormatCacheSize(Value), Text) << Value;

  WriteFileBytes(LanguageFile, "[0409]\r\n116=bytes\r\n117=KB\r\n");
  SetSetting("LanguageID", "1033");
  const char Saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(fmMain->FormatCacheSize(1536), "1,5 KB");
  EXPECT_EQ(fmMain->FormatCacheSize(12), "12,0 bytes");
  FormatSettings.DecimalSeparator = Saved;
}

TEST(CachePercent, ShareOfTheDriveRoundedHalfToEven) {
  struct TCase {
    // Total is the size of the caches, not that of the drive. The share is taken of Total plus
    // Free.
    int64_t Total, Free;
    int Percent;
  };
  // Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 200 is 1.5 and gives 2, 5
  // of 200 is 2.5 and also gives 2. A negative Free or an empty sum gives 0 instead of a division
  // by zero. The last case needs more than 32 bits.
  const TCase Cases[] = {
      {0, 0, 0},
      {0, -1, 0},
      {5, -1, 0},
      {0, 100, 0},
      {100, 0, 100},
      {1, 1, 50},
      {1, 7, 12},
      {1, 199, 0},
      {3, 197, 2},
      {5, 195, 2},
      {7, 193, 4},
      {1, 3, 25},
      {3LL << 40, 1LL << 40, 75},
  };
  for (const auto& C : Cases) EXPECT_EQ(CachePercent(C.Total, C.Free), C.Percent) << C.Total << " of " << C.Free;
}

TEST_F(StatusWindowTest, CacheFiguresCountEveryCacheFileOfTheInstalledCopy) {
  Install();
  AddFile("pop.example.com.joe.mil", 1000);
  AddFile("hidden.mil", 500, FILE_ATTRIBUTE_HIDDEN);
  AddFile("system.MIL", 36, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  AddFile("notes.txt", 5000);
  ASSERT_TRUE(CreateDirectoryA((Installed + "folder.mil").c_str(), nullptr));
  Files.push_back(Installed + "folder.mil");
  // This program's own directory holds caches of its own that do not count.
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laMin->Caption(), "0.0 bytes");
  EXPECT_EQ(fmMain->laPos->Caption(), "1.5 KB");
  EXPECT_TRUE(IsWindowEnabled(fmMain->bnClear->Handle()));
  ULARGE_INTEGER Free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(Installed.substr(0, 3).c_str(), &Free, nullptr, nullptr));
  EXPECT_EQ(fmMain->laMax->Caption(), fmMain->FormatCacheSize(static_cast<int64_t>(Free.QuadPart) + 1536));
  EXPECT_EQ(fmMain->gaCache->Progress(), CachePercent(1536, static_cast<int64_t>(Free.QuadPart)));
  EXPECT_EQ(WindowText(fmMain->gaCache->Handle()), std::to_string(fmMain->gaCache->Progress()) + "%");
}

TEST_F(StatusWindowTest, ImapCacheFilesCountAndAreClearedWithThePop3Ones) {
  Install();
  AddFile("pop.example.com.joe.mil", 1024);
  AddFile("imap#imap.example.com.joe.mil", 2048);
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laPos->Caption(), "3.0 KB");
  Click(fmMain->bnClear);
  EXPECT_FALSE(FileExists(Installed + "pop.example.com.joe.mil"));
  EXPECT_FALSE(FileExists(Installed + "imap#imap.example.com.joe.mil"));
  EXPECT_EQ(fmMain->laPos->Caption(), "0.0 bytes");
}

TEST_F(StatusWindowTest, NotInstalledShowsTheCachesBesideThisProgram) {
  const std::string Own = ExtractFilePath(ParamStr(0)) + "status.window.test.mil";
  WriteFileBytes(Own, std::string(3072, 'x'));
  fmMain->UpdateCacheState();
  DeleteFileIfExists(Own);
  EXPECT_EQ(fmMain->laPos->Caption(), "3.0 KB");
  EXPECT_TRUE(IsWindowEnabled(fmMain->bnClear->Handle()));
}

// An autostart command without a folder starts the copy beside this one:
// the figures and Clear never look at the drive's root.
TEST_F(StatusWindowTest, AutostartWithoutAFolderMeansThisProgramsFolder) {
  char Current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, Current), 0u);
  // The root that a folder-less name led to is that of the current drive.
  ASSERT_TRUE(SetCurrentDirectoryA(Installed.c_str()));
  const std::string Other = Installed.substr(0, 3) + "zz-other-program.mil";
  const std::string Own = ExtractFilePath(ParamStr(0)) + "status.window.test.mil";
  for (const std::string& Command : {GetAppName() + ".exe -STARTUP", "\"" + GetAppName() + ".exe\" -STARTUP"}) {
    SCOPED_TRACE(Command);
    SetStringValue(HKEY_CURRENT_USER, AutostartKey, Name, Command);
    WriteFileBytes(Other, std::string(5000, 'o'));
    WriteFileBytes(Own, std::string(2048, 'x'));
    fmMain->UpdateCacheState();
    EXPECT_EQ(fmMain->laPos->Caption(), "2.0 KB");
    Click(fmMain->bnClear);
    EXPECT_FALSE(FileExists(Own));
    EXPECT_TRUE(FileExists(Other)) << "another program's file was deleted";
    DeleteFileIfExists(Other);
  }
  DeleteFileIfExists(Own);
  SetCurrentDirectoryA(Current);
}

// An installed copy in a folder closed to writing keeps its caches in the
// user's application data: the figures and Clear cover that folder.
TEST_F(StatusWindowTest, InstalledCopyInAFolderClosedToWritingShowsItsCachesInTheUsersData) {
  SetStringValue(HKEY_CURRENT_USER, AutostartKey, Name, "\"Z:\\proc\\mailvane.exe\" -STARTUP");
  const std::string Data = GetDataDirectory("Z:\\proc\\mailvane.exe");
  ASSERT_NE(Data, "Z:\\proc\\");
  const std::string Cache = Data + "pop.example.com.joe.mil";
  WriteFileBytes(Cache, std::string(4096, 'x'));
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laPos->Caption(), "4.0 KB");
  Click(fmMain->bnClear);
  EXPECT_FALSE(FileExists(Cache));
  EXPECT_EQ(fmMain->laPos->Caption(), "0.0 bytes");
  DeleteFileIfExists(Cache);
}

TEST_F(StatusWindowTest, DriveThatCannotBeAskedShowsTheCacheTotalAndZeroPercent) {
  SetStringValue(HKEY_CURRENT_USER, AutostartKey, Name, "\"Q:\\nowhere\\mailvane.exe\" -STARTUP");
  ASSERT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laPos->Caption(), "0.0 bytes");
  EXPECT_EQ(fmMain->laMax->Caption(), "0.0 bytes");
  EXPECT_EQ(fmMain->gaCache->Progress(), 0);
  EXPECT_FALSE(IsWindowEnabled(fmMain->bnClear->Handle()));
}

TEST_F(StatusWindowTest, NoCachesLeaveClearDisabled) {
  Install();
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laPos->Caption(), "0.0 bytes");
  EXPECT_FALSE(IsWindowEnabled(fmMain->bnClear->Handle()));
}

TEST_F(StatusWindowTest, ClearStopsAtAFileThatCannotBeDeletedAndLogsIt) {
  Install();
  for (const char* File : {"a.mil", "b.mil", "c.mil", "d.mil"}) AddFile(File, 1024);
  // Which files come before the held one is the file search's order.
  std::vector<std::string> Order;
  WIN32_FIND_DATAA Data;
  HANDLE Search = FindFirstFileA((Installed + "*.mil").c_str(), &Data);
  ASSERT_NE(Search, INVALID_HANDLE_VALUE);
  do Order.push_back(Data.cFileName);
  while (FindNextFileA(Search, &Data));
  FindClose(Search);
  ASSERT_EQ(Order.size(), 4u);
  const std::string HeldName = Order[2];

  HANDLE Held =
      CreateFileA((Installed + HeldName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laPos->Caption(), "4.0 KB");
  Click(fmMain->bnClear);
  CloseHandle(Held);

  for (std::size_t I = 0; I < Order.size(); ++I) EXPECT_EQ(FileExists(Installed + Order[I]), I >= 2) << Order[I];
  EXPECT_EQ(fmMain->laPos->Caption(), "2.0 KB");
  EXPECT_TRUE(IsWindowEnabled(fmMain->bnClear->Handle()));
  EXPECT_FALSE(fmMain->Busy());
  EXPECT_NE(ReadFileBytes(LogName).find(" exception class EOSError. Message:\r\nSystem Error.  Code: 32."),
            std::string::npos)
      << ReadFileBytes(LogName);

  Click(fmMain->bnClear);
  for (const std::string& File : Order) EXPECT_FALSE(FileExists(Installed + File)) << File;
  EXPECT_EQ(fmMain->laPos->Caption(), "0.0 bytes");
  EXPECT_FALSE(IsWindowEnabled(fmMain->bnClear->Handle()));
}

TEST_F(StatusWindowTest, ClearTakesWhatStoppedCacheWritesLeft) {
  Install();
  AddFile("milA1B2.tmp", 2048);
  AddFile("notes.tmp", 5000);
  fmMain->UpdateCacheState();
  EXPECT_EQ(fmMain->laPos->Caption(), "2.0 KB");
  EXPECT_TRUE(IsWindowEnabled(fmMain->bnClear->Handle()));
  Click(fmMain->bnClear);
  EXPECT_FALSE(FileExists(Installed + "milA1B2.tmp"));
  EXPECT_TRUE(FileExists(Installed + "notes.tmp"));
  EXPECT_EQ(fmMain->laPos->Caption(), "0.0 bytes");
  EXPECT_FALSE(IsWindowEnabled(fmMain->bnClear->Handle()));
}

TEST_F(StatusWindowTest, FocusMovesOnFromAButtonThatAnOperationDisables) {
  struct TCase {
    const char* Name;
    TButton* Pressed;
    TButton* Next;  // then Tab goes on from there
    TButton* AfterTab;
  };
  const TCase Cases[] = {
      // Clear stays disabled without caches: the focus goes past it to Settings.
      {"Clear", fmMain->bnClear, fmMain->bnConfiguration, fmMain->bnExit},
      {"Uninstall", fmMain->bnInstall, fmMain->bnClear, fmMain->bnConfiguration},
  };
  fmMain->Show();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Install();
    AddFile("a.mil", 10);
    fmMain->UpdateInstallState();
    fmMain->UpdateCacheState();
    C.Pressed->SetFocus();
    ASSERT_TRUE(C.Pressed->Focused());
    Click(C.Pressed);
    EXPECT_EQ(GetFocus(), C.Next->Handle()) << WindowText(GetFocus());
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    App->ProcessMessages();
    EXPECT_EQ(GetFocus(), C.AfterTab->Handle()) << WindowText(GetFocus());
  }
}

namespace {

// The tooltip text that the form holds for Control, in UTF-8.
std::string ToolTipOf(TForm* Form, TWinControl* Control) {
  wchar_t Tip[512] = L"";
  TOOLINFOW Info{};
  Info.cbSize = sizeof(Info);
  Info.hwnd = Form->Handle();
  Info.uId = reinterpret_cast<UINT_PTR>(Control->Handle());
  Info.lpszText = Tip;
  SendMessageW(Form->ToolTip(), TTM_GETTEXTW, std::size(Tip), reinterpret_cast<LPARAM>(&Info));
  return Utf8FromWide(Tip);
}

// The rightmost column of the control's client area that it paints (through
// WM_PRINTCLIENT, on a white ground) in a dark colour; -1 when none.
int LastInkColumn(HWND Wnd) {
  int Last = -1;
  ForEachPrintedPixel(Wnd, [&](int X, int, COLORREF P) {
    if (GetRValue(P) + GetGValue(P) + GetBValue(P) < 384) Last = X;
  });
  return Last;
}

// "Почта メール ä": no ANSI code page holds all three scripts.
const wchar_t kMixedFolder[] = L"\u041F\u043E\u0447\u0442\u0430 \u30E1\u30FC\u30EB \u00E4";

void SetAutostartW(const std::string& Name, const std::wstring& Command) {
  HKEY Key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, AutostartKey + 1, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(Key, WideFromUtf8(Name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Command.c_str()),
                 static_cast<DWORD>((Command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(Key);
}

}  // namespace

// A copy installed in a folder outside the ANSI code page: the window shows
// the folder in its own letters, not in its short form, and counts its caches.
TEST_F(StatusWindowTest, InstalledFolderInAnotherScriptShowsInItsOwnLetters) {
  const std::wstring Folder = WideFromUtf8(Installed) + kMixedFolder;
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  const std::wstring Cache = Folder + L"\\pop.example.com.joe.mil";
  HANDLE File = CreateFileW(Cache.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  DWORD Written = 0;
  WriteFile(File, std::string(2048, 'x').data(), 2048, &Written, nullptr);
  CloseHandle(File);
  SetAutostartW(Name, L"\"" + Folder + L"\\mailvane.exe\" -STARTUP");

  fmMain->UpdateInstallState();
  fmMain->UpdateCacheState();
  EXPECT_EQ(WindowTextUtf8(fmMain->laDirectory->Handle()), Utf8FromWide(Folder));
  EXPECT_EQ(fmMain->laInstallStatus->Caption(), "Installed");
  EXPECT_EQ(fmMain->laPos->Caption(), "2.0 KB");
  Click(fmMain->bnClear);
  EXPECT_EQ(GetFileAttributesW(Cache.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(Cache.c_str());
  RemoveDirectoryW(Folder.c_str());
}

// A path longer than the label keeps its drive and its last folder in view,
// with "..." for the middle, inside the label; the whole path is the label's
// text and its tooltip.
TEST_F(StatusWindowTest, LongDirectoryLosesItsMiddleAndIsItsTooltip) {
  const std::string Folder = "C:\\Users\\WWWWWWWWWWWW\\WWWWWWWWWWWWWW\\WWWWWWWWWWWWWWWW\\Mailvane";
  SetStringValue(HKEY_CURRENT_USER, AutostartKey, Name, QuotedCommand(Folder + "\\mailvane.exe", "STARTUP"));
  fmMain->Show();
  fmMain->UpdateInstallState();
  HWND Label = fmMain->laDirectory->Handle();
  EXPECT_EQ(WindowText(Label), Folder);
  EXPECT_EQ(ToolTipOf(fmMain, fmMain->laDirectory), Folder);
  // A text cut at the edge would be inked up to the last columns.
  const int Last = LastInkColumn(Label);
  EXPECT_GT(Last, 0) << "nothing drawn";
  EXPECT_LT(Last, fmMain->laDirectory->Width() - 2);
  // A short one is shown whole, and its tooltip follows.
  DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
  fmMain->UpdateInstallState();
  const std::string Own = ExcludeTrailingPathDelimiter(ExtractFilePath(ParamStr(0)));
  EXPECT_EQ(WindowText(Label), Own);
  EXPECT_EQ(ToolTipOf(fmMain, fmMain->laDirectory), Own);
}

// Tab follows the layout, top to bottom and left to right, round to the first.
TEST_F(StatusWindowTest, TabFollowsTheLayout) {
  Install();
  AddFile("a.mil", 10);
  fmMain->Show();
  fmMain->UpdateInstallState();
  fmMain->UpdateCacheState();
  const TButton* Order[] = {fmMain->bnInstall, fmMain->bnClear, fmMain->bnConfiguration, fmMain->bnExit,
                            fmMain->bnInstall};
  fmMain->bnInstall->SetFocus();
  for (const TButton* Expected : Order) {
    EXPECT_EQ(GetFocus(), Expected->Handle())
        << "expected " << WindowText(Expected->Handle()) << ", found " << WindowText(GetFocus());
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    App->ProcessMessages();
  }
}

namespace {

// A stand-in resident window in this process: it sees the status window
// while the uninstall waits for it to close.
struct TBusyProbe {
  bool BusyDuringUninstall = false;
  bool ClosedByTitleBar = false;
  TBox ExitBox;
};
// The window procedure is a plain function and reaches the test's record through this pointer.
// While it is null, the messages get default handling.
TBusyProbe* Probe = nullptr;

// Runs nested inside the click on Uninstall, on the same thread: the uninstall sends its request,
// and this procedure tries both ways to close the status window before it returns.
LRESULT CALLBACK ProbeWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == 0x0500 && Probe) {
    Probe->BusyDuringUninstall = fmMain->Busy();
    SendMessageA(fmMain->Handle(), WM_CLOSE, 0, 0);
    // Either sign would mean that the close went through: the window hidden or the application
    // ended.
    Probe->ClosedByTitleBar = !IsWindowVisible(fmMain->Handle()) || Application->Terminated();
    // Created after WM_CLOSE and just before the click on Exit, so the box it records is the one
    // from the button.
    TBoxWatcher Watcher;
    SendMessageA(fmMain->bnExit->Handle(), BM_CLICK, 0, 0);
    Probe->ExitBox = Watcher.Wait();
    // The uninstall is waiting for this window to go, so it is destroyed only when the probing is
    // done.
    DestroyWindow(Wnd);
    return 0;
  }
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

}  // namespace

TEST_F(StatusWindowTest, WindowCannotBeClosedWhileAnOperationRuns) {
  WNDCLASSA Class{};
  Class.lpfnWndProc = ProbeWndProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = "TfmMailvane";
  ASSERT_TRUE(RegisterClassA(&Class));
  HWND Resident = CreateWindowA("TfmMailvane", "Mailvane", 0, 0, 0, 10, 10, nullptr, nullptr, Class.hInstance, nullptr);
  ASSERT_NE(Resident, nullptr);
  TBusyProbe Seen;
  Probe = &Seen;
  Install();
  fmMain->Show();
  fmMain->UpdateInstallState();
  ASSERT_EQ(fmMain->laInstallStatus->Caption(), "Installed and running");

  Click(fmMain->bnInstall);
  Probe = nullptr;
  UnregisterClassA("TfmMailvane", Class.hInstance);
  EXPECT_TRUE(Seen.BusyDuringUninstall);
  EXPECT_FALSE(Seen.ClosedByTitleBar);
  EXPECT_EQ(Seen.ExitBox.Caption, "Warning");
  EXPECT_EQ(Seen.ExitBox.Text, "Do not close the program until this operation has finished.");
  // Done: uninstalled, the window open, and closing works again.
  EXPECT_FALSE(fmMain->Busy());
  EXPECT_EQ(fmMain->laInstallStatus->Caption(), "Not installed");
  EXPECT_EQ(fmMain->bnInstall->Caption(), "Install");
  EXPECT_FALSE(App->Terminated());
  Click(fmMain->bnExit);
  EXPECT_TRUE(App->Terminated());
  // The ended application's quit message would end the next test's as well.
  MSG Quit;
  while (PeekMessageA(&Quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST_F(StatusWindowTest, RefreshFollowsTheRegistryAndShowsItsErrorsInABox) {
  fmMain->Show();
  // Shortens the interval from 5000 ms, so the test need not wait that long for each refresh.
  fmMain->tiChecking->SetInterval(100);
  Install();
  // Timer messages arrive only while messages are pumped, so a plain wait would never see the
  // change.
  EXPECT_TRUE(PumpUntil([] { return fmMain->laInstallStatus->Caption() == "Installed"; }, 5000));

  // An autostart value of another type cannot be read: the box says so, the log does not.
  SetDwordValue(HKEY_CURRENT_USER, AutostartKey, Name, 1);
  TBoxWatcher Watcher;
  PumpUntil([&] { return Watcher.Seen(); }, 5000);
  TBox Box = Watcher.Wait();
  EXPECT_EQ(Box.Caption, "Mailvane");
  EXPECT_EQ(Box.Text, "Invalid data type for '" + Name + "'");
  EXPECT_EQ(GetFileAttributesA(LogName.c_str()), INVALID_FILE_ATTRIBUTES);

  // After the box the refresh goes on.
  DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
  EXPECT_TRUE(PumpUntil([] { return fmMain->laInstallStatus->Caption() == "Not installed"; }, 5000));
  // An error in one refresh must not leave the timer switched off.
  EXPECT_TRUE(fmMain->tiChecking->Enabled());
}

TEST_F(StatusWindowTest, LocalizeKeepsCaptionsTheLanguageLacks) {
  // Only the numbers 100, 103 and 107 are given. Text 100 is in quotes to keep the blanks at its
  // ends.
  WriteFileBytes(
      LanguageFile,
      "[0419]\r\n100=\" &\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0: \"\r\n103=\xD3\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xFC\r\n"
      "107=\xCD\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0\r\n");
  // 1049 is 0x0419 in decimal, the section that the file holds.
  SetSetting("LanguageID", "1049");
  fmMain->Localize();
  // The file's texts are in code page 1251; the windows show them in their own letters.
  EXPECT_EQ(WindowTextUtf8(fmMain->gbInstall->Handle()), " &Установка: ");
  EXPECT_EQ(WindowTextUtf8(fmMain->bnInstall->Handle()), "Установить");
  EXPECT_EQ(WindowTextUtf8(fmMain->laInstallStatus->Handle()), "Не установлена");
  // The file has no text for this button, so the built-in caption stays.
  EXPECT_EQ(fmMain->bnExit->Caption(), "Exit");
  EXPECT_EQ(fmMain->Caption(), "Mailvane");
}

// Not a check: holds the status window open with the shipped language file
// for a screenshot (tests/install/screenshots.sh runs it). The language is
// MAILVANE_SHOT_LANGUAGE (a locale id in decimal), the time
// MAILVANE_SHOT_HOLD_MS.
TEST_F(StatusWindowTest, DISABLED_HoldOpenForScreenshot) {
  char Value[32] = "";
  GetEnvironmentVariableA("MAILVANE_SHOT_LANGUAGE", Value, sizeof(Value));
  SetSetting("LanguageID", Value[0] ? Value : "1033");
  ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_LNG_PATH).c_str(), LanguageFile.c_str(), FALSE));
  // MAILVANE_SHOT_FOLDER names another installed folder, in any script.
  wchar_t Folder[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"MAILVANE_SHOT_FOLDER", Folder, MAX_PATH);
  if (Folder[0]) {
    for (wchar_t* Slash = wcschr(Folder + 3, L'\\'); Slash; Slash = wcschr(Slash + 1, L'\\')) {
      *Slash = L'\0';
      CreateDirectoryW(Folder, nullptr);
      *Slash = L'\\';
    }
    CreateDirectoryW(Folder, nullptr);
    Installed = AnsiFileName(Folder) + "\\";
    SetAutostartW(Name, L"\"" + std::wstring(Folder) + L"\\mailvane.exe\" -STARTUP");
  } else {
    Installed = "C:\\Program Files\\Mailvane\\";
    CreateDirectoryA(Installed.c_str(), nullptr);
    Install();
  }
  AddFile("pop.example.com.joe.mil", 23000);
  AddFile("mail.example.org.ann.mil", 1700);
  TResident Resident(HostPath(MAILVANE_EXE_PATH));
  fmMain->Localize();
  fmMain->Show();
  // With a folder of its own the pointer rests on it, for its tooltip.
  if (Folder[0]) {
    PumpUntil([] { return false; }, 500);
    RECT R;
    GetWindowRect(fmMain->laDirectory->Handle(), &R);
    SetCursorPos((R.left + R.right) / 2, (R.top + R.bottom) / 2);
  }
  Value[0] = '\0';
  GetEnvironmentVariableA("MAILVANE_SHOT_HOLD_MS", Value, sizeof(Value));
  PumpUntil([] { return false; }, static_cast<DWORD>(StrToIntDef(Value, 3000)));
}
