#include "install/fMain.h"

TfmMain* fmMain = nullptr;

// Temporary: the window's frame only; its groups, buttons and refresh come
// with the installation code.
TfmMain::TfmMain(TComponent* Owner) : TForm(Owner, "TfmMain") {
  SetBorderStyle(TBorderStyle::bsDialog);
  SetBorderIcons(biSystemMenu);
  SetClientSize(385, 198);
  SetPosition(TPosition::poScreenCenter);
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
}

void TfmMain::FormCreate(TComponent*) { SetCaption(Application->Title()); }
