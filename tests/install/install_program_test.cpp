// Installing and uninstalling with the real executable, as a user does: from
// the status window and through the entry's uninstall command.
#include <map>
#include <vector>

#include "WindowTestSupport.h"
// After the Windows headers, which it needs.
#include <winternl.h>

using namespace testsupport;
using namespace windowtest;

namespace {

const char kAutostartKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kEntryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\mailvane";
const char kWineVersionKey[] = "Software\\Wine\\AppDefaults\\mailvane.exe";

std::string Autostart() {
  DWORD Type;
  std::string Data;
  return GetRawValue(HKEY_CURRENT_USER, kAutostartKey, "mailvane", Type, Data) ? Data.substr(0, Data.size() - 1) : "";
}

bool EntryExists() { return KeyExists(HKEY_LOCAL_MACHINE, kEntryKey); }

class InstallProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = MakeTempDir("mail vane ");
    Exe = Dir + "mailvane.exe";
    ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_EXE_PATH).c_str(), Exe.c_str(), FALSE));
    DeleteValue(HKEY_CURRENT_USER, kAutostartKey, "mailvane");
    DeleteKeyTree(HKEY_LOCAL_MACHINE, std::string("\\") + kEntryKey);
  }
  void TearDown() override {
    // A resident instance that Install started must be gone before the next
    // test starts one, or that one would end at once beside it.
    if (HWND Resident = FindResident()) {
      DWORD Pid = 0;
      GetWindowThreadProcessId(Resident, &Pid);
      HANDLE Process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
      SendMessageTimeoutA(Resident, 0x0500, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
      if (Process) {
        WaitForSingleObject(Process, 10000);
        CloseHandle(Process);
      }
    }
    DeleteKeyTree(HKEY_CURRENT_USER, std::string("\\") + kWineVersionKey);
    DeleteValue(HKEY_CURRENT_USER, kAutostartKey, "mailvane");
    DeleteKeyTree(HKEY_LOCAL_MACHINE, std::string("\\") + kEntryKey);
    for (const char* File : {"mailvane.exe", "mailvane.err", "readme.txt"}) DeleteFileA((Dir + File).c_str());
    RemoveDirectoryA(Dir.c_str());
  }

  // The status window of Program, once it shows.
  HWND StatusWindow(const TProgram& Program) {
    HWND Found = nullptr;
    WaitFor(
        [&] {
          Found = FindWindowA("TfmMain", "Mailvane");
          DWORD Pid = 0;
          if (Found) GetWindowThreadProcessId(Found, &Pid);
          return Found && Pid == Program.Id() && IsWindowVisible(Found);
        },
        20000);
    return Found;
  }

  std::string Dir, Exe;
};

}  // namespace

TEST_F(InstallProgramTest, InstallAndUninstallFromTheStatusWindow) {
  WriteFileBytes(Dir + "readme.txt", "read me");
  TProgram Status(Exe, "");
  HWND Wnd = StatusWindow(Status);
  ASSERT_NE(Wnd, nullptr);
  EXPECT_NE(FindChildByText(Wnd, "Not installed"), nullptr);
  EXPECT_NE(FindChildByText(Wnd, ExcludeTrailingPathDelimiter(Dir)), nullptr);
  HWND Button = FindChildByText(Wnd, "Install");
  ASSERT_NE(Button, nullptr);

  PostMessageA(Button, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([] { return FindResident() != nullptr; }, 20000)) << "no resident instance started";
  EXPECT_EQ(Autostart(), "\"" + Exe + "\" -STARTUP");
  ASSERT_TRUE(WaitFor([] { return EntryExists(); }, 5000));
  WaitFor([&] { return FindChildByText(Wnd, "Installed and running") != nullptr; }, 10000);
  EXPECT_NE(FindChildByText(Wnd, "Installed and running"), nullptr);
  EXPECT_EQ(FindChildByText(Wnd, "Install"), nullptr);
  Button = FindChildByText(Wnd, "Uninstall");
  ASSERT_NE(Button, nullptr);
  // The system here is of the NT family: the whole entry, the path quoted where it is a command.
  auto Values = StringValues(HKEY_LOCAL_MACHINE, kEntryKey);
  EXPECT_EQ(Values["DisplayName"], "Mailvane");
  EXPECT_EQ(Values["UninstallString"], "\"" + Exe + "\" -UNINSTALL");
  EXPECT_EQ(Values["ModifyPath"], "\"" + Exe + "\"");
  EXPECT_EQ(Values["DisplayIcon"], Exe + ",2");
  EXPECT_EQ(Values["Readme"], Dir + "readme.txt");
  EXPECT_EQ(Values["DisplayVersion"], "1.1.0.1");
  EXPECT_EQ(Values.size(), 10u);

  PostMessageA(Button, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([] { return FindResident() == nullptr; }, 10000)) << "the resident instance runs on";
  EXPECT_TRUE(WaitFor([] { return Autostart().empty() && !EntryExists(); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return FindChildByText(Wnd, "Not installed") != nullptr; }, 5000));
  EXPECT_NE(FindChildByText(Wnd, "Install"), nullptr);

  PostMessageA(Wnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Status.Ended(10000));
  EXPECT_EQ(GetFileAttributesA((Dir + "mailvane.err").c_str()), INVALID_FILE_ATTRIBUTES)
      << ReadFileBytes(Dir + "mailvane.err");
}

namespace {

// A registry string in UTF-8, read in Unicode; "<missing>" without it.
std::string UnicodeValue(HKEY Root, const char* Path, const wchar_t* Name) {
  HKEY Key;
  if (RegOpenKeyExA(Root, Path, 0, KEY_READ, &Key) != ERROR_SUCCESS) return "<missing>";
  std::wstring Text(1024, L'\0');
  DWORD Type = 0, Size = static_cast<DWORD>(Text.size() * sizeof(wchar_t));
  LONG Result = RegQueryValueExW(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Text.data()), &Size);
  RegCloseKey(Key);
  if (Result != ERROR_SUCCESS || Type != REG_SZ) return "<missing>";
  Text.resize(Size / sizeof(wchar_t));
  return Utf8FromWide(Text.substr(0, Text.find(L'\0')));
}

// The resident instance's executable and the command line it was started
// with, as its process holds them; empty when they cannot be read.
struct TStarted {
  std::string Image, CommandLine;
};

TStarted ResidentStart() {
  TStarted Started;
  DWORD Pid = 0;
  if (HWND Resident = FindResident()) GetWindowThreadProcessId(Resident, &Pid);
  HANDLE Process = Pid ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, Pid) : nullptr;
  if (!Process) return Started;
  using TQuery = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto Query = reinterpret_cast<TQuery>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  // The process's own copy of the parameters it was started with.
  PROCESS_BASIC_INFORMATION Basic{};
  PEB Peb{};
  RTL_USER_PROCESS_PARAMETERS Parameters{};
  auto Read = [&](const void* At, void* Into, std::size_t Size) {
    SIZE_T Done = 0;
    return ReadProcessMemory(Process, At, Into, Size, &Done) && Done == Size;
  };
  auto Text = [&](const UNICODE_STRING& String) {
    std::wstring Chars(String.Length / sizeof(wchar_t), L'\0');
    return Read(String.Buffer, Chars.data(), String.Length) ? Utf8FromWide(Chars) : std::string();
  };
  if (Query && Query(Process, 0, &Basic, sizeof Basic, nullptr) == 0 && Read(Basic.PebBaseAddress, &Peb, sizeof Peb) &&
      Read(Peb.ProcessParameters, &Parameters, sizeof Parameters)) {
    Started.Image = Text(Parameters.ImagePathName);
    Started.CommandLine = Text(Parameters.CommandLine);
  }
  CloseHandle(Process);
  return Started;
}

}  // namespace

// A copy in a folder whose name no ANSI code page holds (Cyrillic, Japanese
// and a Western letter) is installed under its long name: its autostart value
// and its entry name the folder in its own letters, never its short form, and
// the status window shows it so.
TEST_F(InstallProgramTest, FolderInEveryScriptIsWrittenAndShownInItsOwnLetters) {
  const std::wstring Folder = WideFromUtf8(Dir) + L"\u041F\u043E\u0447\u0442\u0430 \u30E1\u30FC\u30EB \u00E4";
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  const std::wstring Program = Folder + L"\\mailvane.exe";
  ASSERT_TRUE(CopyFileW(WideFromUtf8(Exe).c_str(), Program.c_str(), FALSE));
  const std::string Long = Utf8FromWide(Program);
  const std::string LongDir = Utf8FromWide(Folder);
  {
    TProgram Status(Program, L"");
    HWND Wnd = StatusWindow(Status);
    ASSERT_NE(Wnd, nullptr);
    EXPECT_NE(FindChildByUtf8Text(Wnd, LongDir), nullptr) << "the folder is not shown in its own letters";
    HWND Button = FindChildByText(Wnd, "Install");
    ASSERT_NE(Button, nullptr);
    PostMessageA(Button, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return FindChildByText(Wnd, "Uninstall") != nullptr; }, 20000));
    EXPECT_TRUE(WaitFor([] { return FindResident() != nullptr; }, 20000)) << "no resident instance started";
    // Started as its autostart value will start it at logon: by its long name.
    const TStarted Started = ResidentStart();
    EXPECT_EQ(Started.Image, Long);
    EXPECT_EQ(Started.CommandLine, "\"" + Long + "\" -STARTUP");

    EXPECT_EQ(UnicodeValue(HKEY_CURRENT_USER, kAutostartKey, L"mailvane"), "\"" + Long + "\" -STARTUP");
    EXPECT_EQ(UnicodeValue(HKEY_LOCAL_MACHINE, kEntryKey, L"UninstallString"), "\"" + Long + "\" -UNINSTALL");
    EXPECT_EQ(UnicodeValue(HKEY_LOCAL_MACHINE, kEntryKey, L"DisplayIcon"), Long + ",2");
    EXPECT_EQ(UnicodeValue(HKEY_LOCAL_MACHINE, kEntryKey, L"ModifyPath"), "\"" + Long + "\"");
    // The installed copy is found again by its value: its folder is shown.
    EXPECT_NE(FindChildByUtf8Text(Wnd, LongDir), nullptr);
    EXPECT_TRUE(WaitFor([&] { return FindChildByText(Wnd, "Installed and running") != nullptr; }, 10000));

    PostMessageA(FindChildByText(Wnd, "Uninstall"), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([] { return FindResident() == nullptr; }, 10000)) << "the resident instance runs on";
    EXPECT_TRUE(WaitFor([] { return Autostart().empty() && !EntryExists(); }, 5000));
    PostMessageA(Wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Status.Ended(10000));
  }
  for (const wchar_t* File : {L"mailvane.exe", L"mailvane.err"}) DeleteFileW((Folder + L"\\" + File).c_str());
  RemoveDirectoryW(Folder.c_str());
}

TEST_F(InstallProgramTest, OutsideTheNTFamilyTheEntryHasTwoValues) {
  // Wine reports the version that the prefix names for this executable.
  SetStringValue(HKEY_CURRENT_USER, std::string("\\") + kWineVersionKey, "Version", "win98");
  WriteFileBytes(Dir + "readme.txt", "read me");
  TProgram Status(Exe, "");
  HWND Wnd = StatusWindow(Status);
  ASSERT_NE(Wnd, nullptr);
  HWND Button = FindChildByText(Wnd, "Install");
  ASSERT_NE(Button, nullptr);
  PostMessageA(Button, BM_CLICK, 0, 0);
  // The button turns once the whole operation is done.
  ASSERT_TRUE(WaitFor([&] { return FindChildByText(Wnd, "Uninstall") != nullptr; }, 20000));
  const std::map<std::string, std::string> Expected = {{"DisplayName", "Mailvane"},
                                                       {"UninstallString", "\"" + Exe + "\" -UNINSTALL"}};
  EXPECT_EQ(StringValues(HKEY_LOCAL_MACHINE, kEntryKey), Expected);
  EXPECT_TRUE(WaitFor([] { return FindResident() != nullptr; }, 20000)) << "no resident instance started";
  PostMessageA(Wnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Status.Ended(10000));
}

TEST_F(InstallProgramTest, UninstallCommandEndsTheResidentInstanceAndReports) {
  SetStringValue(HKEY_CURRENT_USER, std::string("\\") + kAutostartKey, "mailvane", "\"" + Exe + "\" -STARTUP");
  SetStringValue(HKEY_LOCAL_MACHINE, std::string("\\") + kEntryKey, "DisplayName", "Mailvane");
  TResident Resident(Exe);
  ASSERT_TRUE(Resident.Running());

  // The command as the entry stores it, from the list of installed programs.
  TProgram Uninstall(Exe, "-UNINSTALL");
  HWND Box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (Box = FindBox(Uninstall.Id())) != nullptr; }, 20000));
  // By the time the box shows, the resident instance has handled its close
  // request (its process may take a moment to end) and both entries are gone.
  EXPECT_TRUE(Resident.Program().Ended(10000));
  EXPECT_EQ(Autostart(), "");
  EXPECT_FALSE(EntryExists());
  EXPECT_EQ(WindowText(Box), "Information");
  EXPECT_EQ(StaticTexts(Box), "The program was uninstalled successfully.");
  // The box is all there is, and closing it ends the run.
  EXPECT_FALSE(Uninstall.Ended(0));
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(Uninstall.Ended(10000));
}
