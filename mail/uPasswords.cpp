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

bool TdmResource::GetAccountRequiresTls(const std::string& AccountId) {
  // Whatever its server's name has become since: the name is the mail
  // client's, and changing it must not be a way to the clear. A value of
  // another type was not written by the program; it still marks.
  TRegistry Registry(KEY_READ);
  return Registry.OpenKeyReadOnly(RequireTlsKeyPath()) && Registry.ValueExists(AccountId);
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
    Required = GetAccountRequiresTls(AccountId);
    return;
  }
  Required = true;
  if (GetAccountRequiresTls(AccountId)) return;
  try {
    SetAccountRequiresTls(AccountId, Server);
  } catch (const Exception& E) {
    // This check is encrypted anyway; only the protection of later ones
    // depends on the mark, and the next check tries again.
    LogException(E);
  }
}

namespace {

// Where a record begins (the first byte of a password of an older
// version is never this) and the forms of its password.
constexpr char kRecordMark = '\0';
constexpr char kUtf8Form = 'U';
constexpr char kAnsiForm = 'A';

}  // namespace

std::string StoredPasswordRecord(const std::string& Server, const std::string& Password, bool Utf8) {
  std::string Record(1, kRecordMark);
  Record += Utf8 ? kUtf8Form : kAnsiForm;
  Record += Server;
  Record += '\0';
  return Record += Password;
}

TStoredPassword ReadStoredPasswordRecord(const std::string& AccountId) {
  TStoredPassword Stored;
  TRegistry Registry(KEY_READ);
  if (!Registry.OpenKeyReadOnly(PasswordsKeyPath()) || !Registry.ValueExists(AccountId)) return Stored;
  // A value of another type was not written by the program; like damaged
  // data it gives no password rather than an error.
  TRegDataType Type = Registry.GetDataType(AccountId);
  if (Type != TRegDataType::rdBinary && Type != TRegDataType::rdUnknown) return Stored;
  std::vector<uint8_t> Data = Registry.ReadBinaryData(AccountId);
  const std::string Plain = Unprotect(std::string(Data.begin(), Data.end()));
  if (Plain.empty() || Plain[0] != kRecordMark) {
    Stored.Password = Plain;
    return Stored;
  }
  // A record that does not read as one is as good as damaged data.
  const std::size_t End = Plain.find('\0', 2);
  if (Plain.size() < 2 || (Plain[1] != kUtf8Form && Plain[1] != kAnsiForm) || End == std::string::npos) return Stored;
  Stored.Utf8 = Plain[1] == kUtf8Form;
  Stored.Server = Plain.substr(2, End - 2);
  Stored.Password = Plain.substr(End + 1);
  return Stored;
}

bool SameServerName(const std::string& A, const std::string& B) {
  auto Canonical = [](std::string Name) {
    while (!Name.empty() && Name.back() == '.') Name.pop_back();
    for (char& C : Name)
      if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Name;
  };
  return Canonical(A) == Canonical(B);
}

std::string ReadStoredPassword(const std::string& AccountId, const std::string& Server) {
  TStoredPassword Stored = ReadStoredPasswordRecord(AccountId);
  // Sent only to the server it was typed for: a name changed in the mail
  // client, by the user or by anyone who can write there, asks again.
  if (!Stored.Server.empty() && !SameServerName(Stored.Server, Server)) return "";
  return Stored.Password;
}

void WriteStoredPassword(const std::string& AccountId, const std::string& ProtectedData) {
  TRegistry Registry(KEY_ALL_ACCESS);
  if (!Registry.OpenKey(PasswordsKeyPath(), true))
    throw ERegistryException("Failed to create key " + PasswordsKeyPath());
  Registry.WriteBinaryData(AccountId, std::vector<uint8_t>(ProtectedData.begin(), ProtectedData.end()));
}
