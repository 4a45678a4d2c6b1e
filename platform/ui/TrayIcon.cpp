// The notification-area icon: a hidden window of its own that the shell reports to.
#include "ui/TrayIcon.h"

#include <shellapi.h>

#include "ui/WindowClass.h"

namespace {

const char kTrayClass[] = "TTrayIconWindow";
const UINT kTrayMessage = WM_APP + 1;
const UINT kIconId = 1;
// Version 3 of the shell's reports: a click comes as NIN_SELECT, Enter and
// Space as NIN_KEYSELECT, a right click and the menu key as WM_CONTEXTMENU.
const UINT kShellVersion = 3;

// The shell broadcasts this when it starts again and has lost every icon.
UINT TaskbarCreatedMessage() {
  static const UINT Message = RegisterWindowMessageA("TaskbarCreated");
  return Message;
}

struct TMenuHandle {
  HMENU Handle = CreatePopupMenu();
  ~TMenuHandle() {
    if (Handle) DestroyMenu(Handle);
  }
};

}  // namespace

TTrayIcon::TTrayIcon(TComponent* Owner) : TComponent(Owner) {
  EnsureWindowClass(kTrayClass, StaticWndProc);
  TaskbarCreatedMessage();
  // A hidden top-level window rather than a message-only one: only those
  // hear that the shell has restarted.
  FWindow = CreateWindowExA(WS_EX_TOOLWINDOW, kTrayClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (!FWindow) RaiseLastOSError();
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTrayIcon::~TTrayIcon() {
  Hide();
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  DestroyWindow(FWindow);
}

std::string TTrayIcon::CleanTip(const std::string& Tip) {
  std::string Result;
  Result.reserve(Tip.size());
  for (char C : Tip) Result += static_cast<unsigned char>(C) < 32 || C == 127 ? ' ' : C;
  if (Result.size() > MaxTip) {
    // Cut between characters: a lone part of one would show as garbage.
    std::size_t Cut = MaxTip - 3;
    while (Cut > 0 && (static_cast<unsigned char>(Result[Cut]) & 0xC0) == 0x80) --Cut;
    Result = Result.substr(0, Cut) + "...";
  }
  return Result;
}

bool TTrayIcon::Notify(DWORD Message) const {
  NOTIFYICONDATAW Data{};
  Data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  Data.hWnd = FWindow;
  Data.uID = kIconId;
  Data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  Data.uCallbackMessage = kTrayMessage;
  Data.hIcon = FIcon;
  lstrcpynW(Data.szTip, WideFromUtf8(FTip).c_str(), sizeof(Data.szTip) / sizeof(Data.szTip[0]));
  if (Message == NIM_SETVERSION) Data.uVersion = kShellVersion;
  return Shell_NotifyIconW(Message, &Data) != FALSE;
}

void TTrayIcon::Show(HICON Icon, const std::string& Tip) {
  FIcon = Icon;
  FTip = CleanTip(Tip);
  // The tip is the window's text too, where screen readers and other
  // processes can read what the icon says.
  SetWindowTextW(FWindow, WideFromUtf8(FTip).c_str());
  if (FVisible && Notify(NIM_MODIFY)) return;
  // Without a shell the icon waits for the shell's start to be added.
  FVisible = true;
  Add();
}

void TTrayIcon::Add() {
  if (Notify(NIM_ADD)) FVersioned = Notify(NIM_SETVERSION);
}

void TTrayIcon::Hide() {
  if (!FVisible) return;
  FVisible = false;
  Notify(NIM_DELETE);
  SetWindowTextW(FWindow, L"");
}

bool TTrayIcon::InShell() const { return FVisible && Notify(NIM_MODIFY); }

bool TTrayIcon::Idle() const { return FVisible && !(Busy && Busy()); }

void TTrayIcon::Click() {
  if (Idle() && OnClick) OnClick(this);
}

void TTrayIcon::PopupMenu(int X, int Y) {
  if (!Idle() || FMenu.empty()) return;
  TMenuHandle Menu;
  if (!Menu.Handle) RaiseLastOSError();
  for (std::size_t I = 0; I < FMenu.size(); ++I) {
    AppendMenuW(Menu.Handle, MF_STRING, I + 1, WideFromUtf8(FMenu[I].Caption).c_str());
    if (FMenu[I].Default) SetMenuDefaultItem(Menu.Handle, static_cast<UINT>(I + 1), FALSE);
  }
  // The menu closes when the user clicks elsewhere only while its owner is
  // in the foreground, and the posted message lets it close at once.
  SetForegroundWindow(FWindow);
  const UINT Chosen = static_cast<UINT>(
      TrackPopupMenu(Menu.Handle, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, X, Y, 0, FWindow, nullptr));
  PostMessageA(FWindow, WM_NULL, 0, 0);
  if (Chosen == 0 || Chosen > FMenu.size()) return;
  // A handler may change the menu, so it runs on a copy of its event.
  TNotifyEvent Handler = FMenu[Chosen - 1].OnClick;
  if (Handler) Handler(this);
}

LRESULT TTrayIcon::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == TaskbarCreatedMessage()) {
    if (FVisible) Add();
    return 0;
  }
  if (Msg != kTrayMessage) return DefWindowProcW(FWindow, Msg, WParam, LParam);
  // With the shell's version 3 every mouse report is followed by one that
  // also stands for the keyboard; the older reports alone are the fallback.
  const UINT Report = LOWORD(LParam);
  if (Report == (FVersioned ? NIN_SELECT : WM_LBUTTONUP) || (FVersioned && Report == NIN_KEYSELECT)) {
    Click();
  } else if (Report == (FVersioned ? WM_CONTEXTMENU : WM_RBUTTONUP)) {
    POINT P{};
    GetCursorPos(&P);
    PopupMenu(P.x, P.y);
  }
  return 0;
}

LRESULT CALLBACK TTrayIcon::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Icon = reinterpret_cast<TTrayIcon*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
  if (!Icon || !Application) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  LRESULT Result = 0;
  Application->Dispatch(Icon, [&] { Result = Icon->WndProc(Msg, WParam, LParam); });
  return Result;
}
