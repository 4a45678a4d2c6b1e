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

// The password remembered for the account, unprotected; empty when none is
// stored or when the stored one cannot be unprotected.
std::string ReadStoredPassword(const std::string& AccountId);
// Stores protected password data as the account's value, creating the store
// when needed; a refused write raises ERegistryException.
void WriteStoredPassword(const std::string& AccountId, const std::string& ProtectedData);
