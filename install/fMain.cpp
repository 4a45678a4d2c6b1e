#include "install/fMain.h"

TfmMain* fmMain = nullptr;

// Temporary: the window's frame only; its groups, buttons and refresh come
// with the installation code.
namespace {
TFormParams StatusWindowParams() {
  TFormParams Params;
  Params.BorderStyle = TBorderStyle::bsDialog;
  Params.BorderIcons = biSystemMenu;
  Params.ClientWidth = 385;
  Params.ClientHeight = 198;
  Params.Position = TPosition::poScreenCenter;
  return Params;
}
}  // namespace

TfmMain::TfmMain(TComponent* Owner) : TForm(Owner, "TfmMain", StatusWindowParams()) {
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
}

void TfmMain::FormCreate(TComponent*) { SetCaption(Application->Title()); }
