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
  std::string Password = ClientPassword;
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
  const std::string& ClientPassword = FImap ? FImap->Password : FPop3->Password;
  if (!FRememberPassword || ClientPassword != FPasswordToRemember) return;
  FRememberPassword = false;
  FPasswordToRemember.clear();
  WriteStoredPassword(FAccountId, ProtectPassword(ClientPassword));
}
