#include "notify/fUpdateMessage.h"

#include "core/uData.h"
#include "notify/uNotify.h"

namespace {

// The window's own font; the links and titles vary it.
TFont WindowFont() {
  TFont F;
  F.Name = "Times New Roman";
  F.Height = -13;
  F.Color = clInfoText;
  F.Charset = RUSSIAN_CHARSET;
  return F;
}

TFont StyledFont(unsigned Style) {
  TFont F = WindowFont();
  F.Style = Style;
  return F;
}

TFormParams UpdateMessageParams() {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsNone;
  P.BorderIcons = 0;
  // Above every other window, without a task-bar button of its own; an
  // announcement that comes by itself takes no keyboard focus from the user.
  P.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
  P.ClientWidth = 247;
  P.ClientHeight = 159;
  // Where the window stays when its place above the task bar cannot be found.
  P.Left = 0;
  P.Top = 370;
  P.Font = WindowFont();
  P.Color = clFuchsia;
  P.TransparentColor = true;
  P.TransparentColorValue = clFuchsia;
  return P;
}

TLabel* NewLink(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption) {
  auto* Label = new TLabel(Parent, Bounds);
  Label->SetCursor(TCursor::crHandPoint);
  Label->SetAnchors(akRight | akBottom);
  Label->SetAlignment(taCenter);
  Label->SetTransparent(true);
  Label->SetCaption(Caption);
  Label->SetFont(StyledFont(fsUnderline));
  return Label;
}

TLabel* NewText(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption, unsigned Style = 0) {
  auto* Label = new TLabel(Parent, Bounds);
  Label->SetCaption(Caption);
  if (Style != 0) Label->SetFont(StyledFont(Style));
  return Label;
}

}  // namespace

bool IsWebAddress(const std::string& Address) {
  // The address comes from a downloaded file and ends up on the browser's
  // command line: a blank, a quote or a control character there could add
  // arguments of its own, and no valid address has one unencoded.
  for (char C : Address) {
    auto Byte = static_cast<unsigned char>(C);
    if (Byte <= ' ' || Byte == 0x7F || C == '"') return false;
  }
  for (const char* Scheme : {"http://", "https://"}) {
    const std::string Prefix = Scheme;
    if (LowerCase(Address.substr(0, Prefix.size())) == Prefix) return true;
  }
  return false;
}

std::string FormatPublished(TDateTime Published) {
  return FormatDateTime("DD\".\"MM\".\"YYYY\", \"HH\":\"NN", Published);
}

TfmUpdateMessage::TfmUpdateMessage(TComponent* Owner) : TForm(Owner, "TfmUpdateMessage", UpdateMessageParams()) {
  SetShowHint(true);

  shClient = new TShape(this, {0, 0, 247, 159});
  shClient->SetAlign(TAlign::alClient);
  // The corner ellipse is a quarter of the shorter side.
  shClient->SetShape(stRoundRect, 39, 39);
  shClient->SetBrushColor(clInfoBk);

  laTitle = new TLabel(this, {0, 0, 247, 40});
  laTitle->SetAnchors(akLeft | akTop | akRight);
  laTitle->SetAlignment(taCenter);
  laTitle->SetLayout(tlCenter);
  laTitle->SetTransparent(true);
  laTitle->SetCaption("Notification");
  TFont TitleFont = StyledFont(fsBold);
  TitleFont.Height = -32;
  TitleFont.Color = clActiveCaption;
  laTitle->SetFont(TitleFont);

  laDetail = NewLink(this, {103, 135, 80, 16}, "Detail ...");
  laDetail->OnClick = [this](TComponent* Sender) { laDetailClick(Sender); };
  laCancel = NewLink(this, {191, 135, 48, 16}, "Cancel");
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
    laCancel->SetCaption(dmResource->GetText(204, "Close"));
  }
  return ShowModal();
}

void TfmUpdateMessage::FormCreate(TComponent*) {
  tiClosing->SetInterval(static_cast<uint32_t>(dmResource->GetClosingInterval()));
  if (!IsWinNT()) shClient->SetShape(stRectangle);
  laTitle->SetCaption(dmResource->GetText(200, laTitle->Caption()));
  laDetail->SetCaption(dmResource->GetText(205, laDetail->Caption()));
  laCancel->SetCaption(dmResource->GetText(202, laCancel->Caption()));
  laInformation->SetCaption(dmResource->GetText(213, laInformation->Caption()));
  laVersionTitle->SetCaption(dmResource->GetText(214, laVersionTitle->Caption()));
  laPublishDateTitle->SetCaption(dmResource->GetText(215, laPublishDateTitle->Caption()));
}

void TfmUpdateMessage::FormDestroy(TComponent*) { tiClosing->SetEnabled(false); }

void TfmUpdateMessage::FormShow(TComponent*) {
  SetLeft(GetSystemMetrics(SM_CXSCREEN) - Width() - 1);
  SetTop(GetSystemMetrics(SM_CYSCREEN) - Height() - GetTaskbarHeight());
  ShowWindow(Application->Handle(), SW_HIDE);
  tiClosing->SetEnabled(true);
}

void TfmUpdateMessage::tiClosingTimer(TComponent* Sender) {
  static_cast<TTimer*>(Sender)->SetEnabled(false);
  Close();
}

void TfmUpdateMessage::laDetailClick(TComponent*) {
  dmResource->ExecuteFile(FPageAddress, SW_SHOWNORMAL);
  Close();
}

void TfmUpdateMessage::laCancelClick(TComponent*) { Close(); }

void TfmUpdateMessage::LinkMouseEnter(TComponent* Sender) {
  auto* Link = static_cast<TLabel*>(Sender);
  TFont F = Link->Font();
  F.Color = clHotLight;
  F.Style &= ~fsUnderline;
  Link->SetFont(F);
}

void TfmUpdateMessage::LinkMouseLeave(TComponent* Sender) {
  auto* Link = static_cast<TLabel*>(Sender);
  TFont F = Link->Font();
  F.Color = clInfoText;
  F.Style |= fsUnderline;
  Link->SetFont(F);
}
