#include "core/uData.h"
#include "mail/fLogin.h"
#include "mail/uAccounts.h"

namespace {

const char kAccountName[] = "Account Name";

}  // namespace

void TdmResource::Pop3Authenticate(bool& Handled) { Handled = RequestLogon(); }

bool TdmResource::RequestLogon() {
  if (!FPop3) throw Exception("RequestLogon needs the POP3 client");
  // Once the program is closing nobody is asked any more: the cycle ends
  // silently instead of failing this and every later account's logon.
  if (Application->Terminated()) Abort();
  std::string DisplayName;
  {
    TRegistry Registry(KEY_READ);
    if (Registry.OpenKeyReadOnly(AccountKeyPath(FAccountId))) DisplayName = Registry.ReadString(kAccountName);
  }

  std::string UserName = FPop3->UserID;
  std::string Password = FPop3->Password;
  // Remembering is offered again at every request.
  bool SavePassword = true;
  TModalResult Result;
  {
    TFormHolder<TfmLogin> Login;
    Result = Login->Execute(FPop3->Host, DisplayName, UserName, Password, SavePassword);
  }
  // The dialog also ends when a close request came while it was up.
  if (Application->Terminated()) Abort();
  if (Result != mrOk) return false;

  FPop3->UserID = UserName;
  FPop3->Password = Password;
  // Stored before the server has seen it; a cleared box leaves an earlier
  // password where it is.
  if (SavePassword) WriteStoredPassword(FAccountId, ProtectPassword(Password));
  return true;
}
