// The logon dialog's controls and texts.
#include "mail/fLogin.h"

#include "core/uData.h"
#include "resources/resource.h"

namespace {

// Builds the logon dialog in code and runs it for one account. The constructor lays out the
// controls with English texts, and FormCreate then replaces these with the texts of the program's
// language. Execute fills in the account's values, shows the dialog modally and hands the entries
// back on OK. The window caption and the server name belong to a single call, so Execute sets them
// rather than FormCreate.
TFormParams LoginParams() {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsDialog;
  P.BorderIcons = biSystemMenu;
  P.ClientWidth = 366;
  P.ClientHeight = 209;
  P.Position = TPosition::poScreenCenter;
  // No character set of its own: the language file's texts come in any script.
  P.Font.Charset = DEFAULT_CHARSET;
  return P;
}

}  // namespace

TfmLogin::TfmLogin(TComponent* Owner) : TForm(Owner, "TfmLogin", LoginParams()) {
  // Holds the placeholder only until Execute formats the caption with the account's display name.
  SetCaption("Logon - %s");

  imLogo = new TImage(this, {8, 8, 48, 48});
  laTitle = NewLabel(this, {.Bounds = {64, 8, 224, 48},
                            .Caption = "Please enter your user name and password for the following server.",
                            .Layout = tlCenter});
  laTitle->SetWordWrap(true);

  // Created in tab order: the user name, the password, the box, then the buttons.
  gbLogin = new TGroupBox(this, {8, 56, 350, 112});
  gbLogin->SetAnchors(akLeft | akTop | akRight | akBottom);
  gbLogin->SetCaption(" Logon ");
  laServerTitle = NewLabel(gbLogin, {.Bounds = {8, 16, 100, 21}, .Caption = "Server:", .Layout = tlCenter});
  laServerName = NewLabel(gbLogin, {.Bounds = {112, 16, 230, 21}, .Caption = "", .Layout = tlCenter});
  laServerName->SetAnchors(akLeft | akTop | akRight);
  // A host name is shown as it is: an "&" in it marks no access key.
  laServerName->SetShowAccelChar(false);
  laUserName = NewLabel(gbLogin, {.Bounds = {8, 40, 100, 21}, .Caption = "User Name:", .Layout = tlCenter});
  edUserName = new TEdit(gbLogin, {112, 40, 230, 21});
  edUserName->SetAnchors(akLeft | akTop | akRight);
  // A label cannot take the focus, so its access key is passed on to the edit field.
  laUserName->SetFocusControl(edUserName);
  laUserPassword = NewLabel(gbLogin, {.Bounds = {8, 64, 100, 21}, .Caption = "Password:", .Layout = tlCenter});
  edUserPassword = new TEdit(gbLogin, {112, 64, 230, 21});
  edUserPassword->SetAnchors(akLeft | akTop | akRight);
  edUserPassword->SetPasswordChar('*');
  laUserPassword->SetFocusControl(edUserPassword);
  cbSavePassword = new TCheckBox(gbLogin, {112, 88, 230, 17});
  cbSavePassword->SetAnchors(akLeft | akTop | akRight);
  cbSavePassword->SetCaption("Remember Password");

  // Both buttons are anchored to the lower right corner. Cancel ends at 283 + 75 = 358, flush with
  // the box, and OK ends at 278, 5 before Cancel.
  bnLogin = new TButton(this, {203, 176, 75, 25});
  bnLogin->SetAnchors(akRight | akBottom);
  bnLogin->SetCaption("OK");
  // Enter presses this button from the edit fields; its modal result then ends ShowModal with
  // mrOk.
  bnLogin->SetDefault(true);
  bnLogin->SetModalResult(mrOk);
  bnCancel = new TButton(this, {283, 176, 75, 25});
  bnCancel->SetAnchors(akRight | akBottom);
  bnCancel->SetCaption("Cancel");
  // Esc presses this button, so it ends the dialog with mrCancel.
  bnCancel->SetCancel(true);
  bnCancel->SetModalResult(mrCancel);

  // Attached after all controls exist, because FormCreate uses them without checking the pointers.
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnShow = [this](TComponent* Sender) { FormShow(Sender); };
}

// Each lookup also receives the control's current English caption, so the constructor's texts must
// be set before this runs.
void TfmLogin::FormCreate(TComponent*) {
  imLogo->LoadIcon(MAILVANE_ICON_SECURITY);
  laTitle->SetUnicodeCaption(dmResource->GetDisplayText(txLogonPrompt, laTitle->UnicodeCaption()));
  gbLogin->SetUnicodeCaption(dmResource->GetDisplayText(txLogon, gbLogin->UnicodeCaption()));
  laServerTitle->SetUnicodeCaption(dmResource->GetDisplayText(txServer, laServerTitle->UnicodeCaption()));
  laUserName->SetUnicodeCaption(dmResource->GetDisplayText(txUserName, laUserName->UnicodeCaption()));
  laUserPassword->SetUnicodeCaption(dmResource->GetDisplayText(txPassword, laUserPassword->UnicodeCaption()));
  cbSavePassword->SetUnicodeCaption(dmResource->GetDisplayText(txRememberPassword, cbSavePassword->UnicodeCaption()));
  bnLogin->SetUnicodeCaption(dmResource->GetDisplayText(txLogonOK, bnLogin->UnicodeCaption()));
  bnCancel->SetUnicodeCaption(dmResource->GetDisplayText(txLogonCancel, bnCancel->UnicodeCaption()));
}

void TfmLogin::FormShow(TComponent*) {
  // The program's task-bar button would stand beside the dialog's own.
  ShowWindow(Application->Handle(), SW_HIDE);
}

TModalResult TfmLogin::Execute(const std::string& ServerName, const std::string& DisplayName, std::string& UserName,
                               std::string& Password, bool& SavePassword) {
  SetUnicodeCaption(dmResource->FormatDisplayText(txLogonCaption, {Utf8FromAnsi(DisplayName)}));
  laServerName->SetCaption(ServerName);
  edUserName->SetText(UserName);
  edUserPassword->SetUnicodeCaption(Password);
  cbSavePassword->SetChecked(SavePassword);
  SetActiveControl(edUserName->Text().empty() ? edUserName : edUserPassword);

  TModalResult Result = ShowModal();
  if (Result == mrOk) {
    UserName = edUserName->Text();
    Password = edUserPassword->UnicodeCaption();
    SavePassword = cbSavePassword->Checked();
  }
  return Result;
}
