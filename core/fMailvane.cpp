#include "core/fMailvane.h"

#include "core/uData.h"

TfmMailvane* fmMailvane = nullptr;

TfmMailvane::TfmMailvane(TComponent* Owner) : TForm(Owner, "TfmMailvane") {
  SetBorderStyle(TBorderStyle::bsNone);
  SetBorderIcons(0);
  SetClientSize(120, 101);
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { FormDestroy(Sender); };
}

void TfmMailvane::FormCreate(TComponent*) {
  SetCaption(Application->Title());
  dmResource->tiChecking->SetEnabled(true);
}

void TfmMailvane::FormDestroy(TComponent*) { dmResource->tiChecking->SetEnabled(false); }

LRESULT TfmMailvane::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_RESIDENTCLOSE:
      Close();
      return 0;
    case WM_RESIDENTRELOAD:
      dmResource->ApplyCheckingInterval();
      return 0;
    default:
      return TForm::WndProc(Msg, WParam, LParam);
  }
}
