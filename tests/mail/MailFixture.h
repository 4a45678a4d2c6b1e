// The data module with a POP3 client of its own, on an account store and a
// password store that each test begins without.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataModuleFixture.h"
#include "mail/uAccounts.h"

namespace mailtest {

// The opened key, created when missing; the caller closes it.
inline HKEY CreateKey(const std::string& Path) {
  HKEY Key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str() + 1, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS)
      << Path;
  return Key;
}

inline void CloseKey(HKEY Key) {
  if (Key) RegCloseKey(Key);
}

// A value of any type and content.
inline void SetRawValue(const std::string& Path, const std::string& Name, DWORD Type, const std::string& Data) {
  HKEY Key = CreateKey(Path);
  LONG Rc = RegSetValueExA(Key, Name.c_str(), 0, Type, reinterpret_cast<const BYTE*>(Data.data()),
                           static_cast<DWORD>(Data.size()));
  CloseKey(Key);
  EXPECT_EQ(Rc, ERROR_SUCCESS) << Name;
}

// The names of a key's subkeys or values, in the order the registry enumerates them.
inline std::vector<std::string> EnumNames(const std::string& Path, bool SubKeys) {
  std::vector<std::string> Names;
  HKEY Key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, Path.c_str() + 1, 0, KEY_READ, &Key) != ERROR_SUCCESS) return Names;
  char Name[1024];
  for (DWORD I = 0;; ++I) {
    DWORD Length = sizeof(Name);
    LONG Rc = SubKeys ? RegEnumKeyExA(Key, I, Name, &Length, nullptr, nullptr, nullptr, nullptr)
                      : RegEnumValueA(Key, I, Name, &Length, nullptr, nullptr, nullptr, nullptr);
    if (Rc != ERROR_SUCCESS) break;
    Names.emplace_back(Name, Length);
  }
  RegCloseKey(Key);
  return Names;
}

inline std::vector<std::string> ToVector(const TStringList& List) {
  std::vector<std::string> Items;
  for (int I = 0; I < List.Count(); ++I) Items.push_back(List[I]);
  return Items;
}

inline void SetAccountValue(const std::string& Id, const std::string& Name, DWORD Type, const std::string& Data) {
  SetRawValue(AccountKeyPath(Id), Name, Type, Data);
}
inline void SetAccountString(const std::string& Id, const std::string& Name, const std::string& Value) {
  testsupport::SetStringValue(HKEY_CURRENT_USER, AccountKeyPath(Id), Name, Value);
}
inline void SetAccountNumber(const std::string& Id, const std::string& Name, DWORD Value) {
  testsupport::SetDwordValue(HKEY_CURRENT_USER, AccountKeyPath(Id), Name, Value);
}
inline void CreateAccountKey(const std::string& Id) { CloseKey(CreateKey(AccountKeyPath(Id))); }
// A POP3 mail account as the mail client writes it.
inline void AddMailAccount(const std::string& Id, const std::string& Server = "pop.example.test",
                           const std::string& User = "anna") {
  SetAccountString(Id, "SMTP Server", "smtp.example.test");
  SetAccountString(Id, "POP3 Server", Server);
  SetAccountString(Id, "POP3 User Name", User);
}

}  // namespace mailtest

class MailTest : public DataModuleTest {
 protected:
  void SetUp() override {
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
    dmResource->FPop3 = new TNMPOP3(dmResource);
  }
  void TearDown() override {
    dmResource->FPop3->Free();
    dmResource->FPop3 = nullptr;
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
  }

  TNMPOP3& Pop3() { return *dmResource->FPop3; }

  // The account "imap" on an IMAP server, its password stored as the program
  // stores it; a TimeOut of 0 leaves the program's own. The account's cache
  // file, deleted here, comes back for the test to clear when it is done.
  std::string SetUpImapAccount(const std::string& Host, int Port, const std::string& User, const std::string& Password,
                               DWORD TimeOut) {
    mailtest::SetAccountString("imap", "SMTP Server", "smtp.example.test");
    mailtest::SetAccountString("imap", "IMAP Server", Host);
    mailtest::SetAccountString("imap", "IMAP User Name", User);
    mailtest::SetAccountNumber("imap", "IMAP Port", static_cast<DWORD>(Port));
    if (TimeOut != 0) mailtest::SetAccountNumber("imap", "IMAP Timeout", TimeOut);
    WriteStoredPassword("imap", dmResource->ProtectPassword(Password));
    std::string Cache = dmResource->GetCacheFileName("imap");
    testsupport::DeleteFileIfExists(Cache);
    return Cache;
  }
};
