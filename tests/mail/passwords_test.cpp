// Remembered passwords: protection, reading back and purging.
#include "MailFixture.h"

#include <wincrypt.h>

// Passwords are compared without printing them: a failing test must not put
// one into its output.

using namespace mailtest;

namespace {

using PasswordsTest = MailTest;

// Gives 256 bytes, 0x00 up to 0xFF, in order. The counter is an int because a char could never
// reach 256 to end the loop. The NUL comes first, so code that treats a password as a C string
// would see an empty one.
std::string AllBytes() {
  std::string S;
  for (int C = 0; C < 256; ++C) S += static_cast<char>(C);
  return S;
}

// Protected with extra entropy: valid protected data that this program,
// which asks without entropy, cannot unprotect, as with another user's data.
std::string ProtectedForSomeoneElse(const std::string& Password) {
  // DATA_BLOB has a non-const data pointer, hence the const_cast; CryptProtectData only reads its
  // input.
  DATA_BLOB In{static_cast<DWORD>(Password.size()), reinterpret_cast<BYTE*>(const_cast<char*>(Password.data()))};
  BYTE EntropyBytes[] = {1, 2, 3, 4};
  DATA_BLOB Entropy{sizeof(EntropyBytes), EntropyBytes};
  DATA_BLOB Out{0, nullptr};
  EXPECT_TRUE(CryptProtectData(&In, L"", &Entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &Out));
  // The bytes are copied by length, since protected data may hold NULs, and before LocalFree,
  // since CryptProtectData leaves its output buffer for the caller to free.
  std::string Result(reinterpret_cast<const char*>(Out.pbData), Out.cbData);
  LocalFree(Out.pbData);
  return Result;
}

// Each stored password is one registry value named by its account's id, so these names tell whose
// passwords exist.
std::vector<std::string> StoredNames() { return EnumNames(PasswordsKeyPath(), false); }

}  // namespace

TEST_F(PasswordsTest, AnyPasswordReadsBackExactly) {
  // Passwords with a NUL are built with an explicit length: "se\0cret" is 7 bytes, but the plain
  // const char* constructor would stop after "se".
  const std::pair<const char*, std::string> Cases[] = {
      {"empty", ""},
      {"letters", "secret"},
      {"one NUL", std::string(1, '\0')},
      {"NUL inside", std::string("se\0cret", 7)},
      {"every byte", AllBytes()},
      {"Cyrillic", "\xEF\xE0\xF0\xEE\xEB\xFC"},
      {"long", std::string(10000, 'x') + "end"},
      {"blanks", "  "},
  };
  for (const auto& [Title, Password] : Cases) {
    SCOPED_TRACE(Title);
    std::string Data = dmResource->ProtectPassword(Password);
    EXPECT_FALSE(Data.empty());
    // Shorter passwords are left out: find("") succeeds at position 0 in any string, and one or
    // two bytes can turn up in protected data by chance.
    if (Password.size() > 2) {
      EXPECT_EQ(Data.find(Password), std::string::npos) << "the password is stored in the clear";
    }
    EXPECT_TRUE(dmResource->UnprotectPassword(Data) == Password);
  }
}

TEST_F(PasswordsTest, DataThatCannotBeUnprotectedGivesAnEmptyPassword) {
  const std::string Good = dmResource->ProtectPassword("secret");
  const std::pair<const char*, std::string> Cases[] = {
      {"no bytes", ""},
      {"garbage", "not protected at all"},
      {"the plain password", "secret"},
      {"cut short", Good.substr(0, Good.size() / 2)},
      {"one byte short", Good.substr(0, Good.size() - 1)},
      {"someone else's", ProtectedForSomeoneElse("secret")},
  };
  for (const auto& [Title, Data] : Cases) {
    // A value that is not empty shows that the empty password really came from UnprotectPassword.
    // If the call threw, the assignment would not happen and the next check would fail too.
    std::string Password = "unchanged";
    EXPECT_NO_THROW(Password = dmResource->UnprotectPassword(Data)) << Title;
    EXPECT_TRUE(Password.empty()) << Title;
  }
  // The end of the data is its signature: no change there goes unnoticed.
  for (std::size_t I = Good.size() - 16; I < Good.size(); ++I) {
    std::string Changed = Good;
    // XOR with a nonzero constant changes the byte whatever its value, so no round tests unchanged
    // data.
    Changed[I] ^= 0x55;
    EXPECT_TRUE(dmResource->UnprotectPassword(Changed).empty()) << "byte " << I << " changed";
  }
}

TEST_F(PasswordsTest, LoadAccountTakesTheStoredPasswordOfItsAccountOnly) {
  AddMailAccount("00000001");
  AddMailAccount("00000002");
  AddMailAccount("00000003");
  AddMailAccount("00000004");
  AddMailAccount("00000005");
  // The five accounts differ in what is stored: a readable password, data that cannot be
  // unprotected, a value of the wrong type, nothing at all, and a protected empty password.
  WriteStoredPassword("00000001", dmResource->ProtectPassword("first secret"));
  SetRawValue(PasswordsKeyPath(), "00000002", REG_BINARY, ProtectedForSomeoneElse("second secret"));
  // 13 bytes are the 12 characters and the terminating NUL that a REG_SZ value carries. The text
  // is readable, yet must not be taken as a password.
  SetRawValue(PasswordsKeyPath(), "00000003", REG_SZ, std::string("third secret\0", 13));
  WriteStoredPassword("00000005", dmResource->ProtectPassword(""));

  const std::pair<const char*, const char*> Cases[] = {
      {"00000001", "first secret"}, {"00000002", ""}, {"00000003", ""}, {"00000004", ""}, {"00000005", ""},
  };
  for (const auto& [Id, Expected] : Cases) {
    // Pop3() is shared by all rounds. LoadAccount must overwrite this even when it finds no
    // password, or one account would log on with the password of another.
    Pop3().Password = "previous";
    EXPECT_NO_THROW(dmResource->LoadAccount(Id)) << Id;
    EXPECT_TRUE(Pop3().Password == Expected) << Id;
  }
  // An unreadable or absent password is no event for the log.
  EXPECT_FALSE(FileExists(LogName));
}

TEST_F(PasswordsTest, StoredValueIsProtectedBinary) {
  WriteStoredPassword("00000001", dmResource->ProtectPassword("secret"));
  DWORD Type = 0;
  std::string Data;
  // ASSERT ends the test here on failure, since Type and Data mean nothing without the value.
  ASSERT_TRUE(testsupport::GetRawValue(HKEY_CURRENT_USER, PasswordsKeyPath(), "00000001", Type, Data));
  EXPECT_EQ(Type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(Data.find("secret"), std::string::npos);
  EXPECT_TRUE(dmResource->UnprotectPassword(Data) == "secret");
  EXPECT_EQ(StoredNames(), std::vector<std::string>{"00000001"});
}

TEST_F(PasswordsTest, PurgeKeepsTheListedAccountsWhateverTheirLetterCase) {
  // Each password equals the id it is stored under, so a password read back later tells which
  // value it came from.
  for (const char* Id : {"00000001", "00000002", "0000000a", "0000000B", "gone", "Gone Too"})
    WriteStoredPassword(Id, dmResource->ProtectPassword(Id));
  TStringList Accounts;
  // Two ids differ from the stored names in letter case, and one has no stored password, which the
  // purge must tolerate.
  for (const char* Id : {"00000001", "0000000A", "0000000b", "not stored"}) Accounts.Add(Id);
  dmResource->PurgePasswords(Accounts);

  std::vector<std::string> Kept = StoredNames();
  std::sort(Kept.begin(), Kept.end());
  // Kept values retain their stored spelling. Sorting is by byte, so "0000000B" (0x42) comes
  // before "0000000a" (0x61).
  EXPECT_EQ(Kept, (std::vector<std::string>{"00000001", "0000000B", "0000000a"}));
  Pop3().Password.clear();
  AddMailAccount("0000000A");
  dmResource->LoadAccount("0000000A");
  // The value stored as "0000000a" is found for the account "0000000A", because registry value
  // names ignore case. That is why the purge must ignore it too.
  EXPECT_TRUE(Pop3().Password == "0000000a");
}

TEST_F(PasswordsTest, PurgeWithoutMailAccountsDeletesEveryPassword) {
  for (const char* Id : {"00000001", "00000002"}) WriteStoredPassword(Id, dmResource->ProtectPassword(Id));
  // An empty name addresses the key's default value, so the purge meets more than account ids
  // here.
  SetRawValue(PasswordsKeyPath(), "", REG_SZ, std::string(1, '\0'));
  TStringList Accounts;
  // An empty list means that no account is left, not that there is nothing to do.
  dmResource->PurgePasswords(Accounts);
  EXPECT_TRUE(StoredNames().empty());
}

TEST_F(PasswordsTest, PurgeWithoutAStoreCreatesNothing) {
  TStringList Accounts;
  Accounts.Add("00000001");
  EXPECT_NO_THROW(dmResource->PurgePasswords(Accounts));
  // Opening the key for the purge must not create it.
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, PasswordsKeyPath()));
}

TEST_F(PasswordsTest, PurgeAfterListingDropsVanishedAndBrokenAccounts) {
  AddMailAccount("00000001");
  AddMailAccount("00000002");
  AddMailAccount("00000003");
  SetAccountNumber("00000003", "POP3 Skip Account", 1);
  SetAccountString("00000004", "POP3 Server", "pop.example.test");  // lost its "SMTP Server"
  // Account 00000002 gets no password and 00000009 has no account. Of the rest, 00000003 is
  // skipped in checking but still an account, so its password stays, while 00000004 is too
  // incomplete to be listed.
  for (const char* Id : {"00000001", "00000003", "00000004", "00000009"})
    WriteStoredPassword(Id, dmResource->ProtectPassword(Id));

  TStringList Accounts;
  dmResource->GetMailAccounts(Accounts);
  dmResource->PurgePasswords(Accounts);
  std::vector<std::string> Kept = StoredNames();
  std::sort(Kept.begin(), Kept.end());
  EXPECT_EQ(Kept, (std::vector<std::string>{"00000001", "00000003"}));
}

TEST_F(PasswordsTest, EncryptionMarksArePurgedWithThePasswordsAndHoldWhateverTheServer) {
  AddMailAccount("00000001");
  AddMailAccount("00000003");
  SetAccountNumber("00000003", "POP3 Skip Account", 1);
  for (const char* Id : {"00000001", "00000003", "00000009"}) dmResource->SetAccountRequiresTls(Id, "pop.example.test");
  TStringList Accounts;
  dmResource->GetMailAccounts(Accounts);
  // No password was stored in this test, so the purge must reach the marks even when the password
  // key is missing.
  dmResource->PurgePasswords(Accounts);
  std::vector<std::string> Kept = EnumNames(RequireTlsKeyPath(), false);
  std::sort(Kept.begin(), Kept.end());
  EXPECT_EQ(Kept, (std::vector<std::string>{"00000001", "00000003"}));
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, PasswordsKeyPath())) << "no password store was made";

  // The value names the server the mark was made for; a mark for any name
  // holds, so that renaming the server is no way to the clear.
  struct TCase {
    const char* Title;
    DWORD Type;
    std::string Data;
  };
  // The value's presence alone decides, not its type or content: even a REG_DWORD of zero counts
  // as a mark.
  const TCase Cases[] = {
      {"the server named", REG_SZ, std::string("pop.example.test", 17)},
      {"another server", REG_SZ, std::string("pop.old.test", 13)},
      {"no name", REG_SZ, std::string(1, '\0')},
      {"not written by the program", REG_DWORD, std::string(4, '\0')},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    SetRawValue(RequireTlsKeyPath(), "00000001", C.Type, C.Data);
    EXPECT_TRUE(dmResource->GetAccountRequiresTls("00000001"));
  }
  // An account without a value has no mark, which shows that the answers above are not simply
  // constant.
  EXPECT_FALSE(dmResource->GetAccountRequiresTls("00000002"));
}

TEST_F(PasswordsTest, StoredPasswordGoesOnlyToTheServerItWasTypedFor) {
  struct TCase {
    const char* Title;
    std::string Plain;     // what the value protects
    const char* Server;    // the account's server now
    std::string Password;  // what the logon gets
  };
  // Mixes Latin letters with umlauts and a Cyrillic letter. Neither Windows-1251 nor Windows-1252
  // holds them all, so a detour through either would lose characters.
  const std::string Utf8 = "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC\xD0\xB6";
  // Servers are compared as names, ignoring letter case and one trailing dot; nothing is resolved,
  // so "localhost" does not match 127.0.0.1. The handwritten records show the layout: a NUL, a
  // form letter, the server, a NUL, the password. The cut one is 1 + 1 + 16 = 18 bytes and lacks
  // the second NUL. Both broken records give an empty password, not their raw bytes.
  const TCase Cases[] = {
      {"typed for this server", StoredPasswordRecord("pop.example.test", Utf8, true), "pop.example.test", Utf8},
      {"other letter case", StoredPasswordRecord("pop.example.test", Utf8, true), "POP.Example.TEST", Utf8},
      {"trailing dot", StoredPasswordRecord("pop.example.test", Utf8, true), "pop.example.test.", Utf8},
      {"typed with a trailing dot", StoredPasswordRecord("Pop.Example.Test.", Utf8, true), "pop.example.test", Utf8},
      {"another name of the same host", StoredPasswordRecord("localhost", Utf8, true), "127.0.0.1", ""},
      {"another server", StoredPasswordRecord("pop.example.test", Utf8, true), "pop.example.test.evil", ""},
      {"ANSI form, this server", StoredPasswordRecord("pop.example.test", "p\xE4ss", false), "pop.example.test",
       "p\xE4ss"},
      {"ANSI form, another server", StoredPasswordRecord("pop.example.test", "p\xE4ss", false), "127.0.0.1", ""},
      {"every byte", StoredPasswordRecord("pop.example.test", AllBytes(), true), "pop.example.test", AllBytes()},
      // Stored by an older version: its bytes, for whatever the server.
      {"older version", "p\xE4ss", "pop.example.test", "p\xE4ss"},
      {"older version, the server renamed", "p\xE4ss", "127.0.0.1", "p\xE4ss"},
      {"a record cut short", std::string("\0Upop.example.test", 18), "pop.example.test", ""},
      {"a record of an unknown form", std::string("\0Xpop.example.test\0secret", 25), "pop.example.test", ""},
  };
  AddMailAccount("00000001");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    WriteStoredPassword("00000001", dmResource->ProtectPassword(C.Plain));
    // The server is passed in here, while LoadAccount below takes it from the account's settings,
    // so the setting must be written before that call. Both ways must give the same password.
    EXPECT_TRUE(ReadStoredPassword("00000001", C.Server) == C.Password);
    SetAccountString("00000001", "POP3 Server", C.Server);
    Pop3().Password = "previous";
    dmResource->LoadAccount("00000001");
    EXPECT_TRUE(Pop3().Password == C.Password);
  }
}
