// Where the mail client keeps its accounts and where the program keeps the
// passwords it was allowed to remember.
#pragma once

#include <string>

// The mail client's account store under HKEY_CURRENT_USER; one subkey per account.
extern const char* const AccountsKey;
// The remembered passwords: one binary value per account id, below the settings key.
std::string PasswordsKeyPath();
// The accounts that must be checked encrypted: a string value per account
// id, the server's name, below the settings key beside the passwords.
std::string RequireTlsKeyPath();

// The name every account's cache file of seen ids ends in, and the pattern
// that finds them all.
extern const char* const CacheFileExtension;
extern const char* const CacheFilePattern;

// The full path of one account's key in the account store.
std::string AccountKeyPath(const std::string& AccountId);

// A remembered password as its value holds it, unprotected. The value is
// the protection of a record: a NUL, a letter for the password's form ("U"
// UTF-8, "A" the ANSI code page), the name of the server it was typed for,
// a NUL, and the password's bytes. Older versions stored the ANSI
// password's bytes alone, which never begin with a NUL (the logon dialog
// cannot hold one): such a password has no server yet.
struct TStoredPassword {
  std::string Password;  // the bytes the logon sends
  bool Utf8 = false;     // else in the ANSI code page
  std::string Server;    // empty for a password of an older version
};
TStoredPassword ReadStoredPasswordRecord(const std::string& AccountId);
// The record of a password typed for Server.
std::string StoredPasswordRecord(const std::string& Server, const std::string& Password, bool Utf8);
// Whether two server names name the same server: letter case and a
// trailing dot aside, they are the same text.
bool SameServerName(const std::string& A, const std::string& B);
// The password remembered for the account and its server Server; empty when
// none is stored, when the stored one cannot be unprotected, or when it was
// typed for another server. One stored by an older version counts for
// whatever server the account names.
std::string ReadStoredPassword(const std::string& AccountId, const std::string& Server);
// Stores protected password data as the account's value, creating the store
// when needed; a refused write raises ERegistryException.
void WriteStoredPassword(const std::string& AccountId, const std::string& ProtectedData);
