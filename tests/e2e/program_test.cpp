// The real executable under Wine, seen from another process: what a user
// and the program's other processes see.
#include <gtest/gtest.h>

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

  PROCESS_INFORMATION Start(const std::string& Parameters, const std::string& Program = "") {
    std::string Path = Program.empty() ? Exe : Program;
    std::string CommandLine = "\"" + Path + "\" " + Parameters;
    STARTUPINFOA Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Info{};
    if (!CreateProcessA(Path.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Dir.c_str(), &Startup,
                        &Info)) {
      ADD_FAILURE() << "cannot start " << CommandLine << ": " << GetLastError();
      return Info;
    }
    Processes.push_back(Info);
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
  auto Second = Start("/startup", Copy);
  EXPECT_TRUE(Ended(Second, 10000));
  EXPECT_TRUE(TopLevelWindowsOf(Second.dwProcessId).empty());
  EXPECT_FALSE(Ended(First, 0));
  EXPECT_EQ(CountWindowsOfClass("TfmMailvane"), 1);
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
  EXPECT_TRUE(Ended(Uninstall, 10000));
}

TEST_F(ProgramTest, ReloadMessageAppliesTheNewIntervalToTheRunningInstance) {
  // Every cycle of this instance fails on the update flag, which makes each
  // cycle visible in the error log.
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

  auto P = Start("");
  EXPECT_TRUE(Ended(P, 20000));
  EXPECT_TRUE(TopLevelWindowsOf(P.dwProcessId).empty());
  EXPECT_NE(ReadFileBytes(LogName()).find(" exception class EOSError. Message:\r\nSystem Error.  Code: "),
            std::string::npos)
      << ReadFileBytes(LogName());
}
