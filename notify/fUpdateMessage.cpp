#include "notify/fUpdateMessage.h"

#include "core/uData.h"
#include "notify/uNotify.h"
#include "update/uUpdatePage.h"

namespace {

const int kClientWidth = 247, kClientHeight = 159;

TFont StyledFont(unsigned Style) {
  TFont F = NotifyFont();
  F.Style = Style;
  return F;
}

TLabel* NewText(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption, unsigned Style = fsRegular) {
  auto* Label = new TLabel(Parent, Bounds);
  Label->SetCaption(Caption);
  if (Style != fsRegular) Label->SetFont(StyledFont(Style));
  return Label;
}

}  // namespace

TfmUpdateMessage::TfmUpdateMessage(TComponent* Owner)
    : TForm(Owner, "TfmUpdateMessage",
            // Without a task-bar button of its own.
            NotifyFormParams(kClientWidth, kClientHeight, 370, WS_EX_TOOLWINDOW)) {
  SetShowHint(true);

  shClient = NewNotifyShape(this, kClientWidth, kClientHeight);
  laTitle = NewNotifyTitle(this, kClientWidth);

  laDetail = NewNotifyLink(this, {103, 135, 80, 16}, "Detail ...");
  laDetail->OnClick = [this](TComponent* Sender) { laDetailClick(Sender); };
  laCancel = NewNotifyLink(this, {191, 135, 48, 16}, "Cancel");
  laCancel->OnClick = [this](TComponent* Sender) { laCancelClick(Sender); };
  for (TLabel* Link : {laDetail, laCancel}) {
    Link->OnMouseEnter = [this](TComponent* Sender) { LinkMouseEnter(Sender); };
    Link->OnMouseLeave = [this](TComponent* Sender) { LinkMouseLeave(Sender); };
  }

  paText = new TPanel(this, {8, 40, 231, 87});
  paText->SetAnchors(akLeft | akTop | akRight | akBottom);
  paText->SetBevelOuter(bvNone);
  paText->SetColor(clInfoBk);
  laInformation = NewText(paText, {8, 8, 215, 33}, "The new version is published on the program builder site.");
  laInformation->SetAnchors(akLeft | akTop | akRight);
  laInformation->SetWordWrap(true);
  laVersionTitle = NewText(paText, {8, 48, 88, 15}, "New version:", fsBold);
  laVersion = NewText(paText, {104, 48, 119, 15}, "");
  laPublishDateTitle = NewText(paText, {8, 64, 88, 15}, "Published:", fsBold);
  laPublishDate = NewText(paText, {104, 64, 119, 15}, "");
  // Version texts and dates are shown as they are.
  for (TLabel* Label : {laInformation, laVersion, laPublishDate}) Label->SetShowAccelChar(false);

  tiClosing = new TTimer(this);
  tiClosing->SetEnabled(false);
  tiClosing->SetInterval(5000);
  tiClosing->SetOnTimer([this](TComponent* Sender) { tiClosingTimer(Sender); });

  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { FormDestroy(Sender); };
}

LRESULT TfmUpdateMessage::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Placed while it becomes visible, so that it never shows up elsewhere
  // first. A failing show handler is logged; the window appears all the same.
  if (Msg == WM_SHOWWINDOW && WParam) Application->Dispatch(this, [this] { FormShow(this); });
  return TForm::WndProc(Msg, WParam, LParam);
}

int TfmUpdateMessage::Execute(const TVersionNumber& Version, const std::string& Page, TDateTime Published) {
  laVersion->SetCaption(VersionToText(Version));
  laPublishDate->SetCaption(FormatPublished(Published));
  FPageAddress = IsWebAddress(Page) ? Page : "";
  if (FPageAddress.empty()) {
    laDetail->SetVisible(false);
    laDetail->SetEnabled(false);
    laCancel->SetCaption(dmResource->GetText(txClose, "Close"));
  }
  return ShowModal();
}

void TfmUpdateMessage::FormCreate(TComponent*) {
  tiClosing->SetInterval(static_cast<uint32_t>(dmResource->GetClosingInterval()));
  if (!IsWinNT()) shClient->SetShape(stRectangle);
  laTitle->SetCaption(dmResource->GetText(txNotification, laTitle->Caption()));
  laDetail->SetCaption(dmResource->GetText(txDetail, laDetail->Caption()));
  laCancel->SetCaption(dmResource->GetText(txCancelLink, laCancel->Caption()));
  laInformation->SetCaption(dmResource->GetText(txNewVersionPublished, laInformation->Caption()));
  laVersionTitle->SetCaption(dmResource->GetText(txNewVersion, laVersionTitle->Caption()));
  laPublishDateTitle->SetCaption(dmResource->GetText(txPublished, laPublishDateTitle->Caption()));
}

void TfmUpdateMessage::FormDestroy(TComponent*) { tiClosing->SetEnabled(false); }

void TfmUpdateMessage::FormShow(TComponent*) { ShowAboveTaskbar(this, tiClosing); }

void TfmUpdateMessage::tiClosingTimer(TComponent* Sender) {
  static_cast<TTimer*>(Sender)->SetEnabled(false);
  Close();
}

void TfmUpdateMessage::laDetailClick(TComponent*) {
  dmResource->ExecuteFile(FPageAddress, SW_SHOWNORMAL);
  Close();
}

void TfmUpdateMessage::laCancelClick(TComponent*) { Close(); }

void TfmUpdateMessage::LinkMouseEnter(TComponent* Sender) { SetLinkHot(static_cast<TLabel*>(Sender), true); }

void TfmUpdateMessage::LinkMouseLeave(TComponent* Sender) { SetLinkHot(static_cast<TLabel*>(Sender), false); }
