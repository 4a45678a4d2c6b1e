// Timers on message-only windows.
#include "ui/Timer.h"

#include "ui/WindowClass.h"

namespace {

// Turns the WM_TIMER messages of a hidden window, one per timer, into handler calls through
// Application's Dispatch. The window's user data leads the static window procedure back to its
// object. The setters store their value and leave it to UpdateTimer to start or stop the system
// timer.
const char kTimerClass[] = "TTimerWindow";
const UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  EnsureWindowClass(kTimerClass, StaticWndProc);
  // A message-only window: no other process can find it or send it anything.
  FWindow = CreateWindowExA(0, kTimerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance, nullptr);
  if (!FWindow) RaiseLastOSError();
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
  KillTimer(FWindow, kTimerId);
  // Messages sent during DestroyWindow then find no object and go to DefWindowProcW.
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  DestroyWindow(FWindow);
}

void TTimer::SetEnabled(bool Enabled) {
  if (Enabled == FEnabled) return;
  FEnabled = Enabled;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t Interval) {
  FInterval = Interval;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Handler) {
  FOnTimer = std::move(Handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // The old timer goes first, so a restart counts the full interval again; while disabled, without
  // a handler or at interval 0, none is set.
  KillTimer(FWindow, kTimerId);
  if (FEnabled && FInterval != 0 && FOnTimer) {
    if (!SetTimer(FWindow, kTimerId, FInterval, nullptr)) RaiseLastOSError();
  }
}

LRESULT CALLBACK TTimer::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
  if (Msg == WM_TIMER && Timer && WParam == kTimerId) {
    if (Timer->FOnTimer && Application) Application->Dispatch(Timer, [Timer] { Timer->FOnTimer(Timer); });
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}
