// The frame both notification windows share, and showing the new-mail window.
#include "notify/uNotify.h"

#include <algorithm>

#include "core/uData.h"
#include "notify/fMessage.h"

namespace {
// Between the window and the right edge of the work area.
const int kGapToTheRight = 1;
}  // namespace

int GetTaskbarHeight() {
  HWND Taskbar = FindWindowA("Shell_TrayWnd", nullptr);
  if (!Taskbar) RaiseLastOSError();
  RECT R{};
  if (!GetWindowRect(Taskbar, &R)) RaiseLastOSError();
  return R.bottom - R.top;
}

TFont NotifyFont() {
  TFont F;
  F.Name = "Times New Roman";
  F.Height = -13;
  F.Color = clInfoText;
  // No character set of its own: the names drawn in it come in every script.
  F.Charset = DEFAULT_CHARSET;
  return F;
}

TFormParams NotifyFormParams(int ClientWidth, int ClientHeight, int Top, DWORD ExStyle) {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsNone;
  P.BorderIcons = 0;
  // A pop-up that comes by itself takes no keyboard focus from the user's work.
  P.ExStyle = WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_NOACTIVATE | ExStyle;
  P.ClientWidth = ClientWidth;
  P.ClientHeight = ClientHeight;
  P.Left = 0;
  P.Top = Top;
  P.Font = NotifyFont();
  // The colour key: what the rounded shape leaves uncovered is see-through.
  P.Color = clFuchsia;
  P.TransparentColor = true;
  P.TransparentColorValue = clFuchsia;
  return P;
}

TShape* NewNotifyShape(TForm* Form, int ClientWidth, int ClientHeight) {
  auto* Shape = new TShape(Form, {0, 0, ClientWidth, ClientHeight});
  Shape->SetAlign(TAlign::alClient);
  // The corner ellipse is a quarter of the shorter side, as it is drawn.
  const int Corner = std::min(Shape->Width(), Shape->Height()) / 4;
  Shape->SetShape(stRoundRect, Corner, Corner);
  Shape->SetBrushColor(clInfoBk);
  return Shape;
}

TLabel* NewNotifyTitle(TForm* Form, int ClientWidth) {
  auto* La = new TLabel(Form, {0, 0, ClientWidth, 40});
  La->SetAnchors(akLeft | akTop | akRight);
  La->SetAlignment(taCenter);
  La->SetLayout(tlCenter);
  La->SetTransparent(true);
  TFont F = NotifyFont();
  F.Height = -32;
  F.Style = fsBold;
  F.Color = clActiveCaption;
  La->SetFont(F);
  La->SetCaption("Notification");
  return La;
}

TLabel* NewNotifyLink(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption) {
  auto* La = new TLabel(Parent, Bounds);
  La->SetCursor(TCursor::crHandPoint);
  La->SetAnchors(akRight | akBottom);
  La->SetAlignment(taCenter);
  La->SetTransparent(true);
  TFont F = NotifyFont();
  F.Style = fsUnderline;
  La->SetFont(F);
  La->SetCaption(Caption);
  return La;
}

void SetLinkHot(TLabel* La, bool Hot) {
  TFont F = La->Font();
  F.Color = Hot ? clHotLight : clInfoText;
  F.Style = Hot ? F.Style & ~fsUnderline : F.Style | fsUnderline;
  La->SetFont(F);
}

void ShowAboveTaskbar(TForm* Form, TTimer* Closing) {
  // The work area leaves out the task bar wherever it is docked: the window
  // sits in its bottom right corner, just above a task bar at the bottom.
  RECT Work{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &Work, 0)) RaiseLastOSError();
  Form->SetBounds(Work.right - Form->Width() - kGapToTheRight, Work.bottom - Form->Height(), Form->Width(),
                  Form->Height());
  ShowWindow(Application->Handle(), SW_HIDE);
  Closing->SetEnabled(true);
}

TNotifyForm::TNotifyForm(TComponent* Owner, const char* ClassName, const TFormParams& Params)
    : TForm(Owner, ClassName, Params) {
  SetShowHint(true);
  shClient = NewNotifyShape(this, Params.ClientWidth, Params.ClientHeight);
  laTitle = NewNotifyTitle(this, Params.ClientWidth);

  tiClosing = new TTimer(this);
  tiClosing->SetEnabled(false);
  tiClosing->SetInterval(5000);
  tiClosing->SetOnTimer([this](TComponent* Sender) { tiClosingTimer(Sender); });
}

TLabel* TNotifyForm::NewLink(const TBounds& Bounds, const std::string& Caption, TNotifyEvent OnClick) {
  TLabel* Link = NewNotifyLink(this, Bounds, Caption);
  Link->OnClick = std::move(OnClick);
  Link->OnMouseEnter = [this](TComponent* Sender) { LinkMouseEnter(Sender); };
  Link->OnMouseLeave = [this](TComponent* Sender) { LinkMouseLeave(Sender); };
  return Link;
}

void TNotifyForm::NewCancelAndPanel(const TBounds& CancelBounds, const TBounds& PanelBounds) {
  laCancel = NewLink(CancelBounds, "Cancel", [this](TComponent* Sender) { laCancelClick(Sender); });
  paText = new TPanel(this, PanelBounds);
  paText->SetAnchors(akLeft | akTop | akRight | akBottom);
  paText->SetBevelOuter(bvNone);
  paText->SetColor(clInfoBk);
}

void TNotifyForm::LocalizeFrame() {
  tiClosing->SetInterval(static_cast<uint32_t>(dmResource->GetClosingInterval()));
  // The old system family has no layered windows: the corners would show the key colour.
  if (!IsWinNT()) shClient->SetShape(stRectangle);
  laTitle->SetUnicodeCaption(dmResource->GetDisplayText(txNotification, laTitle->UnicodeCaption()));
  laCancel->SetUnicodeCaption(dmResource->GetDisplayText(txCancelLink, laCancel->UnicodeCaption()));
}

LRESULT TNotifyForm::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Placed while it becomes visible, so it never shows up elsewhere first. A
  // failing show handler is logged; the window appears all the same.
  if (Msg == WM_SHOWWINDOW && WParam) Application->Dispatch(this, [this] { FormShow(this); });
  return TForm::WndProc(Msg, WParam, LParam);
}

void TNotifyForm::FormDestroy(TComponent*) { tiClosing->SetEnabled(false); }

void TNotifyForm::FormShow(TComponent*) { ShowAboveTaskbar(this, tiClosing); }

void TNotifyForm::tiClosingTimer(TComponent* Sender) {
  static_cast<TTimer*>(Sender)->SetEnabled(false);
  FClosedByTimer = true;
  Close();
}

void TNotifyForm::laCancelClick(TComponent*) { Close(); }

void TNotifyForm::LinkMouseEnter(TComponent* Sender) { SetLinkHot(static_cast<TLabel*>(Sender), true); }

void TNotifyForm::LinkMouseLeave(TComponent* Sender) { SetLinkHot(static_cast<TLabel*>(Sender), false); }

void TdmResource::ShowMailNotification() {
  TFormHolder<TfmMessage> Form;
  // Its first tick comes from the window's own loop, once the window is on
  // the screen: from then on the mail counts as announced.
  TTimer Shown(nullptr);
  Shown.SetInterval(1);
  Shown.SetOnTimer([this](TComponent* Sender) {
    static_cast<TTimer*>(Sender)->SetEnabled(false);
    RemovePendingAnnouncement();
  });
  Shown.SetEnabled(true);
  Form->Execute(FNewCount, FFirstSender, FNewSize);
  if (Form->ClosedByTimer()) NoteMissedMail();
}
