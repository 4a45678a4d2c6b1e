// The program's folder closed to writing, as Program Files is to a standard
// user: the program keeps its own files in the user's application data and
// still announces new mail.
#include <shlobj.h>

#include "E2EFixture.h"

using namespace e2e;

namespace {

const char kUser[] = "anna";
const char kPassword[] = "folder-pass";

// The Linux path of a Windows one, for servers.py.
std::string UnixPath(const std::string& Path) {
  using TToUnix = char*(CDECL*)(const WCHAR*);
  auto ToUnix = reinterpret_cast<TToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!ToUnix) return "";
  std::wstring Wide(Path.begin(), Path.end());
  char* Unix = ToUnix(Wide.c_str());
  if (!Unix) return "";
  std::string Result = Unix;
  HeapFree(GetProcessHeap(), 0, Unix);
  return Result;
}

// The folder closed to writing while the holder lives. This test runs
// without the administrator's right to write anywhere, so the mode counts.
class TClosedFolder {
 public:
  explicit TClosedFolder(const std::string& Folder) : FUnix(UnixPath(Folder)) {
    if (!FUnix.empty()) Control("chmod 555 " + FUnix);
  }
  ~TClosedFolder() {
    if (!FUnix.empty()) Control("chmod 755 " + FUnix);
  }
  TClosedFolder(const TClosedFolder&) = delete;
  TClosedFolder& operator=(const TClosedFolder&) = delete;
  bool Closed() const { return !FUnix.empty(); }

 private:
  std::string FUnix;
};

std::string UserDataFolder() {
  char Path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, Path))) return "";
  return std::string(Path) + "\\Mailvane\\";
}

}  // namespace

TEST_F(EndToEnd, ReadOnlyProgramFolderKeepsTheProgramsFilesInTheUsersDataAndStillAnnounces) {
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add m1 " + Hex(MailMessage(" Support Desk <support@example.org>", "1", 800)));
  WriteBrokenAccount();
  TAccount Account;
  Account.Id = "00000002";
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_POP3_PORT"));
  Account.User = kUser;
  WriteAccount(Account);
  RememberPassword(Account.Id, kPassword);

  TClosedFolder Closed(Dir);
  ASSERT_TRUE(Closed.Closed());
  // The test itself cannot write there either.
  HANDLE Probe = CreateFileA((Dir + "probe.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (Probe != INVALID_HANDLE_VALUE) CloseHandle(Probe);
  ASSERT_EQ(Probe, INVALID_HANDLE_VALUE) << "the folder can still be written";

  const std::string Data = UserDataFolder();
  auto Resident = Start("-STARTUP");
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "the new mail is not announced" << testsupport::ReadFileBytes(Data + "mailvane.err");
  EXPECT_NE(ShownText(Message).find("Support Desk"), std::string::npos) << ShownText(Message);
  Click(FindControl(Message, "Cancel"));
  EXPECT_TRUE(WaitForWindowGone(Message, 5000));

  EXPECT_EQ(testsupport::ReadFileBytes(Data + "127.0.0.1." + kUser + ".mil"), CacheOf(ServerIds()));
  EXPECT_NE(testsupport::ReadFileBytes(Data + "mailvane.err").find("Invalid data type for 'POP3 Port'"),
            std::string::npos)
      << "the error log is not in the user's data";
  for (const std::string& Beside : {CacheFile("127.0.0.1", kUser), LogName()})
    EXPECT_EQ(GetFileAttributesA(Beside.c_str()), INVALID_FILE_ATTRIBUTES) << Beside;
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
}

// The program's folder refuses new files for a while (a full disk, a lock)
// and then takes them again. The resident keeps its files where it began,
// and a folder that holds the caches stays theirs: nothing is announced
// twice from a folder without them.
TEST_F(EndToEnd, ProgramFolderThatRefusesFilesForAWhileKeepsTheCaches) {
  Control(std::string("user ") + kUser + " " + kPassword);
  for (const char* Id : {"m1", "m2", "m3"})
    Control(std::string("add ") + Id + " " + Hex(MailMessage(" Old <old@example.org>", Id, 300)));
  TAccount Account;
  Account.Id = "00000001";
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_POP3_PORT"));
  Account.User = kUser;
  WriteAccount(Account);
  RememberPassword(Account.Id, kPassword);
  const std::string Own = UserDataFolder() + "127.0.0.1." + kUser + ".mil";
  const std::string Beside = CacheFile("127.0.0.1", kUser);
  testsupport::DeleteFileIfExists(Own);

  // Started while the folder takes files, closed before the first check.
  // The start clears what a stopped cache write left in the data folder:
  // once this one is gone, the folder has been chosen.
  const std::string Leftover = Dir + "mil1A2B.tmp";
  testsupport::WriteFileBytes(Leftover, "stopped write");
  auto First = Start("-STARTUP");
  ASSERT_TRUE(WaitFor([&] { return GetFileAttributesA(Leftover.c_str()) == INVALID_FILE_ATTRIBUTES; }, 20000))
      << "the resident did not start in its folder";
  {
    TClosedFolder Closed(Dir);
    ASSERT_TRUE(Closed.Closed());
    HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
    ASSERT_NE(Message, nullptr) << "the new mail is not announced";
    EXPECT_NE(ShownText(Message).find("You have 3"), std::string::npos) << ShownText(Message);
    Click(FindControl(Message, "Cancel"));
    EXPECT_TRUE(WaitForWindowGone(Message, 5000));
    EXPECT_EQ(GetFileAttributesA(Own.c_str()), INVALID_FILE_ATTRIBUTES) << "the caches moved to the user's data";
  }
  SendMessageTimeoutA(FindWindowA("TfmMailvane", "Mailvane"), 0x0500, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  ASSERT_TRUE(Ended(First.hProcess, 15000));

  // A later start finds the folder closed, but with the caches in it.
  testsupport::WriteFileBytes(Beside, CacheOf(ServerIds()));
  testsupport::DeleteFileIfExists(Own);
  Control("add m4 " + Hex(MailMessage(" Support Desk <support@example.org>", "m4", 800)));
  TClosedFolder Closed(Dir);
  ASSERT_TRUE(Closed.Closed());
  auto Second = Start("-STARTUP");
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "the new mail is not announced";
  EXPECT_NE(ShownText(Message).find("Support Desk"), std::string::npos)
      << "not the one new message: " << ShownText(Message);
  Click(FindControl(Message, "Cancel"));
  EXPECT_TRUE(WaitForWindowGone(Message, 5000));
  EXPECT_EQ(GetFileAttributesA(Own.c_str()), INVALID_FILE_ATTRIBUTES) << "the caches moved to the user's data";
  EXPECT_FALSE(Ended(Second.hProcess, 0));
}
