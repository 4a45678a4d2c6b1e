// The real executable under Wine, seen from another process: what a user
// and the program's other processes see.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace testsupport;

namespace {

const char kSettingsKey[] = "SOFTWARE\\Ombrix\\Mailvane\\1.1";

struct TWindowInfo {
  HWND Wnd;
  std::string ClassName;
  std::string Title;
  bool Visible;
};

struct TWindowSearch {
  DWORD Pid;
  std::vector<TWindowInfo> Found;
};

BOOL CALLBACK CollectWindow(HWND Wnd, LPARAM Param) {
  auto* Search = reinterpret_cast<TWindowSearch*>(Param);
  DWORD Pid = 0;
  GetWindowThreadProcessId(Wnd, &Pid);
  if (Pid == Search->Pid) {
    char Class[256] = "", Title[256] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    GetWindowTextA(Wnd, Title, sizeof(Title));
    Search->Found.push_back({Wnd, Class, Title, IsWindowVisible(Wnd) != FALSE});
  }
  return TRUE;
}

std::vector<TWindowInfo> TopLevelWindowsOf(DWORD ProcessId) {
  TWindowSearch Search{ProcessId, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&Search));
  return Search.Found;
}

int CountWindowsOfClass(const char* ClassName) {
  int Count = 0;
  for (HWND Wnd = nullptr; (Wnd = FindWindowExA(nullptr, Wnd, ClassName, nullptr)) != nullptr;) ++Count;
  return Count;
}

template <class F>
bool WaitFor(F Condition, DWORD TimeoutMs) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < TimeoutMs; Sleep(50))
    if (Condition()) return true;
  return Condition();
}

BOOL CALLBACK CollectText(HWND Child, LPARAM Param) {
  char Text[1024] = "";
  GetWindowTextA(Child, Text, sizeof(Text));
  *reinterpret_cast<std::string*>(Param) += std::string(Text) + "\n";
  return TRUE;
}

std::string ChildTexts(HWND Wnd) {
  std::string Texts;
  EnumChildWindows(Wnd, CollectText, reinterpret_cast<LPARAM>(&Texts));
  return Texts;
}

// Every window another process creates or shows, seen as it happens
// (window events of that process), so a short-lived process is watched while
// it runs rather than looked at after it ended.
class TWindowWatch {
 public:
  ~TWindowWatch() {
    if (FHook) UnhookWinEvent(FHook);
    if (Current == this) Current = nullptr;
  }
  void Start(DWORD ProcessId) {
    Current = this;
    FHook =
        SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, Event, ProcessId, 0, WINEVENT_OUTOFCONTEXT);
  }
  bool Hooked() const { return FHook != nullptr; }
  // Waits for the process to end while the events come in, then takes the late ones.
  bool WaitForEnd(HANDLE Process, DWORD TimeoutMs) {
    bool Ended = false;
    for (DWORD Start = GetTickCount(); !Ended && GetTickCount() - Start < TimeoutMs;) {
      Ended = MsgWaitForMultipleObjects(1, &Process, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0;
      Pump();
    }
    for (int I = 0; I < 10; ++I) {
      Sleep(20);
      Pump();
    }
    return Ended;
  }
  int Created = 0;
  int Shown = 0;
  // Class names of created windows, where the window still existed when its event came.
  std::vector<std::string> CreatedClasses;

 private:
  static void Pump() {
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&Msg);
  }
  static void CALLBACK Event(HWINEVENTHOOK, DWORD Event, HWND Wnd, LONG Object, LONG, DWORD, DWORD) {
    if (!Current || Object != OBJID_WINDOW) return;
    if (Event == EVENT_OBJECT_CREATE) {
      ++Current->Created;
      char Class[256] = "";
      GetClassNameA(Wnd, Class, sizeof(Class));
      Current->CreatedClasses.push_back(Class);
    } else if (Event == EVENT_OBJECT_SHOW) {
      ++Current->Shown;
    }
  }
  static inline TWindowWatch* Current = nullptr;
  HWINEVENTHOOK FHook = nullptr;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
    Dir = MakeTempDir("mailvane");
    Exe = Dir + "mailvane.exe";
    ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_EXE_PATH).c_str(), Exe.c_str(), FALSE));
  }
  void TearDown() override {
    for (auto& P : Processes) {
      if (WaitForSingleObject(P.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(P.hProcess, 1);
      WaitForSingleObject(P.hProcess, 5000);
      CloseHandle(P.hProcess);
      CloseHandle(P.hThread);
    }
    DeleteFileA(Exe.c_str());
    DeleteFileA(LogName().c_str());
    RemoveDirectoryA(Dir.c_str());
  }

  // With Watch, the process's windows are watched from its first instruction on.
  PROCESS_INFORMATION Start(const std::string& Parameters, const std::string& Program = "",
                            TWindowWatch* Watch = nullptr, bool Suspended = false) {
    std::string Path = Program.empty() ? Exe : Program;
    std::string CommandLine = "\"" + Path + "\" " + Parameters;
    STARTUPINFOA Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Info{};
    DWORD Flags = Watch || Suspended ? CREATE_SUSPENDED : 0;
    if (!CreateProcessA(Path.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, Flags, nullptr, Dir.c_str(),
                        &Startup, &Info)) {
      ADD_FAILURE() << "cannot start " << CommandLine << ": " << GetLastError();
      return Info;
    }
    Processes.push_back(Info);
    if (Watch) {
      Watch->Start(Info.dwProcessId);
      EXPECT_TRUE(Watch->Hooked());
    }
    if (Watch && !Suspended) ResumeThread(Info.hThread);
    return Info;
  }

  bool Ended(const PROCESS_INFORMATION& P, DWORD TimeoutMs) {
    return WaitForSingleObject(P.hProcess, TimeoutMs) == WAIT_OBJECT_0;
  }

  HWND WaitForResident(DWORD TimeoutMs = 20000) {
    HWND Wnd = nullptr;
    WaitFor([&] { return (Wnd = FindWindowA("TfmMailvane", "Mailvane")) != nullptr; }, TimeoutMs);
    return Wnd;
  }

  HWND WaitForVisibleWindow(const PROCESS_INFORMATION& P, const char* ClassName, DWORD TimeoutMs = 20000) {
    HWND Found = nullptr;
    WaitFor(
        [&] {
          for (const auto& W : TopLevelWindowsOf(P.dwProcessId))
            if (W.ClassName == ClassName && W.Visible) Found = W.Wnd;
          return Found != nullptr;
        },
        TimeoutMs);
    return Found;
  }

  std::string LogName() const { return Dir + "mailvane.err"; }

  std::string Dir, Exe;
  std::vector<PROCESS_INFORMATION> Processes;
};

}  // namespace

TEST_F(ProgramTest, ResidentHasNoVisibleWindowAndEndsOnRequest) {
  auto Resident = Start("-STARTUP");
  HWND Wnd = WaitForResident();
  ASSERT_NE(Wnd, nullptr);
  DWORD Owner = 0;
  GetWindowThreadProcessId(Wnd, &Owner);
  EXPECT_EQ(Owner, Resident.dwProcessId);
  Sleep(500);
  for (const auto& W : TopLevelWindowsOf(Resident.dwProcessId))
    EXPECT_FALSE(W.Visible) << W.ClassName << " \"" << W.Title << "\" is visible";

  DWORD_PTR Result = 0;
  EXPECT_TRUE(SendMessageTimeoutA(Wnd, 0x0501, 0, 0, SMTO_ABORTIFHUNG, 5000, &Result));
  EXPECT_FALSE(Ended(Resident, 0));
  EXPECT_TRUE(SendMessageTimeoutA(Wnd, 0x0500, 0, 0, SMTO_ABORTIFHUNG, 5000, &Result));
  ASSERT_TRUE(Ended(Resident, 10000));
  DWORD Code = 99;
  GetExitCodeProcess(Resident.hProcess, &Code);
  EXPECT_EQ(Code, 0u);
  EXPECT_EQ(FindWindowA("TfmMailvane", "Mailvane"), nullptr);
  // A clean run leaves no error log.
  EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ProgramTest, SecondResidentEndsAtOnce) {
  auto First = Start("-STARTUP");
  ASSERT_NE(WaitForResident(), nullptr);
  // A copy under another name is the same program to the user.
  std::string Copy = Dir + "other copy.exe";
  ASSERT_TRUE(CopyFileA(Exe.c_str(), Copy.c_str(), FALSE));
  TWindowWatch Watch;
  auto Second = Start("/startup", Copy, &Watch);
  EXPECT_TRUE(Watch.WaitForEnd(Second.hProcess, 10000));
  // It ran (its application window was made) and never showed a window or made a resident one.
  EXPECT_GE(Watch.Created, 1);
  EXPECT_EQ(Watch.Shown, 0);
  for (const auto& Class : Watch.CreatedClasses) EXPECT_NE(Class, "TfmMailvane");
  EXPECT_FALSE(Ended(First, 0));
  EXPECT_EQ(CountWindowsOfClass("TfmMailvane"), 1);
  DeleteFileA(Copy.c_str());
}

TEST_F(ProgramTest, ResidentStartEndsWhileAnotherHoldsTheResidentMutex) {
  // No resident window exists: only the mutex can stop this start.
  HANDLE Mutex = CreateMutexA(nullptr, FALSE, "Local\\Ombrix.Mailvane.1.1.Resident");
  ASSERT_NE(Mutex, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  TWindowWatch Watch;
  auto P = Start("-STARTUP", "", &Watch);
  EXPECT_TRUE(Watch.WaitForEnd(P.hProcess, 10000));
  EXPECT_EQ(FindWindowA("TfmMailvane", "Mailvane"), nullptr);
  for (const auto& Class : Watch.CreatedClasses) EXPECT_NE(Class, "TfmMailvane");
  CloseHandle(Mutex);
  // Once the holder has gone a resident start stays.
  auto Resident = Start("-STARTUP");
  HWND Wnd = WaitForResident();
  ASSERT_NE(Wnd, nullptr);
  SendMessageA(Wnd, 0x0500, 0, 0);
  EXPECT_TRUE(Ended(Resident, 10000));
}

// The outcome a user sees; under Wine the two starts rarely overlap closely
// enough to slip past the window check, so the test above is the one that
// pins the mutex down.
TEST_F(ProgramTest, TwoResidentStartsAtTheSameMomentLeaveOne) {
  std::string Copy = Dir + "other copy.exe";
  ASSERT_TRUE(CopyFileA(Exe.c_str(), Copy.c_str(), FALSE));
  auto First = Start("-STARTUP", "", nullptr, true);
  auto Second = Start("-STARTUP", Copy, nullptr, true);
  ResumeThread(First.hThread);
  ResumeThread(Second.hThread);
  ASSERT_NE(WaitForResident(), nullptr);
  // One of them ends at once; the other stays with the only resident window.
  ASSERT_TRUE(WaitFor([&] { return Ended(First, 0) || Ended(Second, 0); }, 15000));
  Sleep(1000);
  EXPECT_NE(Ended(First, 0), Ended(Second, 0));
  EXPECT_EQ(CountWindowsOfClass("TfmMailvane"), 1);
  HWND Wnd = FindWindowA("TfmMailvane", "Mailvane");
  ASSERT_NE(Wnd, nullptr);
  SendMessageA(Wnd, 0x0500, 0, 0);
  EXPECT_TRUE(Ended(First, 10000));
  EXPECT_TRUE(Ended(Second, 10000));
  DeleteFileA(Copy.c_str());
}

TEST_F(ProgramTest, SwitchesChooseTheMode) {
  struct TCase {
    const char* Parameters;
    const char* VisibleClass;  // nullptr: resident, no visible window
  };
  const TCase Cases[] = {
      {"", "TfmMain"},          {"STARTUP", "TfmMain"},           {"--STARTUP", "TfmMain"},
      {"-STARTUPX", "TfmMain"}, {"-UNINSTALL -STARTUP", nullptr}, {"extra /Startup", nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Parameters);
    auto P = Start(C.Parameters);
    if (C.VisibleClass) {
      HWND Wnd = WaitForVisibleWindow(P, C.VisibleClass);
      ASSERT_NE(Wnd, nullptr);
      char Title[64] = "";
      GetWindowTextA(Wnd, Title, sizeof(Title));
      EXPECT_STREQ(Title, "Mailvane");
      EXPECT_EQ(FindWindowA("TfmMailvane", "Mailvane"), nullptr);
      PostMessageA(Wnd, WM_CLOSE, 0, 0);
    } else {
      HWND Wnd = WaitForResident();
      ASSERT_NE(Wnd, nullptr);
      SendMessageA(Wnd, 0x0500, 0, 0);
    }
    EXPECT_TRUE(Ended(P, 10000));
  }
}

TEST_F(ProgramTest, UninstallModeEndsTheResidentInstance) {
  auto Resident = Start("-STARTUP");
  ASSERT_NE(WaitForResident(), nullptr);
  auto Uninstall = Start("/uninstall");
  EXPECT_TRUE(Ended(Resident, 10000));
  // The resident instance is gone before the uninstall run reports; its box
  // is all that keeps the run alive.
  HWND Box = WaitForVisibleWindow(Uninstall, "#32770");
  ASSERT_NE(Box, nullptr) << "no message box";
  EXPECT_NE(ChildTexts(Box).find("The program was uninstalled successfully."), std::string::npos) << ChildTexts(Box);
  EXPECT_FALSE(Ended(Uninstall, 0));
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(Ended(Uninstall, 10000));
}

TEST_F(ProgramTest, ReloadMessageAppliesTheNewIntervalToTheRunningInstance) {
  // The first cycle of this instance logs the update flag it cannot read,
  // which makes that cycle visible in the error log.
  SetStringValue(HKEY_CURRENT_USER, kSettingsKey, "CheckingInterval", "3600000");
  SetDwordValue(HKEY_CURRENT_USER, kSettingsKey, "UpdateChecked", 1);
  auto Resident = Start("-STARTUP");
  HWND Wnd = WaitForResident();
  ASSERT_NE(Wnd, nullptr);

  SetStringValue(HKEY_CURRENT_USER, kSettingsKey, "CheckingInterval", "30000");
  SendMessageA(Wnd, 0x0501, 0, 0);
  DWORD Reloaded = GetTickCount();
  ASSERT_TRUE(WaitFor([&] { return !ReadFileBytes(LogName()).empty(); }, 60000)) << "no cycle ran";
  DWORD Elapsed = GetTickCount() - Reloaded;
  EXPECT_GE(Elapsed, 25000u) << "the cycle ran before one new interval had passed";
  EXPECT_NE(ReadFileBytes(LogName()).find(" exception class ERegistryException. Message:\r\n"
                                          "Invalid data type for 'UpdateChecked'\r\n"),
            std::string::npos);
  // The failed cycle does not end the instance.
  EXPECT_FALSE(Ended(Resident, 0));
  SendMessageA(Wnd, 0x0500, 0, 0);
  EXPECT_TRUE(Ended(Resident, 10000));
}

TEST_F(ProgramTest, SettingOfTheWrongTypeAtStartIsShownInTheErrorBox) {
  SetDwordValue(HKEY_CURRENT_USER, kSettingsKey, "CheckingInterval", 60000);
  auto P = Start("");
  HWND Box = WaitForVisibleWindow(P, "#32770");
  ASSERT_NE(Box, nullptr);
  char Title[64] = "";
  GetWindowTextA(Box, Title, sizeof(Title));
  EXPECT_STREQ(Title, "Mailvane");
  EXPECT_NE(ChildTexts(Box).find("Invalid data type for 'CheckingInterval'\n"), std::string::npos) << ChildTexts(Box);
  EXPECT_FALSE(Ended(P, 0));
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(Ended(P, 10000));
  EXPECT_EQ(FindWindowA("TfmMain", "Mailvane"), nullptr);
  EXPECT_EQ(GetFileAttributesA(LogName().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ProgramTest, ExecutableWithoutVersionLogsAndEndsWithoutAWindow) {
  ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_BARE_EXE_PATH).c_str(), Exe.c_str(), FALSE));
  DWORD Dummy;
  ASSERT_EQ(GetFileVersionInfoSizeA(Exe.c_str(), &Dummy), 0u);

  TWindowWatch Watch;
  auto P = Start("", "", &Watch);
  EXPECT_TRUE(Watch.WaitForEnd(P.hProcess, 20000));
  // Its application window was made while it ran; nothing was shown.
  EXPECT_GE(Watch.Created, 1);
  EXPECT_EQ(Watch.Shown, 0);
  for (const auto& Class : Watch.CreatedClasses) EXPECT_NE(Class, "TfmMain");
  EXPECT_NE(ReadFileBytes(LogName()).find(" exception class EOSError. Message:\r\nSystem Error.  Code: "),
            std::string::npos)
      << ReadFileBytes(LogName());
}

// "C:\...\Почта\mailvane.exe" on a Western system: the program still finds
// itself and opens its status window.
TEST_F(ProgramTest, FolderNameOutsideTheAnsiCodePageStillOpensTheStatusWindow) {
  if (GetACP() == 1251 || GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page " << GetACP() << " holds the name";
  wchar_t WideDir[MAX_PATH];
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, Dir.c_str(), -1, WideDir, MAX_PATH), 0);
  const std::wstring Folder = std::wstring(WideDir) + L"\u041F\u043E\u0447\u0442\u0430";
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  const std::wstring Program = Folder + L"\\mailvane.exe";
  ASSERT_TRUE(CopyFileA(Exe.c_str(), std::string(Exe + ".copy").c_str(), FALSE));
  ASSERT_TRUE(MoveFileW((std::wstring(WideDir) + L"mailvane.exe.copy").c_str(), Program.c_str()));

  std::wstring CommandLine = L"\"" + Program + L"\"";
  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  PROCESS_INFORMATION Info{};
  ASSERT_TRUE(CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Folder.c_str(),
                             &Startup, &Info));
  Processes.push_back(Info);
  HWND Main = WaitForVisibleWindow(Info, "TfmMain");
  EXPECT_NE(Main, nullptr) << "no status window";
  if (Main) PostMessageA(Main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Ended(Info, 10000));
  DeleteFileW(Program.c_str());
  RemoveDirectoryW(Folder.c_str());
}

// A value of the wrong type that a figure of the status window needs once
// brought the error box back five seconds after every OK, with no window
// behind it. It is shown once; the window opens and keeps refreshing.
TEST_F(ProgramTest, StatusWindowShowsAFailingFigureOnceAndOpens) {
  const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const struct {
    const char* Case;
    std::function<void()> Break;
    const char* Message;
  } Cases[] = {
      {"language of the wrong type", [&] { SetDwordValue(HKEY_CURRENT_USER, kSettingsKey, "LanguageID", 1033); },
       "Invalid data type for 'LanguageID'\n"},
      {"autostart value of the wrong type",
       [&] {
         HKEY Key;
         ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr),
                   ERROR_SUCCESS);
         const BYTE Bytes[] = {1, 2, 3};
         RegSetValueExA(Key, "mailvane", 0, REG_BINARY, Bytes, sizeof(Bytes));
         RegCloseKey(Key);
       },
       "Invalid data type for 'mailvane'\n"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
    DeleteValue(HKEY_CURRENT_USER, kRunKey, "mailvane");
    Case.Break();
    auto P = Start("");
    HWND Box = WaitForVisibleWindow(P, "#32770");
    ASSERT_NE(Box, nullptr) << "the failure is not shown";
    EXPECT_NE(ChildTexts(Box).find(Case.Message), std::string::npos) << ChildTexts(Box);
    PostMessageA(Box, WM_COMMAND, IDOK, 0);
    HWND Main = WaitForVisibleWindow(P, "TfmMain");
    ASSERT_NE(Main, nullptr) << "no status window after the box";
    // Two refreshes later, still no second box.
    Sleep(11000);
    for (const auto& W : TopLevelWindowsOf(P.dwProcessId))
      EXPECT_FALSE(W.ClassName == "#32770" && W.Visible) << "the box came back";
    EXPECT_TRUE(IsWindowVisible(Main));
    PostMessageA(Main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Ended(P, 10000));
  }
  DeleteValue(HKEY_CURRENT_USER, kRunKey, "mailvane");
}
