// The mail client's accounts as the check sees them, and their cache file names.
#include "mail/uAccounts.h"

#include <algorithm>
#include <limits>

#include "core/uData.h"

const char* const AccountsKey = "\\SOFTWARE\\Microsoft\\Internet Account Manager\\Accounts";
const char* const CacheFileExtension = ".mil";
const char* const CacheFilePattern = "*.mil";

namespace {

const char kSmtpServer[] = "SMTP Server";
const char kPop3Server[] = "POP3 Server";
const char kPop3Port[] = "POP3 Port";
const char kPop3UserName[] = "POP3 User Name";
const char kPop3Timeout[] = "POP3 Timeout";
const char kLeaveMailOnServer[] = "Leave Mail On Server";
const char kPop3SkipAccount[] = "POP3 Skip Account";
const char kPop3SecureConnection[] = "POP3 Secure Connection";

// IMAP accounts, named as the POP3 values are.
const char kImapServer[] = "IMAP Server";
const char kImapPort[] = "IMAP Port";
const char kImapUserName[] = "IMAP User Name";
const char kImapTimeout[] = "IMAP Timeout";
const char kImapSecureConnection[] = "IMAP Secure Connection";
const int32_t kDefaultImapPort = 143;
const int32_t kDefaultImapsPort = 993;
// Begins an IMAP account's cache file name. A POP3 cache file begins with
// its server's name whenever it is ever written (a check of an account
// without a server never gets as far as writing), and no host name that
// resolves holds "#", so the two kinds never share a file.
const char kImapCachePrefix[] = "imap#";

const int32_t kDefaultPop3Port = 110;
const int32_t kDefaultPop3sPort = 995;

// Characters that end a path component or that Windows file names cannot hold.
bool IsUnsafeFileNameChar(unsigned char C) {
  if (C < 32) return true;
  switch (C) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Names that Windows opens as a device whatever extension follows them.
bool IsDeviceName(std::string Stem) {
  // Windows ignores blanks at the end of a device name.
  while (!Stem.empty() && Stem.back() == ' ') Stem.pop_back();
  static const char* const Devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* Device : Devices)
    if (AnsiSameText(Stem, Device)) return true;
  if (Stem.size() == 4 && Stem[3] >= '1' && Stem[3] <= '9') {
    std::string Prefix = Stem.substr(0, 3);
    return AnsiSameText(Prefix, "COM") || AnsiSameText(Prefix, "LPT");
  }
  return false;
}

// A time-out of more than 24 days saturates instead of wrapping into a
// short or negative one.
int32_t SecondsToMilliseconds(int32_t Seconds) {
  int64_t Milliseconds = static_cast<int64_t>(Seconds) * 1000;
  return static_cast<int32_t>(
      std::clamp<int64_t>(Milliseconds, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string Escape(unsigned char C) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Result(3, '%');
  Result[1] = Digits[C >> 4];
  Result[2] = Digits[C & 15];
  return Result;
}

// Both bytes of a double-byte character stay together: its second byte may
// look like a backslash without being one.
template <class F>
void ForEachChar(const std::string& Name, F&& Fn) {
  for (std::size_t I = 0; I < Name.size(); ++I) {
    auto C = static_cast<unsigned char>(Name[I]);
    if (IsDBCSLeadByte(C) && I + 1 < Name.size()) {
      Fn(Name.substr(I, 2), false);
      ++I;
    } else {
      Fn(Name.substr(I, 1), IsUnsafeFileNameChar(C));
    }
  }
}

// The part of a cache file's name that comes from the server and user name:
// unchanged when it holds nothing a file name cannot hold, otherwise with
// each such character and every "%" written as "%XX". A name that was
// always valid may still meet an escaped one ("a%5Cb" and "a\b"); names
// with unsafe characters never meet each other.
std::string CacheFileBaseName(const std::string& Name) {
  bool Unsafe = false;
  ForEachChar(Name, [&](const std::string&, bool IsUnsafe) { Unsafe = Unsafe || IsUnsafe; });

  std::string Result;
  if (!Unsafe) {
    // Names that were always valid keep the cache files they already have.
    Result = Name;
  } else {
    // Escaping "%" too keeps two unsafe names from meeting in one file.
    ForEachChar(Name, [&](const std::string& Char, bool IsUnsafe) {
      Result += IsUnsafe || Char == "%" ? Escape(static_cast<unsigned char>(Char[0])) : Char;
    });
  }
  std::string Stem = Result.substr(0, Result.find('.'));
  if (IsDeviceName(Stem)) Result = Escape(static_cast<unsigned char>(Result[0])) + Result.substr(1);
  return Result;
}

}  // namespace

std::string AccountKeyPath(const std::string& AccountId) { return std::string(AccountsKey) + "\\" + AccountId; }

std::string PasswordsKeyPath() { return std::string(SettingsKey) + "\\POP"; }

bool TdmResource::IsMailAccount(const std::string& AccountId) {
  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(AccountKeyPath(AccountId))) return false;
  return Registry.ValueExists(kSmtpServer) && (Registry.ValueExists(kPop3Server) || Registry.ValueExists(kImapServer));
}

bool TdmResource::IsImapAccount(const std::string& AccountId) {
  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(AccountKeyPath(AccountId))) return false;
  return Registry.ValueExists(kSmtpServer) && Registry.ValueExists(kImapServer) && !Registry.ValueExists(kPop3Server);
}

void TdmResource::GetMailAccounts(TStringList& Accounts) {
  Accounts.Clear();
  {
    TRegistry Registry(KEY_READ);
    if (Registry.OpenKeyReadOnly(AccountsKey)) Registry.GetKeyNames(Accounts);
  }
  for (int I = Accounts.Count() - 1; I >= 0; --I)
    if (!IsMailAccount(Accounts[I])) Accounts.Delete(I);
}

std::string TdmResource::GetCacheFileName(const std::string& AccountId) {
  const bool Imap = IsImapAccount(AccountId);
  TRegistry Registry(KEY_READ);
  // A key that cannot be opened has neither a server nor a user name.
  Registry.OpenKeyReadOnly(AccountKeyPath(AccountId));
  std::string Server = Registry.ReadString(Imap ? kImapServer : kPop3Server);
  std::string User = Registry.ReadString(Imap ? kImapUserName : kPop3UserName);

  std::string Base;
  if (Server.empty()) {
    Base = User;
  } else if (User.empty()) {
    Base = Server;
  } else {
    Base = Server + "." + User;
  }
  if (Base.empty()) return "";
  return GetDataDirectory() + (Imap ? kImapCachePrefix : "") + CacheFileBaseName(Base) + CacheFileExtension;
}

TCheckMode TdmResource::LoadAccount(const std::string& AccountId) {
  if (!FPop3) throw Exception("LoadAccount needs the POP3 client");
  // A failed or skipped account must not pass on the previous one's settings.
  FPop3->Host.clear();
  FPop3->UserID.clear();
  FPop3->Password.clear();
  FPop3->Port = kDefaultPop3Port;
  FPop3->TimeOut = 0;
  FPop3->SecureConnection = false;

  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(AccountKeyPath(AccountId))) return cmSkip;

  if (Registry.ValueExists(kPop3Server)) FPop3->Host = Registry.ReadString(kPop3Server);
  if (Registry.ValueExists(kPop3Port)) FPop3->Port = Registry.ReadInteger(kPop3Port);
  if (Registry.ValueExists(kPop3SecureConnection))
    FPop3->SecureConnection = Registry.ReadInteger(kPop3SecureConnection) != 0;
  if (FPop3->SecureConnection && !Registry.ValueExists(kPop3Port)) FPop3->Port = kDefaultPop3sPort;
  if (Registry.ValueExists(kPop3UserName)) FPop3->UserID = Registry.ReadString(kPop3UserName);
  FPop3->Password = ReadStoredPassword(AccountId, FPop3->Host);
  if (Registry.ValueExists(kPop3Timeout)) FPop3->TimeOut = SecondsToMilliseconds(Registry.ReadInteger(kPop3Timeout));

  TCheckMode Mode = cmAll;
  if (Registry.ValueExists(kLeaveMailOnServer) && Registry.ReadInteger(kLeaveMailOnServer) != 0) Mode = cmUnique;
  // Read last, so a bad value above fails a skipped account as well.
  if (Registry.ValueExists(kPop3SkipAccount) && Registry.ReadInteger(kPop3SkipAccount) != 0) Mode = cmSkip;
  return Mode;
}

TCheckMode TdmResource::LoadImapAccount(const std::string& AccountId) {
  if (!FImap) throw Exception("LoadImapAccount needs the IMAP client");
  TImapClient& Imap = *FImap;
  Imap.Host.clear();
  Imap.UserID.clear();
  Imap.Password.clear();
  Imap.Port = kDefaultImapPort;
  Imap.TimeOut = 0;
  Imap.SecureConnection = false;

  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(AccountKeyPath(AccountId))) return cmSkip;

  if (Registry.ValueExists(kImapServer)) Imap.Host = Registry.ReadString(kImapServer);
  if (Registry.ValueExists(kImapPort)) Imap.Port = Registry.ReadInteger(kImapPort);
  if (Registry.ValueExists(kImapSecureConnection))
    Imap.SecureConnection = Registry.ReadInteger(kImapSecureConnection) != 0;
  if (Imap.SecureConnection && !Registry.ValueExists(kImapPort)) Imap.Port = kDefaultImapsPort;
  if (Registry.ValueExists(kImapUserName)) Imap.UserID = Registry.ReadString(kImapUserName);
  Imap.Password = ReadStoredPassword(AccountId, Imap.Host);
  if (Registry.ValueExists(kImapTimeout)) Imap.TimeOut = SecondsToMilliseconds(Registry.ReadInteger(kImapTimeout));
  // The mail stays on an IMAP server: only what was not seen before is new.
  return cmUnique;
}
