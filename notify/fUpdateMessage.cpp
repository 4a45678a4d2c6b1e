// The new-version window: the release, its date and its page link.
#include "notify/fUpdateMessage.h"

#include "core/uData.h"
#include "notify/uNotify.h"
#include "update/uUpdatePage.h"

namespace {

const int kClientWidth = 247, kClientHeight = 159;

// Style replaces the whole style set of a copy of the notify font, so flags are not added to those
// already there.
TFont StyledFont(unsigned Style) {
  TFont F = NotifyFont();
  F.Style = Style;
  return F;
}

// A label in the regular style keeps the font it was constructed with; only another style gives it
// a font of its own.
TLabel* NewText(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption, unsigned Style = fsRegular) {
  auto* Label = new TLabel(Parent, Bounds);
  Label->SetCaption(Caption);
  if (Style != fsRegular) Label->SetFont(StyledFont(Style));
  return Label;
}

}  // namespace

TfmUpdateMessage::TfmUpdateMessage(TComponent* Owner)
    : TNotifyForm(Owner, "TfmUpdateMessage",
                  // Without a task-bar button of its own.
                  NotifyFormParams(kClientWidth, kClientHeight, 370, WS_EX_TOOLWINDOW)) {
  laDetail = NewLink({103, 135, 80, 16}, "Details ...", [this](TComponent* Sender) { laDetailClick(Sender); });
  NewCancelAndPanel({191, 135, 48, 16}, {8, 40, 231, 87});
  // The panel is 231 wide, so a label at 8 with a width of 215 leaves 8 free on the right; the
  // values, at 104 and 119 wide, end at the same 223.
  laInformation = NewText(paText, {8, 8, 215, 33}, "A new version has been published on the developer's site.");
  laInformation->SetAnchors(akLeft | akTop | akRight);
  laInformation->SetWordWrap(true);
  laVersionTitle = NewText(paText, {8, 48, 88, 15}, "New version:", fsBold);
  laVersion = NewText(paText, {104, 48, 119, 15}, "");
  laPublishDateTitle = NewText(paText, {8, 64, 88, 15}, "Published:", fsBold);
  laPublishDate = NewText(paText, {104, 64, 119, 15}, "");
  // Version texts and dates are shown as they are.
  for (TLabel* Label : {laInformation, laVersion, laPublishDate}) Label->SetShowAccelChar(false);

  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { FormDestroy(Sender); };
}

// Fills the labels before ShowModal, which returns only once the window has closed.
int TfmUpdateMessage::Execute(const TVersionNumber& Version, const std::string& Page, TDateTime Published) {
  laVersion->SetCaption(VersionToText(Version));
  laPublishDate->SetCaption(FormatPublished(Published));
  // A page that is not a web address is stored as empty, so laDetailClick can pass on only an
  // address that met this check.
  FPageAddress = IsWebAddress(Page) ? Page : "";
  if (FPageAddress.empty()) {
    laDetail->SetVisible(false);
    laDetail->SetEnabled(false);
    laCancel->SetUnicodeCaption(dmResource->GetDisplayText(txClose, "Close"));
  }
  return ShowModal();
}

// Each caption set in the constructor is handed over with its text number; laVersion and
// laPublishDate are left out because Execute fills them.
void TfmUpdateMessage::FormCreate(TComponent*) {
  LocalizeFrame();
  laDetail->SetUnicodeCaption(dmResource->GetDisplayText(txDetail, laDetail->UnicodeCaption()));
  laInformation->SetUnicodeCaption(dmResource->GetDisplayText(txNewVersionPublished, laInformation->UnicodeCaption()));
  laVersionTitle->SetUnicodeCaption(dmResource->GetDisplayText(txNewVersion, laVersionTitle->UnicodeCaption()));
  laPublishDateTitle->SetUnicodeCaption(dmResource->GetDisplayText(txPublished, laPublishDateTitle->UnicodeCaption()));
}

// Closes whatever ExecuteFile reports, unlike the new-mail window, which stays open when no mail
// program starts.
void TfmUpdateMessage::laDetailClick(TComponent*) {
  dmResource->ExecuteFile(FPageAddress, SW_SHOWNORMAL);
  Close();
}
