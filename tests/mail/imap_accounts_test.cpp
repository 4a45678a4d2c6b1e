// IMAP accounts as the check reads them.
#include "MailFixture.h"

using namespace mailtest;

namespace {

// Lends the data module an IMAP client owned by the fixture. LoadImapAccount fills that client,
// and the tests read the outcome back through Imap().
class ImapAccountsTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    dmResource->FImap = &FClient;
  }
  void TearDown() override {
    // The pointer is cleared because FClient dies with the fixture, while dmResource is a global
    // that must not keep its address.
    dmResource->FImap = nullptr;
    MailTest::TearDown();
  }
  TImapClient& Imap() { return FClient; }

 private:
  TImapClient FClient;
};

// ExtractFilePath keeps the trailing separator, so a bare file name can be appended directly.
std::string ExeDir() { return ExtractFilePath(ParamStr(0)); }

// Writes no POP3 server, since one would turn the account into a POP3 account. The SMTP server is
// needed for the account to be listed at all. Empty arguments are still written, as empty strings.
void AddImapAccount(const std::string& Id, const std::string& Server = "imap.example.test",
                    const std::string& User = "anna") {
  SetAccountString(Id, "SMTP Server", "smtp.example.test");
  SetAccountString(Id, "IMAP Server", Server);
  SetAccountString(Id, "IMAP User Name", User);
}

}  // namespace

TEST_F(ImapAccountsTest, AnAccountIsImapOnlyWithoutAPop3Server) {
  struct TCase {
    const char* Id;
    bool Smtp, Pop3, Imap;
    bool Listed, IsImap;
  };
  // Account 00000002 has both servers and POP3 wins. Account 00000003 has an IMAP server but no
  // SMTP server, so it is neither listed nor IMAP.
  const TCase Cases[] = {
      {"00000001", true, false, true, true, true},   {"00000002", true, true, true, true, false},
      {"00000003", false, false, true, false, false}, {"00000004", true, true, false, true, false},
      {"00000005", true, false, false, false, false},
  };
  for (const auto& C : Cases) {
    CreateAccountKey(C.Id);
    if (C.Smtp) SetAccountString(C.Id, "SMTP Server", "smtp.example.test");
    if (C.Pop3) SetAccountString(C.Id, "POP3 Server", "pop.example.test");
    if (C.Imap) SetAccountString(C.Id, "IMAP Server", "imap.example.test");
  }
  // Filled in table order, giving 00000001, 00000002 and 00000004, so the comparison below also
  // fixes the order in which GetMailAccounts returns them.
  std::vector<std::string> Expected;
  for (const auto& C : Cases) {
    EXPECT_EQ(dmResource->IsMailAccount(C.Id), C.Listed) << C.Id;
    EXPECT_EQ(dmResource->IsImapAccount(C.Id), C.IsImap) << C.Id;
    if (C.Listed) Expected.push_back(C.Id);
  }
  TStringList Accounts;
  dmResource->GetMailAccounts(Accounts);
  EXPECT_EQ(ToVector(Accounts), Expected);
  EXPECT_FALSE(dmResource->IsImapAccount("no such account"));
}

TEST_F(ImapAccountsTest, CacheFileNamesOfImapAccountsNeverMeetPop3Ones) {
  AddImapAccount("imap", "mail.example.test", "anna");
  AddMailAccount("pop", "mail.example.test", "anna");
  // The POP3 account whose name spells out the IMAP one's as closely as it can.
  AddMailAccount("lookalike", "imap#mail.example.test", "anna");
  AddImapAccount("no user", "mail.example.test", "");
  AddImapAccount("nothing", "", "");

  EXPECT_EQ(dmResource->GetCacheFileName("imap"), ExeDir() + "imap#mail.example.test.anna.mil");
  // Server and user equal those of "imap", so only the "imap#" prefix keeps the two caches in
  // separate files.
  EXPECT_EQ(dmResource->GetCacheFileName("pop"), ExeDir() + "mail.example.test.anna.mil");
  // Without a user name its separating dot goes too. Without a server, as for "nothing", there is
  // no file name at all.
  EXPECT_EQ(dmResource->GetCacheFileName("no user"), ExeDir() + "imap#mail.example.test.mil");
  EXPECT_EQ(dmResource->GetCacheFileName("nothing"), "");
  // The status window finds it with the POP3 ones.
  std::string Name = dmResource->GetCacheFileName("imap");
  EXPECT_EQ(Name.substr(Name.size() - 4), ".mil");
}

TEST_F(ImapAccountsTest, LoadImapAccountSettings) {
  struct TCase {
    const char* Title;
    std::vector<std::pair<const char*, DWORD>> Numbers;
    int32_t Port;
    int32_t TimeOut;
    bool Secure;
  };
  // An explicit port wins; otherwise a secure connection moves the default from 143 to 993. The
  // time-out is stored in seconds and handed over in milliseconds, so 60 becomes 60000, and a
  // missing one gives 0.
  const TCase Cases[] = {
      {"defaults", {}, 143, 0, false},
      {"secure takes 993", {{"IMAP Secure Connection", 1}}, 993, 0, true},
      {"secure with its port", {{"IMAP Secure Connection", 1}, {"IMAP Port", 1993}}, 1993, 0, true},
      {"port and time-out", {{"IMAP Port", 1143}, {"IMAP Timeout", 60}}, 1143, 60000, false},
      // What POP3 values say is not for an IMAP account.
      {"POP3 values ignored", {{"POP3 Port", 1110}, {"POP3 Timeout", 5}, {"POP3 Skip Account", 1}}, 143, 0, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    // Without this, numbers written by an earlier case, such as the port 1993, would leak into the
    // next.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    AddImapAccount("00000001");
    for (const auto& [Name, Value] : C.Numbers) SetAccountNumber("00000001", Name, Value);
    // Seeds each field with a value the case does not expect, so a field that loading leaves
    // untouched fails its check.
    Imap().Host = "previous.host";
    Imap().Password = "previous";
    Imap().Port = 1;
    Imap().TimeOut = 1;
    Imap().SecureConnection = !C.Secure;
    EXPECT_EQ(dmResource->LoadImapAccount("00000001"), cmUnique);
    EXPECT_EQ(Imap().Host, "imap.example.test");
    EXPECT_EQ(Imap().UserID, "anna");
    EXPECT_TRUE(Imap().Password.empty());
    EXPECT_EQ(Imap().Port, C.Port);
    EXPECT_EQ(Imap().TimeOut, C.TimeOut);
    EXPECT_EQ(Imap().SecureConnection, C.Secure);
  }
  EXPECT_EQ(dmResource->LoadImapAccount("no such account"), cmSkip);
  // The host still held "imap.example.test" from the last case, so an empty one shows that loading
  // resets the client even when it returns cmSkip.
  EXPECT_EQ(Imap().Host, "");
  EXPECT_EQ(Imap().Port, 143);
}

TEST_F(ImapAccountsTest, ImapValueOfTheWrongTypeFailsNamingIt) {
  const char* Names[] = {"IMAP Port", "IMAP Timeout", "IMAP Secure Connection"};
  for (const char* Name : Names) {
    SCOPED_TRACE(Name);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    AddImapAccount("00000001");
    // The text "1" would read as a valid number; it is the string type of the value that must be
    // refused.
    SetAccountString("00000001", Name, "1");
    try {
      dmResource->LoadImapAccount("00000001");
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& E) {
      EXPECT_NE(E.Message().find(Name), std::string::npos) << E.Message();
    }
  }
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
  AddImapAccount("00000001");
  // The reverse mistake: a number replaces the server string that AddImapAccount has just written.
  SetAccountNumber("00000001", "IMAP Server", 7);
  EXPECT_THROW(dmResource->GetCacheFileName("00000001"), ERegistryException);
}

TEST_F(ImapAccountsTest, RememberedPasswordsOfImapAccountsSurviveThePurge) {
  AddImapAccount("imap");
  AddMailAccount("pop");
  WriteStoredPassword("imap", dmResource->ProtectPassword("imap secret"));
  WriteStoredPassword("pop", dmResource->ProtectPassword("pop secret"));
  // No account has this id, so its password is the one the purge must remove.
  WriteStoredPassword("gone", dmResource->ProtectPassword("old"));
  TStringList Accounts;
  dmResource->GetMailAccounts(Accounts);
  dmResource->PurgePasswords(Accounts);
  EXPECT_EQ(EnumNames(PasswordsKeyPath(), false), (std::vector<std::string>{"imap", "pop"}));
  // Surviving is not enough: the kept data must still turn back into the plain password when the
  // account is loaded.
  dmResource->LoadImapAccount("imap");
  EXPECT_EQ(Imap().Password, "imap secret");
}
