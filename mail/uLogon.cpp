#include "core/uData.h"
#include "mail/fLogin.h"
#include "mail/uAccounts.h"

namespace {

const char kAccountName[] = "Account Name";

// A dialog made for one request and freed on every path out of it.
class TLoginHolder {
 public:
  // A failing create event is logged by the application and leaves a dialog without its icon.
  TLoginHolder() : FForm(new TfmLogin(Application)) { FForm->AfterConstruction(); }
  ~TLoginHolder() { FForm->Free(); }
  TLoginHolder(const TLoginHolder&) = delete;
  TLoginHolder& operator=(const TLoginHolder&) = delete;
  TfmLogin* operator->() const { return FForm; }

 private:
  TfmLogin* FForm;
};

}  // namespace

void TdmResource::Pop3Authenticate(bool& Handled) { Handled = RequestLogon(); }

bool TdmResource::RequestLogon() {
  if (!FPop3) throw Exception("RequestLogon needs the POP3 client");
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
    TLoginHolder Login;
    Result = Login->Execute(FPop3->Host, DisplayName, UserName, Password, SavePassword);
  }
  if (Result != mrOk) return false;

  FPop3->UserID = UserName;
  FPop3->Password = Password;
  // Stored before the server has seen it; a cleared box leaves an earlier
  // password where it is.
  if (SavePassword) WriteStoredPassword(FAccountId, ProtectPassword(Password));
  return true;
}
