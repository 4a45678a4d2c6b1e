// Asking the user for an account's user name and password.
#include "core/uData.h"
#include "mail/fLogin.h"
#include "mail/uAccounts.h"

namespace {

const char kAccountName[] = "Account Name";

}  // namespace

void TdmResource::Pop3Authenticate(bool& Handled) { Handled = RequestLogon(); }

bool TdmResource::RequestLogon() {
  if (!FPop3 && !FImap) throw Exception("RequestLogon needs the POP3 or IMAP client");
  // The client of the account being checked: an IMAP one only while it is.
  const std::string& Host = FImap ? FImap->Host : FPop3->Host;
  std::string& ClientUser = FImap ? FImap->UserID : FPop3->UserID;
  std::string& ClientPassword = FImap ? FImap->Password : FPop3->Password;
  // Once the program is closing nobody is asked any more: the cycle ends
  // silently instead of failing this and every later account's logon.
  if (Application->Terminated()) Abort();
  std::string DisplayName;
  {
    TRegistry Registry(KEY_READ);
    if (Registry.OpenKeyReadOnly(AccountKeyPath(FAccountId))) DisplayName = Registry.ReadString(kAccountName);
  }

  FRememberPassword = false;
  FPasswordToRemember.clear();
  std::string UserName = ClientUser;
  // The dialog shows and gives the password in UTF-8; one remembered by an
  // older version is in the ANSI code page.
  const TStoredPassword Stored = ReadStoredPasswordRecord(FAccountId);
  const bool Ansi = !Stored.Utf8 && Stored.Password == ClientPassword;
  std::string Password = Ansi ? Utf8FromAnsi(ClientPassword) : ClientPassword;
  // Remembering is offered again at every request.
  bool SavePassword = true;
  TModalResult Result;
  {
    TFormHolder<TfmLogin> Login;
    Result = Login->Execute(Host, DisplayName, UserName, Password, SavePassword);
  }
  // The dialog also ends when a close request came while it was up.
  if (Application->Terminated()) Abort();
  if (Result != mrOk) return false;

  ClientUser = UserName;
  ClientPassword = Password;
  // Stored once the server has taken it, so that a mistyped one never
  // replaces the right one; a cleared box leaves an earlier password where
  // it is.
  FRememberPassword = SavePassword;
  FPasswordToRemember = SavePassword ? Password : std::string();
  return true;
}

void TdmResource::Pop3AuthenticationSucceeded() {
  if (!FPop3 && !FImap) throw Exception("Pop3AuthenticationSucceeded needs the POP3 or IMAP client");
  const std::string& Host = FImap ? FImap->Host : FPop3->Host;
  const std::string& ClientPassword = FImap ? FImap->Password : FPop3->Password;
  if (FRememberPassword && ClientPassword == FPasswordToRemember) {
    FRememberPassword = false;
    FPasswordToRemember.clear();
    WriteStoredPassword(FAccountId, ProtectPassword(StoredPasswordRecord(Host, ClientPassword, true)));
    return;
  }
  // A password remembered by an older version names no server: the one
  // that has just taken it is the one it goes to from now on, its bytes
  // unchanged.
  const TStoredPassword Stored = ReadStoredPasswordRecord(FAccountId);
  if (!Stored.Server.empty() || Stored.Password.empty() || Stored.Password != ClientPassword) return;
  try {
    WriteStoredPassword(FAccountId, ProtectPassword(StoredPasswordRecord(Host, ClientPassword, false)));
  } catch (const Exception& E) {
    // The password still serves; the next logon tries again.
    LogException(E);
  }
}
