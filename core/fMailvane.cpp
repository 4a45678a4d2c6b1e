// The resident window: its requests from other processes and the timer it drives.
#include "core/fMailvane.h"

#include "core/uData.h"

TfmMailvane* fmMailvane = nullptr;

namespace {
// Posted to itself at creation: what the start has to do runs once the
// program's loop runs.
constexpr UINT WM_RESIDENTSTART = WM_APP + 1;

TFormParams ResidentWindowParams() {
  TFormParams Params;
  Params.BorderStyle = TBorderStyle::bsNone;
  Params.BorderIcons = 0;
  Params.ClientWidth = 120;
  Params.ClientHeight = 101;
  return Params;
}
}  // namespace

TfmMailvane::TfmMailvane(TComponent* Owner) : TForm(Owner, "TfmMailvane", ResidentWindowParams()) {
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { FormDestroy(Sender); };
}

void TfmMailvane::FormCreate(TComponent*) {
  SetCaption(Application->Title());
  dmResource->StartTray();
  dmResource->tiChecking->SetEnabled(true);
  PostMessageA(Handle(), WM_RESIDENTSTART, 0, 0);
}

void TfmMailvane::FormDestroy(TComponent*) {
  dmResource->tiChecking->SetEnabled(false);
  dmResource->StopTray();
}

LRESULT TfmMailvane::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_RESIDENTCLOSE:
      Close();
      return 0;
    case WM_RESIDENTRELOAD:
      dmResource->ApplyCheckingInterval();
      // The icon may have been switched on or off.
      dmResource->UpdateTray();
      return 0;
    case WM_RESIDENTSTART:
      dmResource->ResidentStart();
      return 0;
    default:
      return TForm::WndProc(Msg, WParam, LParam);
  }
}
