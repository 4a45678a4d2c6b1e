// Autostart, the Uninstall entry and reaching the resident.
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "WindowTestSupport.h"
#include "core/DataModuleFixture.h"
#include "core/uTextTable.h"
#include "install/uInstall.h"

// After <windows.h>, which it needs.
#include <sddl.h>

using namespace testsupport;
using windowtest::StringValues;
using windowtest::TBox;
using windowtest::TBoxWatcher;

namespace {

// Tests for registering the program with Windows: the autostart command, the entry in the list of
// installed programs, and the uninstall that removes both and asks a running resident to close.
// The fixture clears the same registry places and readme before and after each of its tests, so a
// test starts from "not installed" whatever ran earlier. Two helpers produce failures on demand:
// one locks a registry key against writing and deleting, the other runs a resident window whose
// thread does not answer. Most checks go through dmResource and then read the registry directly,
// so a wrong write cannot be hidden by an equally wrong read. The last test checks the shipped
// language file instead.
const char kReadme[] = "readme.txt";

class InstallTest : public DataModuleTest {
 protected:
  // The base fixture has to be set up first and torn down last. The cleaning is done here as well
  // as in TearDown, because a run that was cut short leaves its values behind. Both registry roots
  // are cleared, since the entry may land in either.
  void SetUp() override {
    DataModuleTest::SetUp();
    Name = GetAppName();
    Entry = std::string(UninstallKey) + Name;
    Readme = ExtractFilePath(ParamStr(0)) + kReadme;
    DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, Entry);
    DeleteKeyTree(HKEY_CURRENT_USER, Entry);
    DeleteFileIfExists(Readme);
  }
  void TearDown() override {
    DeleteValue(HKEY_CURRENT_USER, AutostartKey, Name);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, Entry);
    DeleteKeyTree(HKEY_CURRENT_USER, Entry);
    DeleteFileIfExists(Readme);
    DataModuleTest::TearDown();
  }
  // Looks for the raw value, whatever its type. GetAutostartCommand cannot answer this, because it
  // returns an empty string when the value is missing.
  bool AutostartExists() {
    DWORD Type;
    std::string Data;
    return GetRawValue(HKEY_CURRENT_USER, AutostartKey, Name, Type, Data);
  }

  std::string Name, Entry, Readme;
};

// A key that this user may read but neither write nor delete, as the
// machine's list of programs is for a standard user; writable again and gone
// when the holder goes. The system here lets any key be deleted whatever its
// rights, but not one that keeps a subkey: below it is one that cannot be
// looked into, so nothing under it can go.
class TLockedKey {
 public:
  // The Win32 registry functions want a subkey path without a leading backslash, so one is cut off
  // here: "\A\B" becomes "A\B".
  TLockedKey(HKEY Root, const std::string& Path) : FRoot(Root), FPath(Path.substr(Path[0] == '\\' ? 1 : 0)) {
    HKEY Key = nullptr;
    // One call creates the entire path, missing parents included. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor does not allow; SetDacl is a
    // separate void function and may use them.
    EXPECT_EQ(RegCreateKeyExA(FRoot, (FPath + kHeld + "\\Below").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(Key);
    // In the rights field WD means permission to change the DACL, while in the last field it means
    // Everyone. Held thus grants only reading and changing its security, not listing its subkeys,
    // which stops a recursive delete at this point.
    SetDacl(FPath + kHeld, "D:P(A;;RCWD;;;WD)");
    // Read access plus the right to change the DACL. Without that second right the destructor
    // could not open the key to unlock it.
    SetDacl(FPath, "D:P(A;;KRWD;;;WD)");
    // The lock holds: the key can be read but not opened for writing.
    EXPECT_EQ(RegOpenKeyExA(FRoot, FPath.c_str(), 0, KEY_SET_VALUE, &Key), ERROR_ACCESS_DENIED);
  }
  // Both keys need full access again before the tree can be deleted, and SetDacl can still open
  // them because each locked DACL kept WRITE_DAC.
  ~TLockedKey() {
    SetDacl(FPath, "D:P(A;;KA;;;WD)");
    SetDacl(FPath + kHeld, "D:P(A;;KA;;;WD)");
    DeleteKeyTree(FRoot, FPath);
  }
  TLockedKey(const TLockedKey&) = delete;
  TLockedKey& operator=(const TLockedKey&) = delete;

 private:
  static constexpr const char* kHeld = "\\Held";
  void SetDacl(const std::string& Path, const char* Sddl) {
    HKEY Key = nullptr;
    // Asks for WRITE_DAC alone, as any further right would be refused once the key is locked. A
    // failed ASSERT leaves only this function; the caller carries on.
    ASSERT_EQ(RegOpenKeyExA(FRoot, Path.c_str(), 0, WRITE_DAC, &Key), ERROR_SUCCESS) << Path;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(Sddl, SDDL_REVISION_1, &Descriptor, nullptr));
    EXPECT_EQ(RegSetKeySecurity(Key, DACL_SECURITY_INFORMATION, Descriptor), ERROR_SUCCESS);
    // The conversion allocates the descriptor with LocalAlloc, so the caller has to free it.
    LocalFree(Descriptor);
    RegCloseKey(Key);
  }
  HKEY FRoot;
  std::string FPath;
};

}  // namespace

TEST(InstallCommand, PathInQuotesThenTheSwitch) {
  EXPECT_EQ(QuotedCommand("C:\\Program Files\\Mail vane\\MAILVANE.EXE", "STARTUP"),
            "\"C:\\Program Files\\Mail vane\\MAILVANE.EXE\" -STARTUP");
  // A path is an argument, never a format.
  EXPECT_EQ(QuotedCommand("C:\\100%s %d\\m.exe", "UNINSTALL"), "\"C:\\100%s %d\\m.exe\" -UNINSTALL");
}

// With fewer than two quotes the command comes back unchanged, a lone opening quote included. Text
// before the first quote and anything after the second is dropped, and an empty pair of quotes
// gives an empty name.
TEST(InstallCommand, FileNameIsTheTextBetweenTheFirstTwoQuotes) {
  const std::pair<const char*, const char*> Cases[] = {
      {"\"C:\\Program Files\\Mail vane\\mailvane.exe\" -STARTUP", "C:\\Program Files\\Mail vane\\mailvane.exe"},
      {"C:\\Tools\\mailvane.exe -STARTUP", "C:\\Tools\\mailvane.exe -STARTUP"},
      {"\"C:\\Tools\\mailvane.exe -STARTUP", "\"C:\\Tools\\mailvane.exe -STARTUP"},
      {"start \"C:\\a.exe\" \"C:\\b.exe\"", "C:\\a.exe"},
      {"\"\" -STARTUP", ""},
      {"", ""},
  };
  for (const auto& [Command, FileName] : Cases) EXPECT_EQ(CommandFileName(Command), FileName) << Command;
}

TEST_F(InstallTest, AutostartValueIsWrittenReadAndDeleted) {
  EXPECT_EQ(dmResource->GetAutostartCommand(), "");
  EXPECT_EQ(dmResource->GetInstalledFileName(), "");

  const std::string Command = "\"C:\\Program Files\\m v\\" + Name + ".exe\" -STARTUP";
  dmResource->SetAutostartCommand(Command);
  DWORD Type = 0;
  std::string Data;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, AutostartKey, Name, Type, Data));
  EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
  // The raw data includes the terminating zero that a REG_SZ value is stored with.
  EXPECT_EQ(Data, Command + '\0');
  EXPECT_EQ(dmResource->GetAutostartCommand(), Command);
  EXPECT_EQ(dmResource->GetInstalledFileName(), "C:\\Program Files\\m v\\" + Name + ".exe");

  dmResource->SetAutostartCommand("other");
  EXPECT_EQ(dmResource->GetAutostartCommand(), "other");
  EXPECT_EQ(dmResource->GetInstalledFileName(), "other");

  // An empty command deletes the value instead of storing an empty one, and doing so again when it
  // is already gone is not an error.
  dmResource->SetAutostartCommand("");
  EXPECT_FALSE(AutostartExists());
  EXPECT_NO_THROW(dmResource->SetAutostartCommand(""));
  EXPECT_EQ(dmResource->GetInstalledFileName(), "");
}

TEST_F(InstallTest, AutostartKeyMissingReadsAsNotInstalledAndIsCreatedOnWrite) {
  // Removes the whole key, not just this program's value, so reading, clearing and writing each
  // meet a missing key.
  DeleteKeyTree(HKEY_CURRENT_USER, AutostartKey);
  EXPECT_EQ(dmResource->GetAutostartCommand(), "");
  EXPECT_NO_THROW(dmResource->SetAutostartCommand(""));
  dmResource->SetAutostartCommand("\"x.exe\" -STARTUP");
  EXPECT_EQ(dmResource->GetInstalledFileName(), "x.exe");
}

// A value that exists but is no string must not pass for "not installed": reading it throws,
// unlike a missing one.
TEST_F(InstallTest, AutostartValueOfAnotherTypeIsARegistryError) {
  SetDwordValue(HKEY_CURRENT_USER, AutostartKey, Name, 1);
  EXPECT_THROW(dmResource->GetInstalledFileName(), ERegistryException);
}

TEST_F(InstallTest, UninstallEntryForEachFamily) {
  const std::string Exe = ParamStr(0);
  const std::map<std::string, std::string> Always = {
      {"DisplayName", "Mailvane"},
      {"UninstallString", "\"" + Exe + "\" -UNINSTALL"},
  };
  std::map<std::string, std::string> NT = Always;
  NT.insert({{"DisplayIcon", Exe + ",2"},
             {"DisplayVersion", "1.1.0.1"},
             {"ModifyPath", "\"" + Exe + "\""},
             {"Publisher", "www.ombrix.com"},
             {"URLInfoAbout", "https://www.ombrix.com/"},
             {"HelpLink", "https://www.ombrix.com/bin/mailvane/index.html"},
             {"URLUpdateInfo", "https://www.ombrix.com/bin/mailvane/download.html"}});
  std::map<std::string, std::string> NTWithReadme = NT;
  NTWithReadme["Readme"] = Readme;

  struct TCase {
    bool WinNT;
    bool ReadmeExists;
    // A reference, so the maps above must outlive the table.
    const std::map<std::string, std::string>& Values;
  };
  const TCase Cases[] = {{false, false, Always}, {false, true, Always}, {true, false, NT}, {true, true, NTWithReadme}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "WinNT " << C.WinNT << ", readme " << C.ReadmeExists);
    // Values that are not written are left in place, so without this a round would inherit those
    // of the round before.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, Entry);
    if (C.ReadmeExists)
      WriteFileBytes(Readme, "read me");
    else
      DeleteFileIfExists(Readme);
    dmResource->RegisterUninstall(C.WinNT);
    // Compares the complete set: an extra value fails the test just as a missing one does. For
    // example, a readme on disk must add nothing when WinNT is false.
    EXPECT_EQ(StringValues(HKEY_LOCAL_MACHINE, Entry), C.Values);
  }
}

TEST_F(InstallTest, UninstallEntryOverwritesAndKeepsWhatItDoesNotWrite) {
  SetStringValue(HKEY_LOCAL_MACHINE, Entry, "DisplayName", "old name");
  SetStringValue(HKEY_LOCAL_MACHINE, Entry, "Readme", "C:\\old\\readme.txt");
  SetStringValue(HKEY_LOCAL_MACHINE, Entry, "DisplayVersion", "0.9");
  // With false only DisplayName and UninstallString are written, so the planted Readme and version
  // 0.9 survive. The later call with true replaces 0.9 by 1.1.0.1.
  dmResource->RegisterUninstall(false);
  auto Values = StringValues(HKEY_LOCAL_MACHINE, Entry);
  EXPECT_EQ(Values["DisplayName"], "Mailvane");
  EXPECT_EQ(Values["Readme"], "C:\\old\\readme.txt");
  EXPECT_EQ(Values["DisplayVersion"], "0.9");
  dmResource->RegisterUninstall(true);
  EXPECT_EQ(StringValues(HKEY_LOCAL_MACHINE, Entry)["DisplayVersion"], "1.1.0.1");
}

TEST_F(InstallTest, UninstallRemovesAutostartAndTheEntryAndKeepsTheRest) {
  dmResource->SetAutostartCommand("\"" + ParamStr(0) + "\" -STARTUP");
  SetStringValue(HKEY_CURRENT_USER, AutostartKey, "SomeoneElse", "other.exe");
  dmResource->RegisterUninstall(true);
  // A key with a subkey cannot be removed by a plain RegDeleteKey, so this makes the uninstall
  // delete the tree below the entry too.
  SetStringValue(HKEY_LOCAL_MACHINE, Entry + "\\Below", "x", "y");
  SetStringValue(HKEY_LOCAL_MACHINE, std::string(UninstallKey) + "SomeoneElse", "DisplayName", "other");
  SetSetting("CheckingInterval", "45000");
  WriteFileBytes(LanguageFile, "[0409]\r\n1=Warning\r\n");

  dmResource->UninstallProgram();
  EXPECT_FALSE(AutostartExists());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Entry));
  EXPECT_EQ(dmResource->GetInstalledFileName(), "");
  // Other programs' entries, the settings and the files stay.
  EXPECT_EQ(StringValues(HKEY_CURRENT_USER, AutostartKey)["SomeoneElse"], "other.exe");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(UninstallKey) + "SomeoneElse"));
  EXPECT_EQ(dmResource->GetCheckingInterval(), 45000);
  EXPECT_TRUE(FileExists(LanguageFile));
  // TearDown removes only what is stored under this program's name, so the foreign entries have to
  // be cleaned up here.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, std::string(UninstallKey) + "SomeoneElse");
  DeleteValue(HKEY_CURRENT_USER, AutostartKey, "SomeoneElse");
}

namespace {

// A resident window on a thread of its own that handles messages only once
// it is let go, as a resident instance stuck in a call would.
class TStuckResident {
 public:
  // Returns once the thread has signalled that its window exists, so Window() can be used straight
  // away. The wait is limited to ten seconds so that a failed start cannot hang the test run.
  TStuckResident() {
    FThread = std::thread([this] { Run(); });
    WaitForSingleObject(FReady, 10000);
  }
  // The order matters: without LetGo the join could last until the thread's own 60 second limit,
  // and the events may be closed only after the thread that waits on them has ended.
  ~TStuckResident() {
    LetGo();
    FThread.join();
    CloseHandle(FReady);
    CloseHandle(FGo);
  }
  HWND Window() const { return FWindow; }
  void LetGo() { SetEvent(FGo); }
  // The close requests it handled, once let go and its queue has been handled.
  int Closes() const { return FCloses; }

 private:
  // A window procedure is a plain function without an object, so the instance is found through the
  // property that Run attaches to the window. The request is only counted; the window stays until
  // Run destroys it.
  static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_RESIDENTCLOSE) ++static_cast<TStuckResident*>(GetPropA(Wnd, "Stuck"))->FCloses;
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
  // A window belongs to the thread that creates it: only that thread can receive its messages and
  // destroy it, so its whole life is spent in this function.
  void Run() {
    WNDCLASSA Class{};
    Class.lpfnWndProc = WndProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.lpszClassName = "TfmMailvane";
    RegisterClassA(&Class);
    FWindow = CreateWindowExA(0, "TfmMailvane", "Mailvane", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, Class.hInstance,
                              nullptr);
    SetPropA(FWindow, "Stuck", this);
    SetEvent(FReady);
    // While the thread waits here it fetches no messages, so posted ones stay queued and ones sent
    // from another thread get no answer. The limit ends the thread even if nobody lets it go.
    WaitForSingleObject(FGo, 60000);
    MSG Msg;
    // Handles messages for one second after the release; PeekMessage also delivers those sent by
    // other threads. The unsigned subtraction stays right when the tick count wraps: from
    // 0xFFFFFF00 to 0x64 it gives 0x164, or 356 ms.
    for (DWORD Start = GetTickCount(); GetTickCount() - Start < 1000; Sleep(20)) {
      while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&Msg);
    }
    RemovePropA(FWindow, "Stuck");
    DestroyWindow(FWindow);
    // The class can be unregistered only after its window is gone, and must be, so that another
    // window of the same class name can be set up later in this process.
    UnregisterClassA("TfmMailvane", Class.hInstance);
  }

  // Both events are manual-reset and stay signalled once set. So LetGo may come before the thread
  // waits, and may be called twice, as happens when a test calls it and the destructor does again.
  HANDLE FReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE FGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND FWindow = nullptr;
  // Atomic because the window's thread increments it while the test's thread polls it. FWindow
  // needs no such care, as it is written before FReady is set and read after the wait for it.
  std::atomic<int> FCloses{0};
  std::thread FThread;
};

}  // namespace

// Uninstall goes on after a bounded wait; the resident closes once it answers again.
TEST_F(InstallTest, UninstallDoesNotWaitForAResidentThatDoesNotAnswer) {
  dmResource->SetAutostartCommand("\"" + ParamStr(0) + "\" -STARTUP");
  TStuckResident Resident;
  ASSERT_EQ(dmResource->FindResidentWindow(), Resident.Window());
  const DWORD Start = GetTickCount();
  dmResource->UninstallProgram();
  const DWORD Elapsed = GetTickCount() - Start;
  // The five seconds on top of the time-out leave room for a slow machine; the point is that the
  // wait is bounded.
  EXPECT_LT(Elapsed, ResidentAnswerTimeOut + 5000);
  EXPECT_FALSE(AutostartExists());
  // The thread is still blocked, so no request can have been handled yet. It must arrive after
  // LetGo, although the uninstall has long returned.
  EXPECT_EQ(Resident.Closes(), 0);
  Resident.LetGo();
  EXPECT_TRUE(windowtest::WaitFor([&] { return Resident.Closes() > 0; }, 5000));
}

TEST_F(InstallTest, UninstallModeReportsSuccessAlsoWhenNothingWasInstalled) {
  // The second round finds nothing to remove, because the first has just uninstalled everything,
  // and it must still report success.
  for (bool Installed : {true, false}) {
    SCOPED_TRACE(Installed ? "installed" : "not installed");
    if (Installed) {
      dmResource->SetAutostartCommand("\"x.exe\" -STARTUP");
      dmResource->RegisterUninstall(false);
    }
    // The watcher has to exist before Uninstall, which shows its box during the call; Wait is not
    // reached until Uninstall has returned.
    TBoxWatcher Watcher;
    dmResource->Uninstall(true);
    TBox Box = Watcher.Wait();
    EXPECT_EQ(Box.Caption, "Information");
    EXPECT_EQ(Box.Text, "The program was uninstalled successfully.");
    EXPECT_FALSE(AutostartExists());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Entry));
  }
}

// A standard user cannot write the machine's list: the entry goes to the
// user's own, in full, and nothing is left half-written in the machine's.
TEST_F(InstallTest, UninstallEntryGoesToTheUsersListWhereTheMachinesCannotBeWritten) {
  {
    // The lock lasts until the end of this block. Its destructor also deletes the machine's entry,
    // so the second registration below finds that list writable and empty of it.
    TLockedKey Locked(HKEY_LOCAL_MACHINE, Entry);
    dmResource->RegisterUninstall(true);
    EXPECT_TRUE(StringValues(HKEY_LOCAL_MACHINE, Entry).empty());
  }
  auto Values = StringValues(HKEY_CURRENT_USER, Entry);
  EXPECT_EQ(Values["DisplayName"], "Mailvane");
  EXPECT_EQ(Values["UninstallString"], "\"" + ParamStr(0) + "\" -UNINSTALL");
  EXPECT_EQ(Values["DisplayVersion"], "1.1.0.1");
  // Where the machine's list can be written, the user's is left alone.
  DeleteKeyTree(HKEY_CURRENT_USER, Entry);
  dmResource->RegisterUninstall(true);
  EXPECT_EQ(StringValues(HKEY_LOCAL_MACHINE, Entry)["DisplayName"], "Mailvane");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Entry));
}

// Uninstall removes the entry from whichever list holds it, and warns only
// when one is there and stays.
TEST_F(InstallTest, UninstallRemovesEitherEntryAndWarnsOnlyForOneThatStays) {
  // None leaves the machine's list without this program's entry, whereas ListMissing removes the
  // list itself. Neither may cause a warning.
  enum TMachine { None, ListMissing, Removable, Locked };
  struct TCase {
    const char* Name;
    TMachine Machine;
    bool User;
    bool Warning;
  };
  const TCase Cases[] = {
      {"nothing installed", None, false, false},    {"no machine list at all", ListMissing, false, false},
      {"machine's entry", Removable, false, false}, {"user's entry", None, true, false},
      {"both entries", Removable, true, false},     {"machine's entry locked", Locked, true, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Machine == ListMissing) DeleteKeyTree(HKEY_LOCAL_MACHINE, UninstallKey);
    if (C.Machine == Removable) SetStringValue(HKEY_LOCAL_MACHINE, Entry, "DisplayName", "Mailvane");
    if (C.User) SetStringValue(HKEY_CURRENT_USER, Entry, "DisplayName", "Mailvane");
    // Declared inside the loop so that the lock covers all checks of its round, the second
    // Uninstall included, and is released before anything else uses the key.
    std::unique_ptr<TLockedKey> Lock;
    if (C.Machine == Locked) Lock = std::make_unique<TLockedKey>(HKEY_LOCAL_MACHINE, Entry);
    dmResource->SetAutostartCommand("\"x.exe\" -STARTUP");
    TBoxWatcher Watcher;
    dmResource->Uninstall(true);
    TBox Box = Watcher.Wait();
    if (C.Warning) {
      EXPECT_EQ(Box.Caption, "Warning");
      EXPECT_EQ(Box.Text, "The list of installed programs could not be opened while uninstalling the program.");
    } else {
      EXPECT_EQ(Box.Caption, "Information");
    }
    // The autostart value and the user's entry go all the same.
    EXPECT_FALSE(AutostartExists());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Entry));
    // Only the locked entry may survive. This also shows that failing on the machine's entry does
    // not stop the removal of the user's.
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, Entry), C.Machine == Locked);
    if (C.Warning) {
      // From the status window the same case says nothing.
      TBoxWatcher Quiet;
      dmResource->Uninstall(false);
      // Wait also returns when no box has appeared, and Seen then tells the two outcomes apart.
      Quiet.Wait();
      EXPECT_FALSE(Quiet.Seen());
    }
  }
  // Registering creates the whole path of a missing list again.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, UninstallKey);
  dmResource->RegisterUninstall(false);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Entry));
}

TEST_F(InstallTest, UninstallModeTextsComeFromTheLanguageFile) {
  WriteFileBytes(LanguageFile, "[0409]\r\n6=Info here\r\n8=All gone.\r\n");
  // The setting holds the language in decimal while the file's section names it in hexadecimal:
  // 1033 is 0x0409.
  SetSetting("LanguageID", "1033");
  TBoxWatcher Watcher;
  dmResource->Uninstall(true);
  TBox Box = Watcher.Wait();
  EXPECT_EQ(Box.Caption, "Info here");
  EXPECT_EQ(Box.Text, "All gone.");
}

using ShippedLanguageFileTest = DataModuleTest;

TEST_F(ShippedLanguageFileTest, RussianHasEveryTextAndEnglishIsListed) {
  ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_LNG_PATH).c_str(), LanguageFile.c_str(), FALSE));
  TStringList Languages;
  dmResource->GetLanguages(Languages);
  // English counts as a language here because its section exists, even though that section holds
  // no texts.
  ASSERT_EQ(Languages.Count(), 2);
  EXPECT_EQ(Languages.Objects(0), 0x0409u);
  EXPECT_EQ(Languages.Objects(1), 0x0419u);

  const int32_t Russian = 0x0419;
  // Not every number is in use, so those without a built-in text are skipped. The empty default
  // makes a missing translation come back as "" instead of being covered by a fallback.
  for (int Number = 1; Number < 1000; ++Number) {
    if (BuiltInText(Number).empty()) continue;
    EXPECT_NE(dmResource->GetText(Number, "", Russian), "") << Number;
  }
  // Windows-1251, blanks at the ends kept, accelerators and placeholders in place.
  EXPECT_EQ(dmResource->GetText(100, "", Russian), " &\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0: ");
  EXPECT_EQ(dmResource->GetText(116, "", Russian), "\xE1\xE0\xE9\xF2");
  // The placeholders carry their argument's index, so a translation may reorder them, but dropping
  // one would lose its value from the message.
  for (const char* Placeholder : {"%1:d", "\"%0:s\""})
    EXPECT_NE(dmResource->GetText(2, "", Russian).find(Placeholder), std::string::npos) << Placeholder;
  EXPECT_EQ(dmResource->GetText(13, "", Russian), BuiltInText(13));
  // The English section holds nothing: the built-in texts stand.
  EXPECT_EQ(dmResource->GetText(100, "built-in", 0x0409), "built-in");
}
