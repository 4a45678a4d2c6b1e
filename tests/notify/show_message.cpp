// Shows the new-mail window as the resident instance does, for looking at it
// and for the screenshots:  show_message COUNT SIZE "FROM TEXT"
// It closes after the closing interval, or with its links.
#include "core/uData.h"
#include "ui/Forms.h"

namespace {

// A plain grey backdrop, so that the window's edge and corners show in the pictures.
HWND MakeBackdrop() {
  WNDCLASSA Class{};
  Class.lpfnWndProc = DefWindowProcA;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  Class.lpszClassName = "MailvaneBackdrop";
  RegisterClassA(&Class);
  return CreateWindowExA(0, Class.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, Class.hInstance, nullptr);
}

}  // namespace

int main() {
  HWND Backdrop = MakeBackdrop();
  TApplication App;
  App.SetTitle("Mailvane");
  App.CreateForm(dmResource);
  dmResource->FNewCount = StrToIntDef(ParamStr(1), 1);
  dmResource->FNewSize = StrToIntDef(ParamStr(2), 0);
  dmResource->FFirstSender = ParamStr(3);
  Application->Dispatch(dmResource, [] { dmResource->ShowMailNotification(); });
  DestroyWindow(Backdrop);
  return 0;
}
