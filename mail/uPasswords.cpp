// Remembered passwords, protected for the current user, and the encryption marks.
#include "core/uData.h"
#include "mail/uAccounts.h"

#include <wincrypt.h>

namespace {

// Output of the data protection functions: wiped, since it may hold the
// plain password, and handed back to the system's heap.
class TProtectedBlob {
 public:
  TProtectedBlob() = default;
  ~TProtectedBlob() {
    if (!FBlob.pbData) return;
    SecureZeroMemory(FBlob.pbData, FBlob.cbData);
    LocalFree(FBlob.pbData);
  }
  TProtectedBlob(const TProtectedBlob&) = delete;
  TProtectedBlob& operator=(const TProtectedBlob&) = delete;
  DATA_BLOB* Get() { return &FBlob; }
  std::string Bytes() const {
    return FBlob.pbData ? std::string(reinterpret_cast<const char*>(FBlob.pbData), FBlob.cbData) : std::string();
  }

 private:
  DATA_BLOB FBlob{0, nullptr};
};

DATA_BLOB InputBlob(const std::string& Bytes) {
  // The functions refuse a null pointer even for no bytes.
  static BYTE Empty = 0;
  return DATA_BLOB{static_cast<DWORD>(Bytes.size()),
                   Bytes.empty() ? &Empty : reinterpret_cast<BYTE*>(const_cast<char*>(Bytes.data()))};
}

std::string Unprotect(const std::string& Data) {
  DATA_BLOB In = InputBlob(Data);
  TProtectedBlob Out;
  if (!CryptUnprotectData(&In, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, Out.Get())) return "";
  return Out.Bytes();
}

}  // namespace

std::string TdmResource::ProtectPassword(const std::string& Password) {
  DATA_BLOB In = InputBlob(Password);
  TProtectedBlob Out;
  if (!CryptProtectData(&In, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, Out.Get())) RaiseLastOSError();
  return Out.Bytes();
}

std::string TdmResource::UnprotectPassword(const std::string& Data) { return Unprotect(Data); }

namespace {

// Deletes the values of the key at Path that are named after no account of Accounts.
void PurgeAccountValues(const std::string& Path, const TStringList& Accounts) {
  TRegistry Registry(KEY_ALL_ACCESS);
  if (!Registry.OpenKey(Path, false)) return;
  TStringList Names;
  Registry.GetValueNames(Names);
  for (int I = 0; I < Names.Count(); ++I)
    if (Accounts.IndexOf(Names[I]) < 0) Registry.DeleteValue(Names[I]);
}

}  // namespace

void TdmResource::PurgePasswords(const TStringList& Accounts) {
  PurgeAccountValues(PasswordsKeyPath(), Accounts);
  // A new account that happens to get a vanished one's id starts unmarked.
  PurgeAccountValues(RequireTlsKeyPath(), Accounts);
}

std::string RequireTlsKeyPath() { return std::string(SettingsKey) + "\\RequireTLS"; }

bool TdmResource::GetAccountRequiresTls(const std::string& AccountId, const std::string& Server) {
  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(RequireTlsKeyPath()) || !Registry.ValueExists(AccountId)) return false;
  // A value of another type was not written by the program: it still says
  // the account was marked, for whatever server, and a mark errs on the
  // safe side.
  if (Registry.GetDataType(AccountId) != TRegDataType::rdString) return true;
  return AnsiSameText(Registry.ReadString(AccountId), Server);
}

void TdmResource::SetAccountRequiresTls(const std::string& AccountId, const std::string& Server) {
  TRegistry Registry(KEY_ALL_ACCESS);
  if (!Registry.OpenKey(RequireTlsKeyPath(), true))
    throw ERegistryException("Failed to create key " + RequireTlsKeyPath());
  Registry.WriteString(AccountId, Server);
}

void TdmResource::Pop3EncryptionDecision(bool Offered, bool& Required) {
  if (!FPop3 && !FImap) throw Exception("Pop3EncryptionDecision needs the POP3 or IMAP client");
  // The client of the account being checked: an IMAP one only while it is.
  AccountEncryptionDecision(FAccountId, FImap ? FImap->Host : FPop3->Host, Offered, Required);
}

void TdmResource::AccountEncryptionDecision(const std::string& AccountId, const std::string& Server, bool Offered,
                                            bool& Required) {
  if (!Offered) {
    Required = GetAccountRequiresTls(AccountId, Server);
    return;
  }
  Required = true;
  if (GetAccountRequiresTls(AccountId, Server)) return;
  try {
    SetAccountRequiresTls(AccountId, Server);
  } catch (const Exception& E) {
    // This check is encrypted anyway; only the protection of later ones
    // depends on the mark, and the next check tries again.
    LogException(E);
  }
}

std::string ReadStoredPassword(const std::string& AccountId) {
  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(PasswordsKeyPath()) || !Registry.ValueExists(AccountId)) return "";
  // A value of another type was not written by the program; like damaged
  // data it gives no password rather than an error.
  TRegDataType Type = Registry.GetDataType(AccountId);
  if (Type != TRegDataType::rdBinary && Type != TRegDataType::rdUnknown) return "";
  std::vector<uint8_t> Data = Registry.ReadBinaryData(AccountId);
  return Unprotect(std::string(Data.begin(), Data.end()));
}

void WriteStoredPassword(const std::string& AccountId, const std::string& ProtectedData) {
  TRegistry Registry(KEY_ALL_ACCESS);
  if (!Registry.OpenKey(PasswordsKeyPath(), true))
    throw ERegistryException("Failed to create key " + PasswordsKeyPath());
  Registry.WriteBinaryData(AccountId, std::vector<uint8_t>(ProtectedData.begin(), ProtectedData.end()));
}
