// Labels, edit boxes, check boxes, radio buttons, buttons and group boxes.
#include "ui/StdCtrls.h"

#include <algorithm>
#include <string>

#include "ui/Forms.h"

// ---------------------------------------------------------------------------

namespace {

// How far the last letter's ink reaches past its advance, as a final sigma
// or an italic letter does: a label sized to the advance alone cuts it off.
int LastLetterOverhang(HDC DC, const std::wstring& Text) {
  if (Text.empty()) return 0;
  GLYPHMETRICS Metrics{};
  const MAT2 Identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  if (GetGlyphOutlineW(DC, static_cast<UINT>(Text.back()), GGO_METRICS, &Metrics, 0, nullptr, &Identity) == GDI_ERROR)
    return 0;
  const int InkRight = Metrics.gmptGlyphOrigin.x + static_cast<int>(Metrics.gmBlackBoxX);
  // With the pixel that the letter's smoothed edge touches beyond its box.
  return InkRight > Metrics.gmCellIncX ? InkRight - Metrics.gmCellIncX + 1 : 0;
}

}  // namespace

TLabel::TLabel(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  // SS_OWNERDRAW makes the window ask for its picture with WM_DRAWITEM, which HandleReflected
  // passes to Paint. Without SS_NOTIFY a STATIC reports no clicks and OnClick would not run.
  CreateControl("STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY, 0, Bounds);
}

TLabel* NewLabel(TWinControl* Parent, const TLabelArgs& Args) {
  auto* Label = new TLabel(Parent, Args.Bounds);
  if (Args.Font) Label->SetFont(*Args.Font);
  Label->SetLayout(Args.Layout);
  Label->SetAnchors(Args.Anchors);
  Label->SetCaption(Args.Caption);
  return Label;
}

void TLabel::CaptionChanged() { Changed(); }

// Both measures and draws: with DT_CALCRECT in Flags nothing is painted and R receives the size of
// the text.
void TLabel::DrawCaption(HDC DC, RECT& R, UINT Flags) const {
  // An empty text still has the height of a line.
  std::wstring Text = WideCaption();
  DrawTextW(DC, Text.empty() ? L" " : Text.c_str(), -1, &R, Flags);
}

void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Changed();
}

void TLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  Changed();
}

void TLabel::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Changed();
}

void TLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Changed();
}

void TLabel::SetTransparent(bool Value) {
  FTransparent = Value;
  Changed();
}

void TLabel::SetShowAccelChar(bool Value) {
  FShowAccelChar = Value;
  Changed();
}

void TLabel::SetPathEllipsis(bool Value) {
  FPathEllipsis = Value;
  Changed();
}

void TLabel::SetEndEllipsis(bool Value) {
  FEndEllipsis = Value;
  Changed();
}

void TLabel::SetRightToLeftReading(bool Value) {
  FRightToLeftReading = Value;
  Changed();
}

void TLabel::FontChanged() { Changed(); }

UINT TLabel::TextFlags() const {
  UINT Flags = DT_EXPANDTABS;
  if (FWordWrap) Flags |= DT_WORDBREAK;
  if (!FShowAccelChar) Flags |= DT_NOPREFIX;
  if (FRightToLeftReading) Flags |= DT_RTLREADING;
  if (FEndEllipsis) Flags |= DT_END_ELLIPSIS;
  if (FPathEllipsis) Flags |= DT_PATH_ELLIPSIS | DT_SINGLELINE;
  switch (FAlignment) {
    case taLeftJustify:
      Flags |= DT_LEFT;
      break;
    case taRightJustify:
      Flags |= DT_RIGHT;
      break;
    case taCenter:
      Flags |= DT_CENTER;
      break;
  }
  return Flags;
}

void TLabel::Changed() {
  if (!Handle()) return;
  if (FAutoSize) {
    bool Empty = GetWindowTextLengthW(Handle()) == 0;
    HDC DC = GetDC(Handle());
    if (DC) {
      HGDIOBJ Old = SelectObject(DC, PaintFont());
      RECT R{0, 0, FWordWrap ? Width() : 0, 0};
      // The whole caption's size, not what an ellipsis would leave of it.
      DrawCaption(DC, R, (TextFlags() & ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) | DT_CALCRECT);
      const int Overhang = FWordWrap || Empty ? 0 : LastLetterOverhang(DC, WideCaption());
      SelectObject(DC, Old);
      ReleaseDC(Handle(), DC);
      int NewWidth = FWordWrap ? Width() : (Empty ? 0 : R.right - R.left + Overhang);
      SetBounds(Left(), Top(), NewWidth, R.bottom - R.top);
    }
  }
  InvalidateRect(Handle(), nullptr, TRUE);
}

bool TLabel::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_DRAWITEM) {
    auto* Item = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
    Paint(Item->hDC, Item->rcItem);
    Result = TRUE;
    return true;
  }
  if (Msg == WM_COMMAND && HIWORD(WParam) == STN_CLICKED) {
    if (OnClick) OnClick(this);
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

void TLabel::Paint(HDC DC, const RECT& Rect) {
  if (FTransparent) {
    // The parent's background, shapes included, as it is under the label.
    PaintParentBackground(DC);
  } else {
    FillRect(DC, &Rect, ColorBrush());
  }
  // The background is painted by now, so a caption that became empty also wipes the old text.
  if (GetWindowTextLengthW(Handle()) == 0) return;
  HGDIOBJ OldFont = SelectObject(DC, PaintFont());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, Enabled() ? ColorToRGB(Font().Color) : GetSysColor(COLOR_GRAYTEXT));
  RECT R = Rect;
  UINT Flags = TextFlags();
  if (FLayout != tlTop) {
    // Measured in a copy, because DT_CALCRECT rewrites the rectangle and R must keep its full
    // width for right and centre alignment.
    RECT Calc = R;
    DrawCaption(DC, Calc, Flags | DT_CALCRECT);
    int Free = (R.bottom - R.top) - (Calc.bottom - Calc.top);
    // A text 13 high in a label 40 high leaves 27 free: the centred layout moves the top down by
    // 13, the bottom one by 27. A text taller than the label stays at the top, so its first line
    // remains visible.
    if (Free > 0) R.top += FLayout == tlCenter ? Free / 2 : Free;
  }
  DrawCaption(DC, R, Flags);
  // The DC belongs to the sender of WM_DRAWITEM, so the label's font must not stay selected in it.
  SelectObject(DC, OldFont);
}

// ---------------------------------------------------------------------------

TEdit::TEdit(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  SetColor(clWindow);
  CreateControl("EDIT", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, Bounds);
}

void TEdit::SetPasswordChar(char Value) {
  FPasswordChar = Value;
  // The cast through unsigned char prevents sign extension where char is signed: 0x95 would
  // otherwise arrive as a huge value. Zero shows the text as typed.
  SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<WPARAM>(static_cast<unsigned char>(Value)), 0);
  InvalidateRect(Handle(), nullptr, TRUE);
}

bool TEdit::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_COMMAND) {
    if (HIWORD(WParam) == EN_CHANGE && OnChange) OnChange(this);
    // Notifications other than EN_CHANGE, or one without a handler, also count as handled and do
    // not reach the base class.
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

// ---------------------------------------------------------------------------

TButtonControl::TButtonControl(TWinControl* Parent, DWORD Style, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  CreateControl("BUTTON", WS_VISIBLE | WS_TABSTOP | Style, 0, Bounds);
}

// Only BST_CHECKED counts; an indeterminate state reads as false.
bool TButtonControl::Checked() const { return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// BM_SETCHECK sends no BN_CLICKED, so a change made by the program does not run OnClick.
void TButtonControl::SetChecked(bool Value) {
  SendMessageA(Handle(), BM_SETCHECK, Value ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TButtonControl::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_COMMAND) {
    if (HIWORD(WParam) == BN_CLICKED && OnClick) OnClick(this);
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

// The automatic style switches the mark before BN_CLICKED is sent, so OnClick already reads the
// new state from Checked.
TCheckBox::TCheckBox(TWinControl* Parent, const TBounds& Bounds) : TButtonControl(Parent, BS_AUTOCHECKBOX, Bounds) {}

// On a click the system itself clears the other automatic radio buttons of the same group, so no
// code here does it.
TRadioButton::TRadioButton(TWinControl* Parent, const TBounds& Bounds)
    : TButtonControl(Parent, BS_AUTORADIOBUTTON, Bounds) {}

// ---------------------------------------------------------------------------

TButton::TButton(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent), FForm(ParentForm()) {
  CreateControl("BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, Bounds);
}

// The role is stored in the form and not in the button, so a form has at most one default button.
bool TButton::Default() const { return FForm && FForm->DefaultButton() == this; }

// Passing false clears the form's default only when this button holds it; otherwise it would take
// the role from another button.
void TButton::SetDefault(bool Value) {
  if (!FForm) return;
  if (Value)
    FForm->SetDefaultButton(this);
  else if (Default())
    FForm->SetDefaultButton(nullptr);
}

bool TButton::Cancel() const { return FForm && FForm->CancelButton() == this; }

void TButton::SetCancel(bool Value) {
  if (!FForm) return;
  if (Value)
    FForm->SetCancelButton(this);
  else if (Cancel())
    FForm->SetCancelButton(nullptr);
}

// The frame follows the same ActingDefaultButton that answers DM_GETDEFID in the form, so the
// framed button is the one Enter presses.
void TButton::UpdateDefaultStyle() {
  bool Framed = FForm && FForm->ActingDefaultButton() == this;
  SendMessageA(Handle(), BM_SETSTYLE, Framed ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// Also called by the form for Enter and Esc. The result is set before OnClick runs, so a handler
// can still replace it, or set mrNone to keep a modal form open.
void TButton::Click() {
  if (FModalResult != mrNone && FForm) FForm->SetModalResult(FModalResult);
  if (OnClick) OnClick(this);
}

bool TButton::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_COMMAND) {
    if (HIWORD(WParam) == BN_CLICKED) Click();
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

LRESULT TButton::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  LRESULT Result = TWinControl::WndProc(Msg, WParam, LParam);
  if ((Msg == WM_SETFOCUS || Msg == WM_KILLFOCUS) && FForm) {
    // When the focus enters this button, the form's default one loses its frame to it; when the
    // focus goes on to an edit box, the default one gets it back. Both buttons therefore need
    // updating on either message.
    if (TButton* Default = FForm->DefaultButton(); Default && Default != this) Default->UpdateDefaultStyle();
    UpdateDefaultStyle();
  }
  return Result;
}

// ---------------------------------------------------------------------------

namespace {

// Visual styles exist only on the systems that have uxtheme.dll; elsewhere a
// group box is always drawn classic, so there is nothing to switch off.
void SetClassicDrawing(HWND Wnd, bool Classic) {
  using TSetWindowTheme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  // Looked up once, on the first call. The library stays loaded because the stored pointer leads
  // into it.
  static const auto SetTheme = [] {
    HMODULE Theme = LoadLibraryA("uxtheme.dll");
    return Theme ? reinterpret_cast<TSetWindowTheme>(reinterpret_cast<void*>(GetProcAddress(Theme, "SetWindowTheme")))
                 : nullptr;
  }();
  // A class list that names no class of the style; an empty one is not
  // taken by every version of the system.
  if (SetTheme) SetTheme(Wnd, nullptr, Classic ? L" " : nullptr);
}

}  // namespace

TGroupBox::TGroupBox(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  // WS_EX_CONTROLPARENT lets the Tab walk go into the box, while the missing WS_TABSTOP keeps the
  // box itself from being a stop.
  CreateControl("BUTTON", WS_VISIBLE | BS_GROUPBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, Bounds);
}

void TGroupBox::FontChanged() {
  // The visual style draws the caption in the style's colour whatever the
  // parent answers to WM_CTLCOLORSTATIC; the classic drawing takes that
  // answer, so a caption of a colour of its own is drawn classic.
  const bool Classic = Font().Color != clWindowText;
  // The theme is touched only when the caption's colour passes between standard and custom; a
  // change from one custom colour to another needs no switch.
  if (Classic == FClassic) return;
  FClassic = Classic;
  // With Classic false a null class list is passed, which gives the box its visual style back.
  SetClassicDrawing(Handle(), Classic);
}

LRESULT TGroupBox::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_ERASEBKGND:
      // The system's group box leaves its inside to the parent, which clips
      // its children and so never paints there.
      PaintBackground(reinterpret_cast<HDC>(WParam));
      // Nonzero tells the system that the background is done.
      return 1;
    case WM_NCHITTEST:
      // The system's answer (transparent) would pass clicks through to the form.
      return HTCLIENT;
    default:
      return TWinControl::WndProc(Msg, WParam, LParam);
  }
}
