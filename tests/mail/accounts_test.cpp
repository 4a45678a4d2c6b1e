// Mail accounts as the check reads them, and their cache file names.
#include <algorithm>
#include <climits>

#include "MailFixture.h"

using namespace mailtest;

namespace {

using AccountsTest = MailTest;

// The leading \x01 keeps this marker apart from the table's real server and user names, and from
// the empty string, which stands for a value that is written but empty.
const std::string Missing = "\x01missing";  // a value that is not written at all

// The path keeps its trailing backslash, so the tests append a bare file name to it.
std::string ExeDir() { return ExtractFilePath(ParamStr(0)); }

// The explicit size carries embedded and trailing NULs through; a string built from the pointer
// alone would end at the first one.
std::string Bytes(const char* Data, std::size_t Size) { return std::string(Data, Size); }

// Copies the number's memory as it lies, so on Windows the low byte comes first: 110 becomes 6E 00
// 00 00, the layout of a REG_DWORD.
std::string DwordBytes(uint32_t Value) { return std::string(reinterpret_cast<const char*>(&Value), sizeof(Value)); }

}  // namespace

TEST_F(AccountsTest, MailAccountsAreThoseWithBothServersInRegistryOrder) {
  struct TCase {
    const char* Id;
    bool Smtp;
    bool Pop3;
    bool Listed;
  };
  // Neighbours that are both dropped catch a walk that skips the entry after a deletion.
  const TCase Cases[] = {
      {"00000001", true, true, true},  {"00000002", false, true, false},   {"00000003", true, false, false},
      {"00000004", true, true, true},  {"00000005", false, false, false},  {"00000006", false, true, false},
      {"00000007", true, true, true},  {"Mail Account", true, true, true}, {"news", true, false, false},
      {"zz last", false, true, false},
  };
  // Every key gets an "Account Name", so an account with neither server, such as 00000005, is
  // still a key with content and is dropped for its missing servers alone.
  for (const auto& C : Cases) {
    CreateAccountKey(C.Id);
    if (C.Smtp) SetAccountString(C.Id, "SMTP Server", "smtp.example.test");
    if (C.Pop3) SetAccountString(C.Id, "POP3 Server", "pop.example.test");
    SetAccountString(C.Id, "Account Name", C.Id);
  }
  // The expected list follows the registry's own enumeration instead of the table, so the check
  // does not depend on where names like "Mail Account" or "zz last" sort.
  std::vector<std::string> Expected;
  for (const std::string& Id : EnumNames(AccountsKey, true)) {
    auto Case = std::find_if(std::begin(Cases), std::end(Cases), [&](const TCase& C) { return Id == C.Id; });
    // A key that the table does not know ends the test here, before Case is dereferenced.
    ASSERT_NE(Case, std::end(Cases)) << Id;
    if (Case->Listed) Expected.push_back(Id);
    EXPECT_EQ(dmResource->IsMailAccount(Id), Case->Listed) << Id;
  }
  TStringList Accounts;
  // An entry from before the call shows whether GetMailAccounts replaces the list's content or
  // appends to it.
  Accounts.Add("stale entry");
  dmResource->GetMailAccounts(Accounts);
  EXPECT_EQ(ToVector(Accounts), Expected);
  // The listed accounts are 00000001, 00000004, 00000007 and "Mail Account". The fixed count also
  // catches an enumeration that came back short, which would shorten Expected along with the
  // result.
  EXPECT_EQ(Accounts.Count(), 4);
}

// An account is a mail account when both server values exist. Being usable is a different matter:
// a number stored as "POP3 Server" passes here but makes LoadAccount throw.
TEST_F(AccountsTest, ServerValuesCountByExistenceWhateverTheirTypeAndContent) {
  // The two forms of an empty string: data of one NUL byte, and data of no bytes at all.
  SetAccountValue("empty", "SMTP Server", REG_SZ, std::string(1, '\0'));
  SetAccountValue("empty", "POP3 Server", REG_SZ, "");
  SetAccountValue("numbers", "SMTP Server", REG_DWORD, DwordBytes(7));
  SetAccountValue("numbers", "POP3 Server", REG_BINARY, "\x01\x02");
  SetAccountValue("none type", "SMTP Server", REG_NONE, "");
  SetAccountValue("none type", "POP3 Server", REG_MULTI_SZ, Bytes("a\0b\0\0", 5));
  AddMailAccount("skipped");
  // The skip flag does not take an account off the list; it acts later, when LoadAccount answers
  // cmSkip.
  SetAccountNumber("skipped", "POP3 Skip Account", 1);
  // Only the values count: a subkey named like them is not one.
  CreateAccountKey("subkeys\\SMTP Server");
  // Creating a nested path creates its parents too, so "subkeys" ends up as an account key with
  // two subkeys and no values.
  CreateAccountKey("subkeys\\POP3 Server");

  for (const char* Id : {"empty", "numbers", "none type", "skipped"}) EXPECT_TRUE(dmResource->IsMailAccount(Id)) << Id;
  EXPECT_FALSE(dmResource->IsMailAccount("subkeys"));
  EXPECT_FALSE(dmResource->IsMailAccount("no such account"));

  TStringList Accounts;
  dmResource->GetMailAccounts(Accounts);
  EXPECT_EQ(Accounts.Count(), 4);
  EXPECT_EQ(Accounts.IndexOf("subkeys"), -1);
}

// Covers two states that must look alike to the caller: no accounts key at all, and an accounts
// key without subkeys. In both the list has to lose what it held before.
TEST_F(AccountsTest, NoAccountStoreGivesAnEmptyList) {
  TStringList Accounts;
  Accounts.Add("00000001");
  dmResource->GetMailAccounts(Accounts);
  EXPECT_EQ(Accounts.Count(), 0);

  CloseKey(CreateKey(AccountsKey));
  // The first call emptied the list, so it is filled again; otherwise the second check would pass
  // even if the call did nothing.
  Accounts.Add("00000001");
  dmResource->GetMailAccounts(Accounts);
  EXPECT_EQ(Accounts.Count(), 0);
}

// The name is server, dot, user and ".mil". A part that is empty or missing drops out together
// with its dot, and with both gone there is no name at all.
TEST_F(AccountsTest, CacheFileNameFromServerAndUser) {
  struct TCase {
    std::string Server;  // Missing: no such value
    std::string User;
    std::string Expected;  // file name in the executable's directory; empty: no file
  };
  // A "%" on its own stays as it is, but once another character needs escaping it becomes %25:
  // "100%" is kept, while "100%\x" gives 100%25%5Cx. A device name counts up to the first dot and
  // with trailing blanks ignored, and only its first letter is escaped: "NUL" with user "anna"
  // becomes %4EUL.anna.mil, 4E being the code of "N".
  const TCase Cases[] = {
      {"pop3host", "anna", "pop3host.anna.mil"},
      {"", "anna", "anna.mil"},
      {Missing, "anna", "anna.mil"},
      {"pop3host", "", "pop3host.mil"},
      {"pop3host", Missing, "pop3host.mil"},
      {"", "", ""},
      {Missing, Missing, ""},
      {"mail.host", "first.last", "mail.host.first.last.mil"},
      {"Mail.Host", "Anna", "Mail.Host.Anna.mil"},
      {"pop3host", "anna@example.test", "pop3host.anna@example.test.mil"},
      {"host with blanks ", " user", "host with blanks . user.mil"},
      {"pop3host", "100%", "pop3host.100%.mil"},
      {"pop3host", "%5C", "pop3host.%5C.mil"},
      {"pop3host", "\xEF\xE0\xEF\xE0", "pop3host.\xEF\xE0\xEF\xE0.mil"},
      // Characters a file name cannot hold are escaped, and "%" with them.
      {"pop3host", "DOMAIN\\user", "pop3host.DOMAIN%5Cuser.mil"},
      {"pop3host", "100%\\x", "pop3host.100%25%5Cx.mil"},
      {"..\\..\\windows\\evil", "", "..%5C..%5Cwindows%5Cevil.mil"},
      {"a/b:c*d", "e?f\"g<h>i|j", "a%2Fb%3Ac%2Ad.e%3Ff%22g%3Ch%3Ei%7Cj.mil"},
      {"C:\\evil", "", "C%3A%5Cevil.mil"},
      {"tab\there", "line\r\nend", "tab%09here.line%0D%0Aend.mil"},
      // Only dots still name a file in the directory.
      {"..", "", "...mil"},
      {".", ".", "....mil"},
      {"", "..", "...mil"},
      // Device names are files only when escaped.
      {"", "con", "%63on.mil"},
      {"NUL", "anna", "%4EUL.anna.mil"},
      {"com1", "", "%63om1.mil"},
      {"lpt9 ", "x", "%6Cpt9 .x.mil"},
      {"console", "", "console.mil"},
      {"com10", "", "com10.mil"},
      {"com0", "", "com0.mil"},
  };
  for (const auto& C : Cases) {
    // Starting from a deleted key keeps a value of the previous case from showing up in one that
    // is marked Missing.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    CreateAccountKey("00000001");
    if (C.Server != Missing) SetAccountString("00000001", "POP3 Server", C.Server);
    if (C.User != Missing) SetAccountString("00000001", "POP3 User Name", C.User);
    std::string Name = dmResource->GetCacheFileName("00000001");
    SCOPED_TRACE("server \"" + C.Server + "\", user \"" + C.User + "\"");
    if (C.Expected.empty()) {
      EXPECT_EQ(Name, "");
    } else {
      EXPECT_EQ(Name, ExeDir() + C.Expected);
      // Holds the table to the rule as well: an expected name with a separator in it could match
      // above, but would fail here.
      EXPECT_EQ(ExtractFilePath(Name), ExeDir());
    }
  }
}

TEST_F(AccountsTest, EscapedCacheFileNamesAreDistinctWorkingFiles) {
  const char* const Users[] = {"DOMAIN\\user", "DOMAIN/user", "DOMAIN%5Cuser\\", "DOMAIN:user", "con", "a*b?"};
  std::vector<std::string> Names;
  for (const char* User : Users) {
    // The same account is rewritten for each user; only the user name changes between the names
    // collected.
    AddMailAccount("00000001", "pop3host", User);
    Names.push_back(dmResource->GetCacheFileName("00000001"));
  }
  // Sorting brings equal names next to each other, which is what adjacent_find needs to see a
  // duplicate.
  std::vector<std::string> Sorted = Names;
  std::sort(Sorted.begin(), Sorted.end());
  EXPECT_EQ(std::adjacent_find(Sorted.begin(), Sorted.end()), Sorted.end());
  for (const std::string& Name : Names) {
    testsupport::WriteFileBytes(Name, "id-1\r\n");
    EXPECT_EQ(testsupport::ReadFileBytes(Name), "id-1\r\n") << Name;
    // Reading back is not proof enough: on NTFS a ":" in a name opens a stream of a file with a
    // shorter name, and that reads back just as well. The search asks the directory for an entry
    // under the full name.
    WIN32_FIND_DATAA Found;
    HANDLE Find = FindFirstFileA((ExeDir() + ExtractFileName(Name)).c_str(), &Found);
    EXPECT_NE(Find, INVALID_HANDLE_VALUE) << Name;
    if (Find != INVALID_HANDLE_VALUE) FindClose(Find);
    testsupport::DeleteFileIfExists(Name);
  }
}

// The name depends on the server and user values and not on the account's id. Letter case is
// carried over unchanged, so "anna" and "Anna" give different strings.
TEST_F(AccountsTest, AccountsWithTheSameServerAndUserShareOneCacheFile) {
  AddMailAccount("00000001", "pop3host", "anna");
  AddMailAccount("00000002", "pop3host", "anna");
  AddMailAccount("00000003", "pop3host", "Anna");
  EXPECT_EQ(dmResource->GetCacheFileName("00000001"), dmResource->GetCacheFileName("00000002"));
  EXPECT_NE(dmResource->GetCacheFileName("00000001"), dmResource->GetCacheFileName("00000003"));
  // An account without a key gives the empty name, as one without server and user does, and throws
  // nothing.
  EXPECT_EQ(dmResource->GetCacheFileName("no such account"), "");
}

TEST_F(AccountsTest, StringValuesAreTakenAsStoredUpToTheirFirstNul) {
  // The 11 bytes are the ten characters and their NUL. The type asks for expansion, but %TEMP% has
  // to reach both the file name and Pop3().Host unexpanded.
  SetAccountValue("00000001", "POP3 Server", REG_EXPAND_SZ, Bytes("%TEMP%host\0", 11));
  // All 12 bytes are stored, yet the value ends after "anna"; what follows the first NUL must not
  // get into the user or the file name.
  SetAccountValue("00000001", "POP3 User Name", REG_SZ, Bytes("anna\0hidden\0", 12));
  EXPECT_EQ(dmResource->GetCacheFileName("00000001"), ExeDir() + "%TEMP%host.anna.mil");
  EXPECT_EQ(dmResource->LoadAccount("00000001"), cmAll);
  EXPECT_EQ(Pop3().Host, "%TEMP%host");
  EXPECT_EQ(Pop3().UserID, "anna");
}

// Each case writes only the values it names, so the rest show the defaults: port 110, time-out 0
// and mode cmAll.
TEST_F(AccountsTest, LoadAccountSettingsAndMode) {
  struct TCase {
    const char* Title;
    std::vector<std::pair<const char*, DWORD>> Numbers;
    bool Strings;  // "POP3 Server" and "POP3 User Name" present
    int32_t Port;
    int32_t TimeOut;
    TCheckMode Mode;
  };
  // The stored time-out is taken as signed, multiplied by 1000 and held within 32 bits: 60 gives
  // 60000, while 3000000 would give 3000000000 and stops at INT_MAX. For the two flags any value
  // but 0 means yes, and skip goes before leave mail. 256 has a zero low byte, so a flag cut down
  // to one byte would read it as no.
  const TCase Cases[] = {
      {"empty key", {}, false, 110, 0, cmAll},
      {"servers only", {}, true, 110, 0, cmAll},
      {"port and time-out", {{"POP3 Port", 1110}, {"POP3 Timeout", 60}}, true, 1110, 60000, cmAll},
      {"port as signed", {{"POP3 Port", 0xFFFFFFFF}}, true, -1, 0, cmAll},
      {"negative time-out", {{"POP3 Timeout", static_cast<DWORD>(-5)}}, true, 110, -5000, cmAll},
      {"time-out beyond 32 bits", {{"POP3 Timeout", 3000000}}, true, 110, INT_MAX, cmAll},
      {"time-out far below", {{"POP3 Timeout", 0x80000000}}, true, 110, INT_MIN, cmAll},
      {"leave mail 0", {{"Leave Mail On Server", 0}}, true, 110, 0, cmAll},
      {"leave mail 1", {{"Leave Mail On Server", 1}}, true, 110, 0, cmUnique},
      {"leave mail -1", {{"Leave Mail On Server", 0xFFFFFFFF}}, true, 110, 0, cmUnique},
      {"skip 0", {{"Leave Mail On Server", 1}, {"POP3 Skip Account", 0}}, true, 110, 0, cmUnique},
      {"skip wins",
       {{"Leave Mail On Server", 1}, {"POP3 Skip Account", 1}, {"POP3 Timeout", 9}},
       true,
       110,
       9000,
       cmSkip},
      {"skip 256", {{"POP3 Skip Account", 256}}, false, 110, 0, cmSkip},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    CreateAccountKey("00000001");
    if (C.Strings) {
      SetAccountString("00000001", "POP3 Server", "pop.example.test");
      SetAccountString("00000001", "POP3 User Name", "anna");
    }
    for (const auto& [Name, Value] : C.Numbers) SetAccountNumber("00000001", Name, Value);
    // What the previous account left must not show through.
    Pop3().Host = "previous.host";
    Pop3().UserID = "previous";
    Pop3().Password = "previous";
    // No case expects port 995 or time-out 1, so a field that LoadAccount leaves untouched cannot
    // pass for one that it set.
    Pop3().Port = 995;
    Pop3().TimeOut = 1;

    EXPECT_EQ(dmResource->LoadAccount("00000001"), C.Mode);
    EXPECT_EQ(Pop3().Host, C.Strings ? "pop.example.test" : "");
    EXPECT_EQ(Pop3().UserID, C.Strings ? "anna" : "");
    EXPECT_TRUE(Pop3().Password.empty());
    EXPECT_EQ(Pop3().Port, C.Port);
    EXPECT_EQ(Pop3().TimeOut, C.TimeOut);
  }
}

// The reset comes before the key is opened. A caller that gets cmSkip therefore finds the defaults
// in the POP3 client, not the previous account's host and password.
TEST_F(AccountsTest, AccountKeyThatCannotBeOpenedIsSkippedAfterTheReset) {
  Pop3().Host = "previous.host";
  Pop3().UserID = "previous";
  Pop3().Password = "previous";
  Pop3().Port = 995;
  Pop3().TimeOut = 1;
  EXPECT_EQ(dmResource->LoadAccount("no such account"), cmSkip);
  EXPECT_EQ(Pop3().Host, "");
  EXPECT_EQ(Pop3().UserID, "");
  EXPECT_TRUE(Pop3().Password.empty());
  EXPECT_EQ(Pop3().Port, 110);
  EXPECT_EQ(Pop3().TimeOut, 0);
  // A missing account key is an ordinary skip and leaves no log file behind.
  EXPECT_FALSE(FileExists(LogName));
}

TEST_F(AccountsTest, ValueOfTheWrongTypeFailsTheAccountNamingTheValue) {
  struct TCase {
    const char* Name;
    DWORD Type;
    std::string Data;
    bool FailsCacheFileName;
  };
  // The type decides, not the bytes: REG_BINARY with the same four bytes as a valid number fails
  // too. GetCacheFileName reads only the server and the user, so a bad port or flag does not
  // disturb it.
  const TCase Cases[] = {
      {"POP3 Port", REG_SZ, Bytes("110\0", 4), false},
      {"POP3 Port", REG_DWORD_BIG_ENDIAN, DwordBytes(110), false},
      {"POP3 Port", REG_BINARY, DwordBytes(110), false},
      {"POP3 Port", REG_QWORD, Bytes("\x6e\0\0\0\0\0\0\0", 8), false},
      {"POP3 Timeout", REG_EXPAND_SZ, Bytes("60\0", 3), false},
      {"Leave Mail On Server", REG_SZ, Bytes("1\0", 2), false},
      {"POP3 Skip Account", REG_SZ, Bytes("0\0", 2), false},
      {"POP3 Server", REG_DWORD, DwordBytes(1), true},
      {"POP3 Server", REG_MULTI_SZ, Bytes("host\0\0", 6), true},
      {"POP3 User Name", REG_BINARY, "anna", true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " of type " + std::to_string(C.Type));
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    AddMailAccount("00000001");
    // Skipped, and the skip flag is read last: the bad value fails it all the same.
    if (std::string(C.Name) != "POP3 Skip Account") SetAccountNumber("00000001", "POP3 Skip Account", 1);
    // Replaces the good value of the same name written above, so exactly one value of the account
    // is wrong and the message can name only that one.
    SetAccountValue("00000001", C.Name, C.Type, C.Data);

    EXPECT_TRUE(dmResource->IsMailAccount("00000001"));
    try {
      dmResource->LoadAccount("00000001");
      ADD_FAILURE() << "LoadAccount did not fail";
    } catch (const ERegistryException& E) {
      // EXPECT_THROW would not show the message, hence the explicit try. The value's name has to
      // appear in single quotes.
      EXPECT_NE(E.Message().find(std::string("'") + C.Name + "'"), std::string::npos) << E.Message();
    }
    if (C.FailsCacheFileName) {
      EXPECT_THROW(dmResource->GetCacheFileName("00000001"), ERegistryException);
    } else {
      EXPECT_EQ(dmResource->GetCacheFileName("00000001"), ExeDir() + "pop.example.test.anna.mil");
    }
  }
}
