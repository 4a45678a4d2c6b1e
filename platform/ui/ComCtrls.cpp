// Page controls, track bars, drop-down lists and the gauge.
#include "ui/ComCtrls.h"

#include <algorithm>

#include "ui/WindowClass.h"

#include <commctrl.h>

namespace {
// Wraps the system's tab, track bar, combo box and static windows as TWinControl objects. Except
// for the gauge, which keeps its values in fields and draws itself, the state is mostly read back
// from the window by messages. User actions arrive at the parent window, whose WndProc hands them
// to the control's HandleReflected, and the events run from there. Changes made from code bring no
// such message, so setters call ShowActivePage or NotifyIfMoved themselves. Sheets enter and leave
// FPages, which runs parallel to the tabs, in their own constructor and destructor.
const char kTabSheetClass[] = "MailvaneTabSheet";
}  // namespace

// ---------------------------------------------------------------------------

TTabSheet::TTabSheet(TPageControl* PageControl) : TWinControl(PageControl, PageControl), FPageControl(PageControl) {
  EnsureWindowClass(kTabSheetClass, DefWindowProcW);
  RECT R = PageControl->PageRect();
  CreateControl(kTabSheetClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                {R.left, R.top, R.right - R.left, R.bottom - R.top}, true);
  PageControl->AddPage(this);
}

// Runs before the base destructor destroys the window, so the page control has dropped the pointer
// by then.
TTabSheet::~TTabSheet() { FPageControl->RemovePage(this); }

// Gives -1 once the sheet is no longer in the list; RemovePage relies on that to do nothing.
int TTabSheet::PageIndex() const {
  const auto& Pages = FPageControl->FPages;
  auto It = std::find(Pages.begin(), Pages.end(), this);
  return It == Pages.end() ? -1 : static_cast<int>(It - Pages.begin());
}

void TTabSheet::CaptionChanged() {
  // Read back in wide form, so a caption set through SetUnicodeCaption reaches the tab without
  // loss.
  std::wstring Text = WideCaption();
  TCITEMW Item{};
  Item.mask = TCIF_TEXT;
  Item.pszText = Text.data();
  SendMessageW(FPageControl->Handle(), TCM_SETITEMW, static_cast<WPARAM>(PageIndex()), reinterpret_cast<LPARAM>(&Item));
}

LRESULT TTabSheet::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Both messages carry the device context in WParam. The 1 tells the system that the background
  // is done, so it does not erase again over the shapes that PaintBackground has drawn.
  if (Msg == WM_ERASEBKGND || Msg == WM_PRINTCLIENT) {
    PaintBackground(reinterpret_cast<HDC>(WParam));
    return Msg == WM_ERASEBKGND ? 1 : 0;
  }
  return TWinControl::WndProc(Msg, WParam, LParam);
}

// ---------------------------------------------------------------------------

TPageControl::TPageControl(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  CreateControl(WC_TABCONTROLA, WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | TCS_HOTTRACK, WS_EX_CONTROLPARENT, Bounds);
}

// The base destructor destroys owned components too, but FPages is gone by then and the sheets'
// RemovePage calls would work on a dead vector.
TPageControl::~TPageControl() { DestroyComponents(); }

void TPageControl::AddPage(TTabSheet* Page) {
  TCITEMA Item{};
  Item.mask = TCIF_TEXT;
  char Empty[] = "";
  Item.pszText = Empty;
  // Inserting at FPages.size() puts the tab last, so tab index and list index agree. The text
  // stays empty until CaptionChanged fills it in.
  SendMessageA(Handle(), TCM_INSERTITEMA, FPages.size(), reinterpret_cast<LPARAM>(&Item));
  FPages.push_back(Page);
  if (FPages.size() == 1) {
    SendMessageA(Handle(), TCM_SETCURSEL, 0, 0);
    ShowActivePage();
  }
}

void TPageControl::RemovePage(TTabSheet* Page) {
  int Index = Page->PageIndex();
  if (Index < 0) return;
  // Asked before the tab is deleted, since afterwards the strip no longer tells which page was
  // selected.
  bool WasActive = ActivePageIndex() == Index;
  if (Handle()) SendMessageA(Handle(), TCM_DELETEITEM, static_cast<WPARAM>(Index), 0);
  FPages.erase(FPages.begin() + Index);
  // The first remaining page takes over, and its OnShow runs if it was hidden.
  if (WasActive && !FPages.empty() && Handle()) {
    SendMessageA(Handle(), TCM_SETCURSEL, 0, 0);
    ShowActivePage();
  }
}

int TPageControl::ActivePageIndex() const {
  auto Index = static_cast<int>(SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
  // The strip answers -1 without a selection. The upper check matters while AddPage runs, when the
  // tab already exists but its page is not in FPages yet.
  return Index >= 0 && Index < PageCount() ? Index : -1;
}

TTabSheet* TPageControl::ActivePage() const {
  int Index = ActivePageIndex();
  return Index < 0 ? nullptr : FPages[static_cast<size_t>(Index)];
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  // A null page or a sheet of another page control is ignored.
  if (Page && Page->PageControl() == this) SetActivePageIndex(Page->PageIndex());
}

void TPageControl::SetActivePageIndex(int Index) {
  if (Index < 0 || Index >= PageCount()) return;
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the pages have to be switched here.
  SendMessageA(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(Index), 0);
  ShowActivePage();
}

void TPageControl::SelectNextPage(bool GoForward) {
  if (FPages.empty()) return;
  const int Count = PageCount(), Index = ActivePageIndex();
  // Adding Count - 1 steps back without going negative: with three pages, back from 0 gives (0 +
  // 2) % 3 = 2. Without a selection either direction starts at page 0.
  const int Next = Index < 0 ? 0 : (Index + (GoForward ? 1 : Count - 1)) % Count;
  HWND Focus = GetFocus();
  // Noted before the switch; afterwards the focused window may sit on a hidden page, where it
  // would still hold the focus.
  const bool FocusInPage = Focus && Focus != Handle() && IsChild(Handle(), Focus);
  SendMessageA(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(Next), 0);
  ShowActivePage();
  if (FocusInPage && !IsWindowVisible(Focus)) ::SetFocus(Handle());
  if (OnChange) OnChange(this);
}

RECT TPageControl::PageRect() const {
  RECT R{};
  GetClientRect(Handle(), &R);
  // FALSE turns the window's rectangle into the area left for a page, without the tabs and
  // borders.
  SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&R));
  return R;
}

void TPageControl::ShowActivePage() {
  TTabSheet* Active = ActivePage();
  RECT R = PageRect();
  for (TTabSheet* Page : FPages) {
    if (Page == Active) continue;
    ShowWindow(Page->Handle(), SW_HIDE);
  }
  if (!Active) return;
  // Visible looks at the sheet's own style bit, so selecting the page that is already shown places
  // it again without a second OnShow.
  bool WasVisible = Active->Visible();
  SetWindowPos(Active->Handle(), HWND_TOP, R.left, R.top, R.right - R.left, R.bottom - R.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // Comes last, when the other pages are hidden and this one has its place, so the handler finds
  // the final state.
  if (!WasVisible && Active->OnShow) Active->OnShow(Active);
}

bool TPageControl::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_NOTIFY) {
    auto* Header = reinterpret_cast<NMHDR*>(LParam);
    // Sent after the selection has moved, so ActivePage already gives the new page. Other
    // notifications are answered with 0 as well, which for TCN_SELCHANGING lets the change go
    // ahead.
    if (Header->code == TCN_SELCHANGE) {
      ShowActivePage();
      if (OnChange) OnChange(this);
    }
    Result = 0;
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

LRESULT TPageControl::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // The base goes first so that the strip has laid out its tabs for the new size before PageRect
  // asks for the remaining area. Hidden pages are resized too.
  LRESULT Result = TWinControl::WndProc(Msg, WParam, LParam);
  if (Msg == WM_SIZE) {
    RECT R = PageRect();
    for (TTabSheet* Page : FPages)
      SetWindowPos(Page->Handle(), nullptr, R.left, R.top, R.right - R.left, R.bottom - R.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return Result;
}

// ---------------------------------------------------------------------------

TTrackBar::TTrackBar(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  CreateControl(TRACKBAR_CLASSA, WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM, 0, Bounds);
  SendMessageA(Handle(), TBM_SETTICFREQ, 1, 0);
  FLastPosition = Position();
}

int TTrackBar::Min() const { return static_cast<int>(SendMessageA(Handle(), TBM_GETRANGEMIN, 0, 0)); }
int TTrackBar::Max() const { return static_cast<int>(SendMessageA(Handle(), TBM_GETRANGEMAX, 0, 0)); }
int TTrackBar::Position() const { return static_cast<int>(SendMessageA(Handle(), TBM_GETPOS, 0, 0)); }

// Narrowing the range can move the position: from 50 in 0..100, SetRange(0, 17) ends at 17 and
// runs OnChange once. The upper bound is at least Min because std::clamp needs ordered bounds.
void TTrackBar::SetRange(int Min, int Max) {
  SendMessageA(Handle(), TBM_SETRANGEMIN, FALSE, Min);
  SendMessageA(Handle(), TBM_SETRANGEMAX, TRUE, Max);
  // The system keeps the position inside the range.
  SetPosition(std::clamp(Position(), Min, std::max(Min, Max)));
}

void TTrackBar::SetPosition(int Position) {
  // The bar does not report a move made by TBM_SETPOS, hence the explicit check below, which reads
  // back the position actually reached.
  SendMessageA(Handle(), TBM_SETPOS, TRUE, Position);
  NotifyIfMoved();
}

void TTrackBar::NotifyIfMoved() {
  int Now = Position();
  if (Now == FLastPosition) return;
  // Stored before the event, so a handler that calls SetPosition compares against the new value
  // and does not repeat this change.
  FLastPosition = Now;
  if (OnChange) OnChange(this);
}

bool TTrackBar::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  // One drag can send several scroll messages for the same position; NotifyIfMoved filters out the
  // repeats.
  if (Msg == WM_HSCROLL || Msg == WM_VSCROLL) {
    NotifyIfMoved();
    Result = 0;
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

// ---------------------------------------------------------------------------

namespace {
// Room for eight items under the box.
const int kDropDownHeight = 8 * 16 + 2;
}  // namespace

TComboBox::TComboBox(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  // Runs before the window exists and only stores the colour. It also ends following the parent's
  // colour, so the list keeps the window colour.
  SetColor(clWindow);
  CreateControl("COMBOBOX", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, Bounds);
}

int TComboBox::WindowHeightFor(int Height) const { return Height + ScaleForDpi(kDropDownHeight); }

int TComboBox::Count() const { return static_cast<int>(SendMessageA(Handle(), CB_GETCOUNT, 0, 0)); }

int TComboBox::AddItem(const std::string& Text, uintptr_t Object) {
  const std::wstring Wide = WideFromUtf8(Text);
  auto Index = static_cast<int>(SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide.c_str())));
  if (Index < 0) throw Exception("Cannot add an item to the list");
  SendMessageA(Handle(), CB_SETITEMDATA, static_cast<WPARAM>(Index), static_cast<LPARAM>(Object));
  return Index;
}

void TComboBox::SetItems(const TStringList& Items) {
  Clear();
  for (int I = 0; I < Items.Count(); ++I) AddItem(Items[I], Items.Objects(I));
}

void TComboBox::Clear() { SendMessageA(Handle(), CB_RESETCONTENT, 0, 0); }

std::string TComboBox::Items(int Index) const {
  LRESULT Length = SendMessageW(Handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(Index), 0);
  if (Length == CB_ERR) throw EListError(Format("List index out of bounds (%d)", {Index}));
  std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
  Length = SendMessageW(Handle(), CB_GETLBTEXT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(Text.data()));
  Text.resize(Length > 0 ? static_cast<size_t>(Length) : 0);
  return Utf8FromWide(Text);
}

uintptr_t TComboBox::Objects(int Index) const {
  // Checked beforehand because CB_GETITEMDATA reports failure with a value that an item could also
  // hold as its number.
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return static_cast<uintptr_t>(SendMessageA(Handle(), CB_GETITEMDATA, static_cast<WPARAM>(Index), 0));
}

int TComboBox::ItemIndex() const { return static_cast<int>(SendMessageA(Handle(), CB_GETCURSEL, 0, 0)); }

void TComboBox::SetItemIndex(int Index) {
  // An index outside the list clears the selection.
  SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(Index < 0 || Index >= Count() ? -1 : Index), 0);
}

bool TComboBox::DroppedDown() const { return SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0) != FALSE; }

bool TComboBox::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_COMMAND) {
    if (HIWORD(WParam) == CBN_SELCHANGE && OnChange) OnChange(this);
    if (HIWORD(WParam) == CBN_CLOSEUP && OnCloseUp) OnCloseUp(this);
    return true;
  }
  return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
}

// ---------------------------------------------------------------------------

TGauge::TGauge(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  CreateControl("STATIC", WS_VISIBLE | SS_OWNERDRAW, 0, Bounds);
  Changed();
}

void TGauge::SetProgress(int Progress) {
  // With an empty or reversed range the upper bound becomes FMin, so the progress rests there.
  FProgress = std::clamp(Progress, FMin, std::max(FMin, FMax));
  Changed();
}

void TGauge::SetRange(int MinValue, int MaxValue) {
  FMin = MinValue;
  FMax = MaxValue;
  // Puts the old progress inside the new range and redraws.
  SetProgress(FProgress);
}

int TGauge::PercentDone() const {
  // Also keeps the division below from dividing by zero. The result is cut, not rounded: 2 in a
  // range of 0..3 gives 66.
  if (FMax <= FMin) return 0;
  return static_cast<int>(static_cast<int64_t>(FProgress - FMin) * 100 / (static_cast<int64_t>(FMax) - FMin));
}

void TGauge::SetForeColor(TColor Color) {
  FForeColor = Color;
  Changed();
}

void TGauge::Changed() {
  // The percentage is the window text as well, for screen readers.
  TWinControl::SetCaption(std::to_string(PercentDone()) + "%");
  // No erasing is needed, since the drawing covers the whole rectangle; this avoids flicker.
  InvalidateRect(Handle(), nullptr, FALSE);
}

bool TGauge::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_DRAWITEM) return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
  auto* Item = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
  HDC DC = Item->hDC;
  RECT R = Item->rcItem;
  // A one-pixel black frame around the bar, as the gauge is drawn elsewhere.
  FrameRect(DC, &R, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  InflateRect(&R, -1, -1);
  TBrushHandle Back = CreateBrushHandle(FBackColor);
  FillRect(DC, &R, Back.get());
  RECT Bar = R;
  // The bar follows the whole per cent, not the raw progress: a gauge 270 wide has 268 inside the
  // frame, and 42% fills 268 * 42 / 100 = 112 pixels.
  Bar.right = R.left + static_cast<int>(static_cast<int64_t>(R.right - R.left) * PercentDone() / 100);
  if (Bar.right > Bar.left) {
    TBrushHandle Fore = CreateBrushHandle(FForeColor);
    FillRect(DC, &Bar, Fore.get());
  }
  std::wstring Text = WideCaption();
  HGDIOBJ Old = SelectObject(DC, PaintFont());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, ColorToRGB(Font().Color));
  DrawTextW(DC, Text.c_str(), -1, &R, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The old font goes back because the device context belongs to the system, not to the gauge.
  SelectObject(DC, Old);
  Result = TRUE;
  return true;
}
