// What goes wrong around the resident instance: the mail server goes away in
// the middle of a check, a server accepts and never answers, another process
// holds the error log. Each time the instance goes on with its next cycle and
// no message-id cache loses an id.
#include "E2EFixture.h"

using namespace e2e;

namespace {

const char kUser[] = "anna";
const char kPassword[] = "fault-pass";

// Anna's account through the relay, with its password remembered.
TAccount RelayAccount(const std::string& Id) {
  TAccount Account;
  Account.Id = Id;
  Account.Port = static_cast<DWORD>(ServerPort("MAILVANE_GATE_PORT"));
  Account.User = kUser;
  WriteAccount(Account);
  RememberPassword(Id, kPassword);
  return Account;
}

// A file that another process holds open, without sharing, until released.
class THeldFile {
 public:
  explicit THeldFile(const std::string& FileName)
      : FHandle(
            CreateFileA(FileName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~THeldFile() { Release(); }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }
  void Release() {
    if (Held()) CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE FHandle;
};

void CloseNotification(HWND Message) {
  Click(FindControl(Message, "Cancel"));
  EXPECT_TRUE(WaitForWindowGone(Message, 5000));
}

}  // namespace

TEST_F(EndToEnd, MailServerStoppedInTheMiddleOfACheck) {
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add m1 " + Hex(MailMessage(" one@example.org", "1", 800)));
  Control("add m2 " + Hex(MailMessage(" two@example.org", "2", 900)));
  RelayAccount("00000001");
  const std::string Cache = CacheFile("127.0.0.1", kUser);

  auto Resident = Start("-STARTUP");
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << Log();
  CloseNotification(Message);
  const auto Seen = ServerIds();
  ASSERT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(Seen));

  // Two more arrive, and Dovecot stops as soon as the check asks for their headers.
  Control("add m3 " + Hex(MailMessage(" three@example.org", "3", 700)));
  Control("add m4 " + Hex(MailMessage(" four@example.org", "4", 600)));
  const auto All = ServerIds();
  Control("stop-dovecot-on TOP ");
  ASSERT_TRUE(WaitFor([&] { return !Log().empty(); }, 45000)) << "the broken check logs nothing";
  Sleep(2000);
  EXPECT_EQ(FindVisibleWindow("TfmMessage"), nullptr);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(Seen)) << "the cache lost or gained an id";
  EXPECT_FALSE(Ended(Resident.hProcess, 0));

  // Back again: the next cycle finds exactly the two that were never announced.
  Control("start-dovecot");
  Message = WaitForVisibleWindow("TfmMessage", 45000);
  ASSERT_NE(Message, nullptr) << "no cycle after the failed one" << Log();
  EXPECT_NE(ShownText(Message).find("You have 2 new messages"), std::string::npos) << ShownText(Message);
  CloseNotification(Message);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), CacheOf(All));
}

TEST_F(EndToEnd, ServerThatNeverAnswersTimesOutAndTheNextAccountIsChecked) {
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add m1 " + Hex(MailMessage(" Support Desk <support@example.org>", "1", 800)));
  // Checked first: it accepts the connection and never greets.
  TAccount Silent;
  Silent.Id = "00000001";
  Silent.Name = "Silent";
  Silent.Port = static_cast<DWORD>(ServerPort("MAILVANE_SILENT_PORT"));
  Silent.User = "nobody";
  Silent.TimeoutSeconds = 2;
  WriteAccount(Silent);
  RememberPassword(Silent.Id, "unused");
  RelayAccount("00000002");

  auto Resident = Start("-STARTUP");
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "the account after the silent one is not checked" << Log();
  EXPECT_NE(ShownText(Message).find("Support Desk"), std::string::npos) << ShownText(Message);
  EXPECT_EQ(Control("silent-connections"), "1");
  EXPECT_NE(Log().find(" exception class "), std::string::npos) << "the time-out is not logged";
  CloseNotification(Message);
  const std::string Cache = testsupport::ReadFileBytes(CacheFile("127.0.0.1", kUser));
  EXPECT_EQ(Cache, CacheOf(ServerIds()));

  // The next cycle tries the silent server again and still reaches Dovecot.
  ASSERT_TRUE(WaitForSessions(2, 45000)) << "no next cycle" << Log();
  EXPECT_EQ(Control("silent-connections"), "2");
  EXPECT_EQ(FindVisibleWindow("TfmMessage"), nullptr);
  EXPECT_EQ(testsupport::ReadFileBytes(CacheFile("127.0.0.1", kUser)), Cache);
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
}

TEST_F(EndToEnd, ErrorLogHeldOpenByAnotherProcessLosesTheRecordButNotTheCycle) {
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add m1 " + Hex(MailMessage(" Support Desk <support@example.org>", "1", 800)));
  WriteBrokenAccount();
  RelayAccount("00000002");
  const std::string Earlier = "an earlier record\r\n";
  testsupport::WriteFileBytes(LogName(), Earlier);
  THeldFile Held(LogName());
  ASSERT_TRUE(Held.Held());

  auto Resident = Start("-STARTUP");
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "the cycle does not go on past the log it cannot write";
  CloseNotification(Message);
  Held.Release();
  EXPECT_EQ(Log(), Earlier);
  const std::string Cache = testsupport::ReadFileBytes(CacheFile("127.0.0.1", kUser));
  EXPECT_EQ(Cache, CacheOf(ServerIds()));

  // Released: the next cycle's failure is appended after the earlier text.
  ASSERT_TRUE(WaitFor([&] { return Log().size() > Earlier.size(); }, 45000)) << "no next cycle";
  EXPECT_EQ(Log().rfind(Earlier, 0), 0u);
  EXPECT_NE(Log().find("exception class ERegistryException. Message:\r\nInvalid data type for 'POP3 Port'"),
            std::string::npos)
      << Log();
  ASSERT_TRUE(WaitForSessions(2, 20000));
  EXPECT_EQ(testsupport::ReadFileBytes(CacheFile("127.0.0.1", kUser)), Cache);
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
}

// Settings of another type than the program writes, as a careless tool or a
// policy leaves them: the resident logs each once, uses its default, and
// announces the mail all the same.
TEST_F(EndToEnd, WrongTypedSettingsAreLoggedOnceAndTheMailIsStillAnnounced) {
  Control(std::string("user ") + kUser + " " + kPassword);
  Control("add m1 " + Hex(MailMessage(" Support Desk <support@example.org>", "1", 800)));
  RelayAccount("00000001");
  SetSetting("Sound", "2");
  for (const char* Name : {"CheckingInterval", "LanguageID", "Play"})
    testsupport::SetDwordValue(HKEY_CURRENT_USER, kSettingsKey, Name, 1);

  auto Resident = Start("-STARTUP");
  ASSERT_TRUE(WaitFor([&] { return Log().find("'CheckingInterval'") != std::string::npos; }, 20000))
      << "the start logs nothing";
  EXPECT_EQ(FindVisibleWindow("#32770"), nullptr) << "a box is shown";
  HWND Window = FindWindowA("TfmMailvane", "Mailvane");
  ASSERT_NE(Window, nullptr) << "no resident";
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
  // Mended, and applied as the status window applies it, so that the first
  // check comes after the shortest interval rather than the default one.
  SetSetting("CheckingInterval", "30000");
  SendMessageA(Window, 0x0501, 0, 0);

  HWND Message = WaitForVisibleWindow("TfmMessage", 45000);
  ASSERT_NE(Message, nullptr) << "the new mail is not announced" << Log();
  EXPECT_NE(ShownText(Message).find("Support Desk"), std::string::npos) << ShownText(Message);
  CloseNotification(Message);
  EXPECT_EQ(testsupport::ReadFileBytes(CacheFile("127.0.0.1", kUser)), CacheOf(ServerIds()));
  EXPECT_EQ(GetFileAttributesA((Dir + "pending.mvn").c_str()), INVALID_FILE_ATTRIBUTES) << "announced, yet pending";
  const std::string Logged = Log();
  for (const char* Name : {"CheckingInterval", "LanguageID", "Play"}) {
    const std::string Record = std::string("Invalid data type for '") + Name + "'";
    const std::size_t First = Logged.find(Record);
    EXPECT_NE(First, std::string::npos) << Name << " is not logged\n" << Logged;
    EXPECT_EQ(Logged.find(Record, First + 1), std::string::npos) << Name << " is logged more than once\n" << Logged;
  }
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
}
