// The one account each benchmark checks, written as the mail program keeps it.
#pragma once

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "core/uData.h"
#include "mail/uAccounts.h"

// Account 00000001 on the loopback server's Port, for Protocol "POP3" or
// "IMAP", with its password remembered and no cache file yet; the name of
// that cache file.
inline std::string WriteBenchAccount(const std::string& Protocol, const char* Port, const char* User,
                                     const char* Password) {
  const std::string Id = "00000001";
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
  const std::string Key = AccountKeyPath(Id);
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, "SMTP Server", "127.0.0.1");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, Protocol + " Server", "127.0.0.1");
  testsupport::SetStringValue(HKEY_CURRENT_USER, Key, Protocol + " User Name", User);
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, Protocol + " Port", static_cast<DWORD>(std::atoi(Port)));
  testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, Protocol + " Timeout", 120);
  if (Protocol == "POP3") testsupport::SetDwordValue(HKEY_CURRENT_USER, Key, "Leave Mail On Server", 1);
  WriteStoredPassword(Id, dmResource->ProtectPassword(Password));
  const std::string Cache = dmResource->GetCacheFileName(Id);
  DeleteFileA(Cache.c_str());
  return Cache;
}
