// Top-level forms, modal showing and the keyboard between controls.
#include "ui/Forms.h"

#include <vector>

#include <commctrl.h>

#include "ui/ComCtrls.h"
#include "ui/StdCtrls.h"
#include "ui/WindowClass.h"

namespace {

// Sent to a per-monitor aware window whose DPI changes; older headers lack it.
const UINT kDpiChanged = 0x02E0;

DWORD StyleOf(TBorderStyle Border, unsigned Icons) {
  DWORD Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  switch (Border) {
    case TBorderStyle::bsNone:
      return Style | WS_POPUP;
    case TBorderStyle::bsSingle:
      Style |= WS_CAPTION | WS_BORDER;
      break;
    case TBorderStyle::bsSizeable:
      Style |= WS_CAPTION | WS_THICKFRAME;
      break;
    case TBorderStyle::bsDialog:
      Style |= WS_CAPTION | DS_MODALFRAME | WS_DLGFRAME;
      break;
    case TBorderStyle::bsToolWindow:
      Style |= WS_CAPTION | WS_BORDER;
      break;
  }
  if (Icons & biSystemMenu) {
    Style |= WS_SYSMENU;
    // A dialog border has no room for the sizing boxes.
    if (Border != TBorderStyle::bsDialog && Border != TBorderStyle::bsToolWindow) {
      if (Icons & biMinimize) Style |= WS_MINIMIZEBOX;
      if (Icons & biMaximize) Style |= WS_MAXIMIZEBOX;
    }
  }
  return Style;
}

DWORD ExStyleOf(TBorderStyle Border) {
  // Controls inside group boxes and panels take part in Tab and access keys.
  DWORD ExStyle = WS_EX_CONTROLPARENT;
  switch (Border) {
    case TBorderStyle::bsDialog:
      return ExStyle | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    case TBorderStyle::bsToolWindow:
      return ExStyle | WS_EX_TOOLWINDOW;
    default:
      return ExStyle;
  }
}

}  // namespace

TForm::TForm(TComponent* Owner, const char* ClassName, const TFormParams& Params)
    : TWinControl(Owner, nullptr), FClassName(ClassName), FDpi(SystemDpi()), FPosition(Params.Position) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  EnsureWindowClass(FClassName.c_str(), StaticWndProc, CS_DBLCLKS, nullptr);
  FFont = Params.Font;
  FFontHandle = CreateFontHandle(FFont, FDpi);
  FColor = Params.Color;
  DWORD Style = StyleOf(Params.BorderStyle, Params.BorderIcons);
  DWORD ExStyle = ExStyleOf(Params.BorderStyle) | Params.ExStyle;
  RECT R{0, 0, ScaleToDpi(Params.ClientWidth, FDpi), ScaleToDpi(Params.ClientHeight, FDpi)};
  AdjustWindowRectEx(&R, Style, FALSE, ExStyle);
  int Width = R.right - R.left, Height = R.bottom - R.top;
  int Left = Params.Left, Top = Params.Top;
  if (FPosition == TPosition::poScreenCenter) {
    Left = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
    Top = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
  }
  HWND OwnerWindow = Application ? Application->Handle() : nullptr;
  HWND Wnd = CreateWindowExA(ExStyle, FClassName.c_str(), "", Style, Left, Top, Width, Height, OwnerWindow, nullptr,
                             Instance, static_cast<TWinControl*>(this));
  if (!Wnd) RaiseLastOSError();
  // A layered window without its attributes is never drawn at all.
  if (ExStyle & WS_EX_LAYERED) {
    BOOL Done = Params.TransparentColor
                    ? SetLayeredWindowAttributes(Wnd, ColorToRGB(Params.TransparentColorValue), 0, LWA_COLORKEY)
                    : SetLayeredWindowAttributes(Wnd, 0, 255, LWA_ALPHA);
    if (!Done) RaiseLastOSError();
  }
}

TForm::~TForm() {
  // The controls go first, while the window and the whole form still exist.
  DestroyComponents();
  if (FToolTip) DestroyWindow(FToolTip);
}

HWND TForm::ToolTip() {
  if (!FToolTip) {
    FToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (!FToolTip) RaiseLastOSError();
  }
  return FToolTip;
}

void TForm::AfterConstruction() {
  if (OnCreate) Application->Dispatch(this, [this] { OnCreate(this); });
}

void TForm::BeforeDestruction() {
  if (OnDestroy) Application->Dispatch(this, [this] { OnDestroy(this); });
}

LRESULT CALLBACK TForm::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* Create = reinterpret_cast<CREATESTRUCTW*>(LParam);
    if (auto* Control = static_cast<TWinControl*>(Create->lpCreateParams)) Control->AttachHandle(Wnd);
  }
  TWinControl* Control = FromHandle(Wnd);
  if (Msg == WM_NCDESTROY && Control) {
    Control->Detach();
    Control = nullptr;
  }
  if (!Control || !Application) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  if (Msg == WM_NCCREATE) {
    // Creation itself may fall back: without it the window would not exist.
    LRESULT Result = 0;
    if (Application->Dispatch(Control, [&] { Result = Control->WndProc(Msg, WParam, LParam); })) return Result;
    return DefWindowProcW(Wnd, Msg, WParam, LParam);
  }
  return Control->Receive(Msg, WParam, LParam);
}

LRESULT TForm::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ERASEBKGND:
      PaintBackground(reinterpret_cast<HDC>(WParam));
      return 1;
    case DM_GETDEFID:
      if (TButton* Default = ActingDefaultButton(); Default && Default->Handle())
        return MAKELONG(static_cast<WORD>(GetDlgCtrlID(Default->Handle())), DC_HASDEFID);
      return 0;
    case WM_NEXTDLGCTL:
      NextControl(WParam, LParam);
      return 0;
    case kDpiChanged:
      ChangeDpi(HIWORD(WParam), *reinterpret_cast<const RECT*>(LParam));
      return 0;
    case WM_COMMAND:
      // Enter and Esc without a button of ours behind them (the dialog
      // manager's IDOK / IDCANCEL).
      if (HIWORD(WParam) == BN_CLICKED && !FromHandle(reinterpret_cast<HWND>(LParam))) {
        TButton* Button = LOWORD(WParam) == IDCANCEL ? FCancelButton
                          : LOWORD(WParam) == IDOK   ? FDefaultButton
                                                     : nullptr;
        if (Button) {
          if (Button->Visible() && Button->Enabled()) Button->Click();
          return 0;
        }
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(WParam) == WA_INACTIVE) {
        TWinControl* Focused = FromHandle(GetFocus());
        if (Focused && Focused != this && Focused->ParentForm() == this) FActiveControl = Focused;
      } else if (!HIWORD(WParam)) {
        FocusFirst();
        return 0;
      }
      break;
    default:
      break;
  }
  return TWinControl::WndProc(Msg, WParam, LParam);
}

namespace {

// The windows that Tab goes through, in the order of the window list: the
// visible, enabled ones with WS_TABSTOP, and inside every control parent its
// own. Unlike the dialog manager's walk, a control parent with WS_TABSTOP (a
// page control's tab strip) is a stop of its own before its children. Keep
// is listed whatever its state, so that the walk can go on from it.
void CollectTabStops(HWND Parent, HWND Keep, std::vector<HWND>& Stops) {
  for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
    auto Style = static_cast<DWORD>(GetWindowLongA(Child, GWL_STYLE));
    bool Reachable = (Style & WS_VISIBLE) && !(Style & WS_DISABLED);
    if (Child == Keep || (Reachable && (Style & WS_TABSTOP))) Stops.push_back(Child);
    if (Reachable && (GetWindowLongA(Child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)) CollectTabStops(Child, Keep, Stops);
  }
}

}  // namespace

HWND TForm::NextTabStop(HWND From, bool Backward) const {
  std::vector<HWND> Stops;
  CollectTabStops(Handle(), From, Stops);
  // Where the walk starts: From itself, else the stop that holds it (the
  // inner part of a control); before the first one when it is neither.
  auto Start = Stops.end();
  for (auto It = Stops.begin(); It != Stops.end(); ++It)
    if (*It == From || IsChild(*It, From)) Start = It;
  const auto Count = static_cast<std::ptrdiff_t>(Stops.size());
  std::ptrdiff_t At = Start == Stops.end() ? (Backward ? Count : -1) : Start - Stops.begin();
  for (std::ptrdiff_t Step = 1; Step <= Count; ++Step) {
    std::ptrdiff_t I = ((At + (Backward ? -Step : Step)) % Count + Count) % Count;
    HWND Candidate = Stops[static_cast<size_t>(I)];
    if (Candidate != From && IsWindowEnabled(Candidate)) return Candidate;
  }
  return nullptr;
}

void TForm::FocusNextAfter(HWND From) {
  HWND Target = NextTabStop(From, false);
  ::SetFocus(Target ? Target : Handle());
}

TPageControl* TForm::PageKeyTarget() const {
  for (TWinControl* C = FromHandle(GetFocus()); C && C != this; C = C->Parent())
    if (auto* Pages = dynamic_cast<TPageControl*>(C)) return Pages;
  std::vector<const TWinControl*> Pending{this};
  while (!Pending.empty()) {
    const TWinControl* C = Pending.back();
    Pending.pop_back();
    auto* Pages = dynamic_cast<const TPageControl*>(C);
    if (Pages && IsWindowVisible(Pages->Handle()) && IsWindowEnabled(Pages->Handle()))
      return const_cast<TPageControl*>(Pages);
    std::vector<TWinControl*> Children = C->Controls();
    // The first created is looked at first.
    Pending.insert(Pending.end(), Children.rbegin(), Children.rend());
  }
  return nullptr;
}

bool TForm::DialogKey(const MSG& Msg) {
  if (Msg.message != WM_KEYDOWN || GetKeyState(VK_MENU) < 0) return false;
  const bool Ctrl = GetKeyState(VK_CONTROL) < 0, Shift = GetKeyState(VK_SHIFT) < 0;
  const auto Key = Msg.wParam;
  if (Ctrl && (Key == VK_TAB || Key == VK_NEXT || Key == VK_PRIOR)) {
    TPageControl* Pages = PageKeyTarget();
    if (!Pages) return false;
    Pages->SelectNextPage(Key == VK_TAB ? !Shift : Key == VK_NEXT);
    return true;
  }
  if (Key != VK_TAB || Ctrl) return false;
  auto Wants = static_cast<UINT>(SendMessageA(Msg.hwnd, WM_GETDLGCODE, Key, reinterpret_cast<LPARAM>(&Msg)));
  if (Wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
  // The keyboard is in use: focus rectangles are shown from now on.
  SendMessageA(Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  NextControl(Shift, 0);
  return true;
}

void TForm::NextControl(WPARAM WParam, LPARAM LParam) {
  HWND Target = nullptr;
  if (LOWORD(LParam)) {
    Target = reinterpret_cast<HWND>(WParam);
    // An access key in a label: its own control rather than the next tab stop.
    if (auto* Label = dynamic_cast<TLabel*>(FromHandle(Target))) {
      if (TWinControl* Focus = Label->FocusControl()) {
        if (Focus->Handle() && Focus->Visible() && Focus->Enabled()) {
          Target = Focus->Handle();
          FSkipNextTab = true;
        }
      }
    } else if (Target && Target != Handle() && (GetWindowLongA(Target, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)) {
      // A group box's key: the first control inside it.
      HWND First = GetNextDlgTabItem(Target, nullptr, FALSE);
      if (First && IsChild(Target, First)) {
        Target = First;
        FSkipNextTab = true;
      }
    }
  } else {
    if (FSkipNextTab) {
      FSkipNextTab = false;
      return;
    }
    HWND Focus = GetFocus();
    Target = NextTabStop(Focus == Handle() ? nullptr : Focus, WParam != 0);
  }
  if (!Target) return;
  ::SetFocus(Target);
  // As in dialogs: an edit box reached by the keyboard has its text selected.
  if (SendMessageA(Target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(Target, EM_SETSEL, 0, -1);
}

void TForm::FocusFirst() {
  TWinControl* Target = FActiveControl;
  if (Target && Target->Handle() && Target->Visible() && Target->Enabled()) {
    Target->SetFocus();
    return;
  }
  if (HWND First = GetNextDlgTabItem(Handle(), nullptr, FALSE)) ::SetFocus(First);
}

void TForm::SetActiveControl(TWinControl* Control) {
  FActiveControl = Control;
  if (Control && Visible() && GetActiveWindow() == Handle()) Control->SetFocus();
}

void TForm::SetDefaultButton(TButton* Button) {
  if (FDefaultButton == Button) return;
  TButton* Old = FDefaultButton;
  FDefaultButton = Button;
  if (Old) Old->UpdateDefaultStyle();
  if (Button) Button->UpdateDefaultStyle();
}

void TForm::SetCancelButton(TButton* Button) { FCancelButton = Button; }

TButton* TForm::ActingDefaultButton() const {
  auto* Focused = dynamic_cast<TButton*>(FromHandle(GetFocus()));
  return Focused && Focused->ParentForm() == this ? Focused : FDefaultButton;
}

namespace {
void ForgetFocusControl(TWinControl* Parent, TWinControl* Gone) {
  for (TWinControl* C : Parent->Controls()) {
    if (auto* Label = dynamic_cast<TLabel*>(C); Label && Label->FocusControl() == Gone) Label->SetFocusControl(nullptr);
    ForgetFocusControl(C, Gone);
  }
}
}  // namespace

void TForm::ControlGone(TWinControl* Control) {
  if (FDefaultButton == Control) FDefaultButton = nullptr;
  if (FCancelButton == Control) FCancelButton = nullptr;
  if (FActiveControl == Control) FActiveControl = nullptr;
  ForgetFocusControl(this, Control);
}

void TForm::SetClientSize(int Width, int Height) {
  RECT R{0, 0, Width, Height};
  AdjustWindowRectEx(&R, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)));
  SetWindowPos(Handle(), nullptr, 0, 0, R.right - R.left, R.bottom - R.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::ChangeDpi(int NewDpi, const RECT& Suggested) {
  if (NewDpi <= 0 || NewDpi == FDpi) return;
  const int OldDpi = FDpi;
  // Every rectangle is taken before anything moves: the form's own resize
  // moves its anchored controls from their old places.
  std::vector<std::pair<TWinControl*, TBounds>> All;
  CollectBounds(All);
  FDpi = NewDpi;
  SetWindowPos(Handle(), nullptr, Suggested.left, Suggested.top, Suggested.right - Suggested.left,
               Suggested.bottom - Suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Parents come before their controls, so that each is placed in a parent
  // of its final size.
  for (auto& [Control, B] : All)
    Control->SetBounds(MulDiv(B.Left, NewDpi, OldDpi), MulDiv(B.Top, NewDpi, OldDpi), MulDiv(B.Width, NewDpi, OldDpi),
                       MulDiv(B.Height, NewDpi, OldDpi));
  // Last, so that labels that size themselves measure in the new fonts.
  ParentFontChanged(FFont, CreateFontHandle(FFont, FDpi));
  RecreateFontsForDpi();
  InvalidateRect(Handle(), nullptr, TRUE);
}

void TForm::SetVisible(bool Visible) {
  if (Visible)
    Show();
  else
    Hide();
}

void TForm::Show() {
  if (!FShown && FPosition == TPosition::poScreenCenter) {
    SetBounds((GetSystemMetrics(SM_CXSCREEN) - Width()) / 2, (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2, Width(),
              Height());
  }
  FShown = true;
  if (Application && Application->MainForm() == this) Application->MainFormVisibilityChanged(true);
  // Before the window appears, so that what it does (placing the window,
  // filling it) is never seen half done; when it throws, nothing appears.
  if (OnShow) OnShow(this);
  bool NoActivate = (GetWindowLongA(Handle(), GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
  ShowWindow(Handle(), NoActivate ? SW_SHOWNOACTIVATE : SW_SHOW);
  if (!NoActivate) {
    SetForegroundWindow(Handle());
    FocusFirst();
  }
}

void TForm::Hide() {
  ShowWindow(Handle(), SW_HIDE);
  if (Application && Application->MainForm() == this) Application->MainFormVisibilityChanged(false);
}

bool TForm::CloseQuery() {
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  return CanClose;
}

void TForm::Close() {
  if (FModal) {
    // The modal loop asks OnCloseQuery once the result is set.
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

namespace {

struct TDisabledWindows {
  HWND Except;
  std::vector<HWND> List;
};

BOOL CALLBACK DisableWindow(HWND Wnd, LPARAM Param) {
  auto* Disabled = reinterpret_cast<TDisabledWindows*>(Param);
  if (Wnd == Disabled->Except || !IsWindowEnabled(Wnd)) return TRUE;
  try {
    // Listed first: a window that could not be listed stays enabled.
    Disabled->List.push_back(Wnd);
  } catch (...) {
    return FALSE;
  }
  EnableWindow(Wnd, FALSE);
  return TRUE;
}

// Disables the thread's other top-level windows for its lifetime.
class TModalScope {
 public:
  explicit TModalScope(HWND Form) : FActive(GetActiveWindow()) {
    FDisabled.Except = Form;
    EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&FDisabled));
  }
  ~TModalScope() { EnableAll(); }
  void EnableAll() {
    for (HWND Wnd : FDisabled.List)
      if (IsWindow(Wnd)) EnableWindow(Wnd, TRUE);
    FDisabled.List.clear();
  }
  void RestoreActive() {
    if (FActive && IsWindow(FActive) && IsWindowVisible(FActive)) SetActiveWindow(FActive);
  }
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;

 private:
  HWND FActive;
  TDisabledWindows FDisabled;
};

}  // namespace

TModalResult TForm::ShowModal() {
  if (FModal || Visible()) throw Exception("Cannot make a visible window modal");
  FModalResult = mrNone;
  FModal = true;
  TModalScope Scope(Handle());
  // Either way out: the program's windows come back before this one goes,
  // so the activation returns to the window that had it.
  auto Leave = [&] {
    FModal = false;
    Scope.EnableAll();
    if (Handle()) ShowWindow(Handle(), SW_HIDE);
  };
  try {
    // A show handler that fails leaves through here, as the form's caller
    // expects: no window stays up for a loop that nobody could end.
    Show();
    for (;;) {
      if (Application->Terminated()) {
        FModalResult = mrCancel;
        break;
      }
      if (FModalResult != mrNone) {
        bool CanClose = false;
        Application->Dispatch(this, [&] { CanClose = CloseQuery(); });
        if (CanClose) break;
        FModalResult = mrNone;
      }
      Application->Dispatch(this, [] { Application->HandleMessage(); });
    }
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
  Scope.RestoreActive();
  return FModalResult;
}
