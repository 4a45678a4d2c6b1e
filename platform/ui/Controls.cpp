// The base of every window: creation, fonts, anchors and reflected messages.
#include "ui/Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "ui/Forms.h"

namespace {

// The object behind a window: a property, so that no class's own window
// data is touched.
const char kControlProp[] = "MailvaneControl";
// SetWindowSubclass knows a subclass by its procedure and this id together, so Detach must pass
// the same pair to remove it.
const UINT_PTR kSubclassId = 1;

}  // namespace

// A new control starts with its parent's font and colour. The brush is not taken over; ColorBrush
// makes one when it is first needed.
TWinControl::TWinControl(TComponent* Owner, TWinControl* Parent) : TComponent(Owner), FParent(Parent) {
  if (FParent) {
    FFont = FParent->FFont;
    FFontHandle = FParent->FFontHandle;
    FColor = FParent->FColor;
  }
}

TWinControl::~TWinControl() {
  // Owned controls go while this window still exists; then the window, with
  // no object behind it any longer.
  DestroyComponents();
  if (FParent) {
    // While a form is being destroyed and only its TWinControl part is left, the cast in
    // ParentForm no longer finds it, and the tooltip and ControlGone steps are skipped.
    if (TForm* Form = ParentForm()) {
      if (FToolAdded && FHandle) {
        TOOLINFOW Info{};
        Info.cbSize = sizeof(Info);
        Info.hwnd = Form->Handle();
        Info.uId = reinterpret_cast<UINT_PTR>(FHandle);
        SendMessageW(Form->ToolTip(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&Info));
      }
      Form->ControlGone(this);
    }
  }
  if (FHandle) {
    HWND Wnd = FHandle;
    // Must precede DestroyWindow: the messages sent during destruction would otherwise reach an
    // object whose derived part is already gone.
    Detach();
    DestroyWindow(Wnd);
  }
}

void TWinControl::Detach() {
  // Makes a second call harmless, as when the system destroyed the window before the object goes.
  if (!FHandle) return;
  RemovePropA(FHandle, kControlProp);
  if (FSubclassed) RemoveWindowSubclass(FHandle, SubclassProc, kSubclassId);
  FSubclassed = false;
  FHandle = nullptr;
}

// Gives null for windows that have no object behind them, such as the inner parts of a system
// control.
TWinControl* TWinControl::FromHandle(HWND Wnd) {
  return Wnd ? static_cast<TWinControl*>(GetPropA(Wnd, kControlProp)) : nullptr;
}

// The search starts at the control itself, so a form gets itself back; UpdateToolTip depends on
// that.
TForm* TWinControl::ParentForm() const {
  for (const TWinControl* C = this; C; C = C->FParent) {
    if (auto* Form = dynamic_cast<const TForm*>(C)) return const_cast<TForm*>(Form);
  }
  return nullptr;
}

UINT TWinControl::NewControlId() {
  // Clear of IDOK..IDHELP and of the 16-bit wrap that WM_COMMAND would cut.
  static UINT Next = 1000;
  UINT Id = Next;
  // After 65520 the numbers start again at 1000, so an id can come up twice. Messages are matched
  // to controls by window handle, not by id.
  Next = Next >= 0xFFF0 ? 1000 : Next + 1;
  return Id;
}

void TWinControl::AttachHandle(HWND Wnd) {
  FHandle = Wnd;
  // The pointer is stored as TWinControl* because FromHandle casts the void pointer back to
  // exactly that type.
  SetPropA(Wnd, kControlProp, static_cast<TWinControl*>(this));
}

int TWinControl::Dpi() const {
  const TForm* Form = ParentForm();
  return Form ? Form->FDpi : SystemDpi();
}

void TWinControl::CreateControl(const char* ClassName, DWORD Style, DWORD ExStyle, const TBounds& Design,
                                bool InPixels) {
  HWND ParentWnd = FParent ? FParent->FHandle : nullptr;
  const TBounds Bounds = InPixels ? Design
                                  : TBounds{ScaleForDpi(Design.Left), ScaleForDpi(Design.Top),
                                            ScaleForDpi(Design.Width), ScaleForDpi(Design.Height)};
  auto Menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(NewControlId()));
  const std::wstring WideClass = WideFromUtf8(ClassName);
  HWND Wnd = CreateWindowExW(ExStyle | WS_EX_NOPARENTNOTIFY, WideClass.c_str(), L"", Style | WS_CHILD | WS_CLIPSIBLINGS,
                             Bounds.Left, Bounds.Top, Bounds.Width, WindowHeightFor(Bounds.Height), ParentWnd, Menu,
                             GetModuleHandleA(nullptr), nullptr);
  if (!Wnd) RaiseLastOSError();
  AttachHandle(Wnd);
  if (!SetWindowSubclass(Wnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
    Detach();
    DestroyWindow(Wnd);
    RaiseLastOSError();
  }
  FSubclassed = true;
  if (FFontHandle) SendMessageA(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(FFontHandle.get()), FALSE);
  // Shapes and bevels stay under every other child, whatever the order of creation.
  if (FParent) {
    for (TWinControl* Sibling : FParent->Controls())
      if (Sibling->IsGraphic() && Sibling->FHandle)
        SetWindowPos(Sibling->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  RememberAnchorBase();
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR,
                                           DWORD_PTR RefData) {
  // The pointer that CreateControl passed as reference data; it stays valid because Detach removes
  // the subclass before the object goes.
  auto* Control = reinterpret_cast<TWinControl*>(RefData);
  if (Msg == WM_NCDESTROY) {
    // The system destroys the window (with its parent): the object stays
    // and forgets it.
    Control->Detach();
    return DefSubclassProc(Wnd, Msg, WParam, LParam);
  }
  // Without the application object there is no Dispatch to catch exceptions, so only the default
  // processing runs.
  if (!Application || Control->FHandle != Wnd) return DefSubclassProc(Wnd, Msg, WParam, LParam);
  return Control->Receive(Msg, WParam, LParam);
}

// Needs Application to be set, which SubclassProc checks before calling.
LRESULT TWinControl::Receive(UINT Msg, WPARAM WParam, LPARAM LParam) {
  LRESULT Result = 0;
  // After a handler throws the answer is 0: the default processing (which
  // for WM_CLOSE destroys the window) must not run behind the handler's back.
  if (!Application->Dispatch(this, [&] { Result = WndProc(Msg, WParam, LParam); })) return 0;
  return Result;
}

LRESULT TWinControl::DefaultHandler(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // A subclassed control passes the message on to its system class, which gives a button or list
  // its behaviour. A window attached without subclassing has only the default procedure behind it.
  return FSubclassed ? DefSubclassProc(FHandle, Msg, WParam, LParam) : DefWindowProcW(FHandle, Msg, WParam, LParam);
}

// Controls report clicks, scrolling, colours and drawing to their parent window. The switch finds
// the sending window for these messages, and the end of the method offers the message to that
// child's HandleReflected before the default processing.
LRESULT TWinControl::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  HWND From = nullptr;
  switch (Msg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // Zero when the message comes from a menu, an accelerator or the window's own scroll bar;
      // then nothing is reflected.
      From = reinterpret_cast<HWND>(LParam);
      break;
    case WM_NOTIFY:
      From = reinterpret_cast<NMHDR*>(LParam)->hwndFrom;
      break;
    case WM_DRAWITEM: {
      auto* Item = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
      // For a menu item hwndItem holds a menu handle, which must not be looked up as a window.
      if (Item->CtlType != ODT_MENU) From = Item->hwndItem;
      break;
    }
    case WM_SIZE:
      AlignChildren();
      break;
    case WM_SETCURSOR:
      // WParam names the window under the pointer. A child's message can travel up to its parent,
      // and the comparison keeps this cursor off the children.
      if (FCursor != TCursor::crDefault && reinterpret_cast<HWND>(WParam) == FHandle && LOWORD(LParam) == HTCLIENT) {
        // Indexed by the value of TCursor, so the entries must keep the order of that enumeration.
        static const LPCSTR Ids[] = {nullptr, IDC_ARROW, IDC_HAND, IDC_IBEAM, IDC_WAIT};
        ::SetCursor(LoadCursorA(nullptr, Ids[static_cast<int>(FCursor)]));
        // TRUE ends the processing; the default would put the class cursor back.
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      if (!FMouseInside) {
        // Leaving is reported once per entry, by the system.
        TRACKMOUSEEVENT Track{sizeof(Track), TME_LEAVE, FHandle, 0};
        FMouseInside = TrackMouseEvent(&Track) != FALSE;
        if (OnMouseEnter) OnMouseEnter(this);
      }
      break;
    case WM_MOUSELEAVE:
      // The tracking request ends with this message, so the next mouse move has to ask for it
      // again.
      FMouseInside = false;
      if (OnMouseLeave) OnMouseLeave(this);
      break;
    default:
      break;
  }
  if (From && From != FHandle) {
    if (TWinControl* Child = FromHandle(From)) {
      LRESULT Result = 0;
      // A child that declines leaves the message to the default processing below.
      if (Child->HandleReflected(Msg, WParam, LParam, Result)) return Result;
    }
  }
  return DefaultHandler(Msg, WParam, LParam);
}

bool TWinControl::HandleReflected(UINT Msg, WPARAM WParam, LPARAM, LRESULT& Result) {
  // The seven WM_CTLCOLOR messages have consecutive numbers, so one range test covers them.
  if (Msg >= WM_CTLCOLORMSGBOX && Msg <= WM_CTLCOLORSTATIC) {
    auto DC = reinterpret_cast<HDC>(WParam);
    SetTextColor(DC, ColorToRGB(FFont.Color));
    SetBkColor(DC, ColorToRGB(FColor));
    // The brush stays the control's property; the system paints with it and does not delete it.
    Result = reinterpret_cast<LRESULT>(ColorBrush());
    return true;
  }
  return false;
}

void TWinControl::PaintBackground(HDC DC) {
  RECT R{};
  GetClientRect(FHandle, &R);
  FillRect(DC, &R, ColorBrush());
  for (TWinControl* Child : Controls()) {
    // Graphic children are painted here as part of the background; a hidden one is left out.
    if (!Child->IsGraphic() || !Child->Visible()) continue;
    TBounds B = Child->BoundsRect();
    Child->PaintGraphic(DC, RECT{B.Left, B.Top, B.Left + B.Width, B.Top + B.Height});
  }
}

// Lets a control look transparent by having its parent paint into the control's device context.
// For a control at (8, 20) the origin moves to (-8, -20), so the parent's point (8, 20) falls on
// the control's (0, 0).
void TWinControl::PaintParentBackground(HDC DC) {
  if (!FParent) {
    RECT R{};
    GetClientRect(FHandle, &R);
    FillRect(DC, &R, ColorBrush());
    return;
  }
  POINT Origin{0, 0};
  MapWindowPoints(FHandle, FParent->FHandle, &Origin, 1);
  POINT Old{};
  SetViewportOrgEx(DC, -Origin.x, -Origin.y, &Old);
  FParent->PaintBackground(DC);
  // The caller goes on drawing in its own coordinates.
  SetViewportOrgEx(DC, Old.x, Old.y, nullptr);
}

// Returns a fresh list, so adding a control during a loop over it does no damage. A child owned by
// some other component than its parent is not found here.
std::vector<TWinControl*> TWinControl::Controls() const {
  std::vector<TWinControl*> Result;
  for (TComponent* C : Components()) {
    auto* Child = dynamic_cast<TWinControl*>(C);
    if (Child && Child->FParent == this) Result.push_back(Child);
  }
  return Result;
}

HBRUSH TWinControl::ColorBrush() {
  // Made on first use and dropped by ParentColorChanged, so it matches FColor. Callers must not
  // delete it.
  if (!FBrush) FBrush = CreateBrushHandle(FColor);
  return FBrush.get();
}

// ---------------------------------------------------------------------------

namespace {
RECT WindowRectIn(HWND Wnd, HWND Parent) {
  RECT R{};
  GetWindowRect(Wnd, &R);
  // The two corners of the rectangle are mapped as two points; without a parent the result stays
  // in screen coordinates.
  if (Parent) MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&R), 2);
  return R;
}
}  // namespace

TBounds TWinControl::BoundsRect() const {
  HWND ParentWnd = FParent ? FParent->FHandle : nullptr;
  // A child window without a parent object is still measured within its real parent window; a
  // top-level window is measured on the screen.
  if (ParentWnd == nullptr && (GetWindowLongA(FHandle, GWL_STYLE) & WS_CHILD)) ParentWnd = GetParent(FHandle);
  RECT R = WindowRectIn(FHandle, ParentWnd);
  return {R.left, R.top, R.right - R.left, R.bottom - R.top};
}

int TWinControl::Left() const { return BoundsRect().Left; }
int TWinControl::Top() const { return BoundsRect().Top; }
int TWinControl::Width() const { return BoundsRect().Width; }
int TWinControl::Height() const { return BoundsRect().Height; }

int TWinControl::ClientWidth() const {
  RECT R{};
  GetClientRect(FHandle, &R);
  return R.right - R.left;
}

int TWinControl::ClientHeight() const {
  RECT R{};
  GetClientRect(FHandle, &R);
  return R.bottom - R.top;
}

void TWinControl::SetBounds(int Left, int Top, int Width, int Height) {
  SetWindowPos(FHandle, nullptr, Left, Top, Width, WindowHeightFor(Height), SWP_NOZORDER | SWP_NOACTIVATE);
  // A position set from code becomes the new base for the anchors.
  RememberAnchorBase();
}

void TWinControl::SetAnchors(unsigned Anchors) {
  FAnchors = Anchors;
  // The gaps to keep are those at the moment the anchors are set, not those at creation.
  RememberAnchorBase();
}

void TWinControl::RememberAnchorBase() {
  if (!FParent || !FHandle) return;
  // Rectangle and parent size must be taken together, since AlignChildren derives the right and
  // bottom gaps from both.
  FAnchorRect = BoundsRect();
  FAnchorParentWidth = FParent->ClientWidth();
  FAnchorParentHeight = FParent->ClientHeight();
}

void TWinControl::SetAlign(TAlign Align) {
  FAlign = Align;
  // Fills the parent at once; later sizes are followed by AlignChildren.
  if (FAlign == TAlign::alClient && FParent)
    SetWindowPos(FHandle, nullptr, 0, 0, FParent->ClientWidth(), FParent->ClientHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::AlignChildren() {
  int W = ClientWidth(), H = ClientHeight();
  for (TWinControl* Child : Controls()) {
    if (!Child->FHandle) continue;
    if (Child->FAlign == TAlign::alClient) {
      SetWindowPos(Child->FHandle, nullptr, 0, 0, W, H, SWP_NOZORDER | SWP_NOACTIVATE);
      continue;
    }
    // Fixed to the left and top, the child keeps its place whatever the parent's size.
    if (Child->FAnchors == (akLeft | akTop)) continue;
    // Measured from the design rectangle, so repeated resizes never drift.
    TBounds B = Child->FAnchorRect;
    // With a parent 400 wide and a child at 300 with width 80, the gap is 20. At a parent width of
    // 500, akRight alone moves the child to 500 - 80 - 20 = 400; together with akLeft it stays at
    // 300 and widens to 500 - 300 - 20 = 180.
    int RightGap = Child->FAnchorParentWidth - (B.Left + B.Width);
    int BottomGap = Child->FAnchorParentHeight - (B.Top + B.Height);
    if (Child->FAnchors & akRight) {
      if (Child->FAnchors & akLeft)
        B.Width = W - B.Left - RightGap;
      else
        B.Left = W - B.Width - RightGap;
    }
    if (Child->FAnchors & akBottom) {
      if (Child->FAnchors & akTop)
        B.Height = H - B.Top - BottomGap;
      else
        B.Top = H - B.Height - BottomGap;
    }
    // Calls SetWindowPos directly because SetBounds would make this rectangle the new anchor base.
    // A parent that became too small gives a size of 0, not a negative one.
    SetWindowPos(Child->FHandle, nullptr, B.Left, B.Top, std::max(B.Width, 0),
                 Child->WindowHeightFor(std::max(B.Height, 0)), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Reads the control's own style bit: a control on a hidden parent still counts as visible.
bool TWinControl::Visible() const { return (GetWindowLongA(FHandle, GWL_STYLE) & WS_VISIBLE) != 0; }

void TWinControl::SetVisible(bool Visible) { ShowWindow(FHandle, Visible ? SW_SHOWNA : SW_HIDE); }

bool TWinControl::Enabled() const { return IsWindowEnabled(FHandle) != FALSE; }

void TWinControl::SetEnabled(bool Enabled) {
  HWND Focus = GetFocus();
  // Worked out before the window is disabled, while the focus is still where it was. Focus in a
  // nested child counts too; a control without a parent is left out.
  const bool LosesFocus = !Enabled && FParent && Focus && (Focus == FHandle || IsChild(FHandle, Focus));
  EnableWindow(FHandle, Enabled ? TRUE : FALSE);
  // The system leaves no window with the focus, and Tab, Enter and Esc would
  // go nowhere: the focus moves on, as after Tab.
  if (LosesFocus)
    if (TForm* Form = ParentForm()) Form->FocusNextAfter(FHandle);
}

std::string TWinControl::Caption() const {
  int Length = GetWindowTextLengthA(FHandle);
  std::string Text(static_cast<size_t>(Length) + 1, '\0');
  // Cut to the number of characters really copied, as the length asked for beforehand may be
  // larger than the text.
  Text.resize(static_cast<size_t>(GetWindowTextA(FHandle, Text.data(), Length + 1)));
  return Text;
}

void TWinControl::SetCaption(const std::string& Caption) {
  SetWindowTextA(FHandle, Caption.c_str());
  // Lets a derived class pass the text on, as TTabSheet does for its tab.
  CaptionChanged();
}

// Keeps characters that Caption would lose because the ANSI code page lacks them.
std::wstring TWinControl::WideCaption() const {
  int Length = GetWindowTextLengthW(FHandle);
  std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
  Text.resize(static_cast<size_t>(GetWindowTextW(FHandle, Text.data(), Length + 1)));
  return Text;
}

void TWinControl::SetUnicodeCaption(const std::string& Utf8) {
  SetWindowTextW(FHandle, WideFromUtf8(Utf8).c_str());
  CaptionChanged();
}

bool TWinControl::TabStop() const { return (GetWindowLongA(FHandle, GWL_STYLE) & WS_TABSTOP) != 0; }

void TWinControl::SetFocus() { ::SetFocus(FHandle); }

// GetFocus can return null, and without the first test a control that lost its window would then
// count as focused.
bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFont(const TFont& Font) {
  FParentFont = false;
  ParentFontChanged(Font, CreateFontHandle(Font, Dpi()));
}

void TWinControl::CollectBounds(std::vector<std::pair<TWinControl*, TBounds>>& All) {
  for (TWinControl* Child : Controls()) {
    if (!Child->FHandle) continue;
    All.emplace_back(Child, Child->BoundsRect());
    Child->CollectBounds(All);
  }
}

void TWinControl::RecreateFontsForDpi() {
  for (TWinControl* Child : Controls()) {
    if (!Child->FParentFont) {
      Child->ParentFontChanged(Child->FFont, CreateFontHandle(Child->FFont, Child->Dpi()));
    } else {
      Child->FFontHandle = FFontHandle;
      if (Child->FHandle) SendMessageA(Child->FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFontHandle.get()), TRUE);
      Child->FontChanged();
    }
    Child->RecreateFontsForDpi();
  }
}

void TWinControl::ParentFontChanged(const TFont& Font, const TFontHandle& Handle) {
  FFont = Font;
  FFontHandle = Handle;
  if (FHandle) SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFontHandle.get()), TRUE);
  FontChanged();
  // The same font handle is shared down the tree. A child with its own font stops the walk for
  // everything below it.
  for (TWinControl* Child : Controls())
    if (Child->FParentFont) Child->ParentFontChanged(Font, Handle);
}

void TWinControl::SetColor(TColor Color) {
  FParentColor = false;
  ParentColorChanged(Color);
}

void TWinControl::ParentColorChanged(TColor Color) {
  FColor = Color;
  // Dropped before the repaint is requested, so ColorBrush makes one in the new colour.
  FBrush.reset();
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
  for (TWinControl* Child : Controls())
    if (Child->FParentColor) Child->ParentColorChanged(Color);
}

void TWinControl::SetHint(const std::string& Hint) {
  FHint = Hint;
  UpdateToolTip();
}

bool TWinControl::ShowHint() const {
  const TWinControl* C = this;
  while (C->FParentShowHint && C->FParent) C = C->FParent;
  // If even the topmost control still follows a parent, nobody has decided and hints are off.
  return C->FParentShowHint ? false : C->FShowHint;
}

void TWinControl::SetShowHint(bool ShowHint) {
  FShowHint = ShowHint;
  // An explicit choice ends following the parent, even when the value is the same.
  FParentShowHint = false;
  UpdateToolTip();
}

void TWinControl::UpdateToolTip() {
  // Children that follow this control's ShowHint follow its change.
  for (TWinControl* Child : Controls())
    if (Child->FParentShowHint) Child->UpdateToolTip();
  TForm* Form = ParentForm();
  if (!FHandle || !Form || Form == this) return;
  // With no text and no registered tool there is nothing to add or remove.
  if (FHint.empty() && !FToolAdded) return;
  HWND Tip = Form->ToolTip();
  std::wstring Text = WideFromUtf8(FHint);
  TOOLINFOW Info{};
  Info.cbSize = sizeof(Info);
  // The tool is identified by the form's handle and the control's handle together; the destructor
  // fills in the same pair to remove it. TTF_SUBCLASS lets the tooltip watch the mouse messages
  // itself.
  Info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  Info.hwnd = Form->Handle();
  Info.uId = reinterpret_cast<UINT_PTR>(FHandle);
  Info.lpszText = Text.data();
  bool Wanted = ShowHint() && !FHint.empty();
  if (Wanted && !FToolAdded) {
    // Takes the result of the call, so a tool that was refused is tried again at the next update.
    FToolAdded = SendMessageW(Tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Info)) != FALSE;
  } else if (Wanted) {
    SendMessageW(Tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&Info));
  } else if (FToolAdded) {
    // The hint was emptied or switched off; a later text registers the tool anew.
    SendMessageW(Tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&Info));
    FToolAdded = false;
  }
}
