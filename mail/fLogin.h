// The logon dialog: asks for the user name and password of one account and
// whether the program may remember the password.
#pragma once

#include <string>

#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"

class TfmLogin : public TForm {
 public:
  explicit TfmLogin(TComponent* Owner);

  void FormCreate(TComponent* Sender);
  void FormShow(TComponent* Sender);

  // Shows the dialog modally and returns its modal result; the three in-out
  // values are written back only when it is mrOk. The password is in UTF-8,
  // so that it may hold any character; the user name in the ANSI code page,
  // as the mail client keeps it.
  TModalResult Execute(const std::string& ServerName, const std::string& DisplayName, std::string& UserName,
                       std::string& Password, bool& SavePassword);

  TImage* imLogo;
  TLabel* laTitle;
  TGroupBox* gbLogin;
  TLabel* laServerTitle;
  TLabel* laServerName;
  TLabel* laUserName;
  TEdit* edUserName;
  TLabel* laUserPassword;
  TEdit* edUserPassword;
  TCheckBox* cbSavePassword;
  TButton* bnLogin;
  TButton* bnCancel;
};
