// The Settings dialog: its controls, loading, texts and the update tab.
#include "settings_dialog/fConfiguration.h"

#include <mmsystem.h>

#include <algorithm>

#include "core/uData.h"
#include "core/uTextTable.h"
#include "update/uUpdate.h"
#include "update/uUpdatePage.h"

// Builds the Settings dialog, fills it from the stored settings and keeps its texts in the chosen
// language. The constructor creates the controls and then connects their events. FormCreate loads
// the version list, the languages and the settings through LoadValue, which notes in FUnread what
// could not be read, so that IsToBeStored can later hold back an untouched fallback. FormCreate
// has to run before FormShow, because the update tab looks versions up in FVersionList. Intervals
// travel in milliseconds, while the track bars hold positions in the two tables of seconds below.
const int CheckingIntervals[18] = {30,   40,   50,   60,   120,  180,  300,  600,  900,
                                   1200, 1500, 1800, 2100, 2400, 2700, 3000, 3300, 3600};
// Seconds again, indexed by track bar position. The track bar stops at kLastClosingPosition, so
// the dialog uses the entries from 20 to 60 and the later ones stay out of its reach.
const int ClosingIntervals[13] = {20, 30, 40, 50, 60, 120, 180, 300, 600, 900, 1200, 1500, 1800};

namespace {

// Which version a version label names, kept in its Tag.
const intptr_t kCurrentVersionTag = 0;
// laVersionClick compares the Tag with this value to choose between FNewVersion and the running
// program's version.
const intptr_t kNewVersionTag = 1;

// The last valid index of CheckingIntervals, not its size: 18 entries give 17. It has to change
// together with the table, since it bounds both the track bar and the lookups.
const int kLastCheckingPosition = 17;
// The notification windows wait 60 seconds at most, so the track bar offers no more.
const int kLastClosingPosition = 4;

// The words for one unit of time. Both arrays are indexed by the result of IntervalWordForm, so
// their order must stay one, few, many.
struct TIntervalWords {
  TTextId Numbers[3];  // one, few, many
  const char* Defaults[3];
};
// English has one plural, so "few" and "many" share a default; a language file can still give them
// different words through the separate text numbers.
const TIntervalWords kHours = {{txHourOne, txHourFew, txHourMany}, {"hour", "hours", "hours"}};
const TIntervalWords kMinutes = {{txMinuteOne, txMinuteFew, txMinuteMany}, {"minute", "minutes", "minutes"}};
const TIntervalWords kSeconds = {{txSecondOne, txSecondFew, txSecondMany}, {"second", "seconds", "seconds"}};

TFont DialogFont() {
  TFont Font;
  // No character set of its own: the language file's texts come in any script.
  Font.Charset = DEFAULT_CHARSET;
  return Font;
}

TFont BoldFont(TColor Color = clWindowText) {
  TFont Font = DialogFont();
  Font.Style = fsBold;
  Font.Color = Color;
  return Font;
}

// The sizes follow from the controls placed in the constructor: the width is 8 + 375 + 8 = 391
// around the page control, and the height is 316 + 25 for the buttons plus a margin of 8, which
// makes 349.
TFormParams DialogParams() {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsDialog;
  P.BorderIcons = biSystemMenu;
  P.ClientWidth = 391;
  // 325 and one line more: the notification-area check box sits below the language.
  P.ClientHeight = 349;
  P.Position = TPosition::poScreenCenter;
  P.Font = DialogFont();
  return P;
}

// Last is inclusive: the track bar offers the positions 0 to Last, which are used directly as
// table indexes.
TTrackBar* NewTrackBar(TWinControl* Parent, const TBounds& Bounds, int Last) {
  auto* TrackBar = new TTrackBar(Parent, Bounds);
  TrackBar->SetRange(0, Last);
  return TrackBar;
}

// A file picked here has to exist, but a path typed straight into the edit box does not pass
// through these options.
TOpenDialog* NewOpenDialog(TComponent* Owner, const std::string& DefaultExt, const std::string& Filter) {
  auto* Dialog = new TOpenDialog(Owner);
  Dialog->DefaultExt = DefaultExt;
  Dialog->Filter = Filter;
  Dialog->Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
  return Dialog;
}

}  // namespace

// Finds the table position of a stored interval, with Last as an inclusive index. The division
// drops part seconds, so 30999 matches the entry 30.
int IntervalPosition(const int* Table, int Last, int32_t Milliseconds) {
  for (int Position = 0; Position <= Last; ++Position)
    if (Table[Position] == Milliseconds / 1000) return Position;
  // A value that is not among the offered entries falls back to the first one. A closing interval
  // of 120000 is 120 seconds, which lies beyond position 4, so the track bar shows 20 seconds.
  return 0;
}

// Chooses the index into TIntervalWords by the remainder of 20: 1 and 21 give 0, 2 to 4 and 22 to
// 24 give 1, and the rest give 2. For 25 the remainder is 5, hence "many"; for 40 it is 0, also
// "many".
int IntervalWordForm(int Count) {
  int R = Count % 20;
  if (R == 1) return 0;
  if (R >= 2 && R <= 4) return 1;
  return 2;
}

// The English captions set here also serve as the defaults that Localize hands to the text lookup
// the first time it runs. No settings are read yet; that waits for FormCreate.
TfmConfiguration::TfmConfiguration(TComponent* Owner) : TForm(Owner, "TfmConfiguration", DialogParams()) {
  SetCaption("Settings");
  pcMain = new TPageControl(this, {8, 8, 375, 300});

  tsMain = new TTabSheet(pcMain);
  tsMain->SetCaption("General");
  laCheckingIntervalTitle =
      NewLabel(tsMain, {.Bounds = {8, 16, 351, 16}, .Caption = "Check for new messages every:", .Font = BoldFont()});
  tbCheckingInterval = NewTrackBar(tsMain, {8, 32, 351, 32}, kLastCheckingPosition);
  laCheckingIntervalTitle->SetFocusControl(tbCheckingInterval);
  laCheckingInterval = NewLabel(tsMain, {.Bounds = {8, 64, 351, 16}, .Caption = "", .Font = DialogFont()});
  laClosingIntervalTitle =
      NewLabel(tsMain, {.Bounds = {8, 88, 351, 16}, .Caption = "Wait for user action for:", .Font = BoldFont()});
  tbClosingInterval = NewTrackBar(tsMain, {8, 104, 351, 32}, kLastClosingPosition);
  laClosingIntervalTitle->SetFocusControl(tbClosingInterval);
  laClosingInterval = NewLabel(tsMain, {.Bounds = {8, 136, 351, 16}, .Caption = "", .Font = DialogFont()});
  laExecute = NewLabel(tsMain, {.Bounds = {8, 158, 351, 16}, .Caption = "Run:", .Font = BoldFont()});
  edExecute = new TEdit(tsMain, {8, 174, 268, 21});
  laExecute->SetFocusControl(edExecute);
  bnExecuteSelect = new TButton(tsMain, {284, 174, 75, 21});
  bnExecuteSelect->SetCaption("Browse ...");
  laLanguage = NewLabel(tsMain, {.Bounds = {8, 203, 351, 16}, .Caption = "Language:", .Font = BoldFont()});
  cbLanguage = new TComboBox(tsMain, {8, 219, 351, 21});
  laLanguage->SetFocusControl(cbLanguage);
  cbTrayIcon = new TCheckBox(tsMain, {8, 248, 351, 17});
  cbTrayIcon->SetFont(BoldFont());
  cbTrayIcon->SetCaption("Show an icon for missed mail and failed checks");

  tsSound = new TTabSheet(pcMain);
  tsSound->SetCaption("Sound");
  rbSoundNone = new TRadioButton(tsSound, {8, 16, 351, 17});
  rbSoundNone->SetFont(BoldFont());
  rbSoundNone->SetCaption("Sound disabled");
  rbSoundNone->SetChecked(true);
  rbSoundSchemes = new TRadioButton(tsSound, {8, 49, 351, 17});
  rbSoundSchemes->SetFont(BoldFont());
  rbSoundSchemes->SetCaption("Play sound from the sound scheme");
  rbSoundFile = new TRadioButton(tsSound, {8, 82, 351, 17});
  rbSoundFile->SetFont(BoldFont());
  rbSoundFile->SetCaption("Play sound from file:");
  edSoundFile = new TEdit(tsSound, {24, 107, 252, 21});
  bnSoundFileBrowse = new TButton(tsSound, {284, 107, 75, 21});
  bnSoundFileBrowse->SetCaption("Browse ...");
  bnTest = new TButton(tsSound, {284, 215, 75, 25});
  bnTest->SetCaption("Test");
  // Matches the initial choice of no sound; from then on UpdateSoundControls decides whether there
  // is anything to test.
  bnTest->SetEnabled(false);

  tsUpdater = new TTabSheet(pcMain);
  tsUpdater->SetCaption("Updates");
  cbAutomaticUpdates = new TCheckBox(tsUpdater, {16, 16, 335, 17});
  cbAutomaticUpdates->SetFont(BoldFont());
  cbAutomaticUpdates->SetCaption("Check for updates");
  laUpdateText = NewLabel(tsUpdater, {.Bounds = {36, 40, 323, 65},
                                      .Caption = "The program can check for new versions and tell you about them.",
                                      .Font = DialogFont()});
  laUpdateText->SetWordWrap(true);
  gbUpdateInformation = new TGroupBox(tsUpdater, {8, 120, 351, 118});
  gbUpdateInformation->SetFont(BoldFont(clActiveCaption));
  gbUpdateInformation->SetCaption(" Last checked: ");
  laCurrentVersionTitle =
      NewLabel(gbUpdateInformation, {.Bounds = {16, 32, 112, 13}, .Caption = "Current version:", .Font = BoldFont()});
  // The width of 0 is just a start: with AutoSize the label takes the width of its text, so the
  // link reacts on the version number and not on the empty space beside it.
  laCurrentVersion = NewLabel(gbUpdateInformation, {.Bounds = {128, 32, 0, 13}, .Caption = "", .Font = DialogFont()});
  laCurrentVersion->SetAutoSize(true);
  laCurrentVersion->SetTag(kCurrentVersionTag);
  beUpdateVersion = new TBevel(gbUpdateInformation, {16, 57, 321, 4});
  beUpdateVersion->SetShape(bsTopLine);
  laNewVersionTitle =
      NewLabel(gbUpdateInformation, {.Bounds = {16, 69, 112, 13}, .Caption = "New version:", .Font = BoldFont()});
  laNewVersion = NewLabel(gbUpdateInformation, {.Bounds = {128, 69, 0, 13}, .Caption = "", .Font = DialogFont()});
  laNewVersion->SetAutoSize(true);
  laNewVersion->SetTag(kNewVersionTag);
  laPulishDateTitle =
      NewLabel(gbUpdateInformation, {.Bounds = {16, 85, 112, 13}, .Caption = "Published:", .Font = BoldFont()});
  laPulishDate = NewLabel(gbUpdateInformation, {.Bounds = {128, 85, 207, 13}, .Caption = "", .Font = DialogFont()});
  pcMain->SetActivePage(tsMain);

  bnOK = new TButton(this, {228, 316, 75, 25});
  bnOK->SetCaption("OK");
  bnOK->SetDefault(true);
  bnOK->SetModalResult(mrOk);
  bnCancel = new TButton(this, {308, 316, 75, 25});
  bnCancel->SetCaption("Cancel");
  bnCancel->SetCancel(true);
  bnCancel->SetModalResult(mrCancel);

  odExecute = NewOpenDialog(this, "exe", "Executable files (*.exe)|*.exe");
  odPlay = NewOpenDialog(this, "wav", "Wave files (*.wav)|*.wav");

  // Events are connected after the last control exists. Handlers reach across the dialog, for
  // example a sound radio button leads to bnTest and edSoundFile, and would meet unset pointers if
  // they could run while the controls were still being created.
  tbCheckingInterval->OnChange = [this](TComponent* Sender) { tbCheckingIntervalChange(Sender); };
  tbClosingInterval->OnChange = [this](TComponent* Sender) { tbClosingIntervalChange(Sender); };
  cbLanguage->OnChange = [this](TComponent* Sender) { cbLanguageChange(Sender); };
  cbLanguage->OnCloseUp = [this](TComponent* Sender) { cbLanguageCloseUp(Sender); };
  bnExecuteSelect->OnClick = [this](TComponent* Sender) { bnExecuteSelectClick(Sender); };
  bnSoundFileBrowse->OnClick = [this](TComponent* Sender) { bnSoundFileBrowseClick(Sender); };
  // One handler serves all three, because UpdateSoundControls works from the state of the whole
  // group and not from the button that was clicked.
  for (TRadioButton* Radio : {rbSoundNone, rbSoundSchemes, rbSoundFile})
    Radio->OnClick = [this](TComponent* Sender) { rbSoundClick(Sender); };
  edSoundFile->OnChange = [this](TComponent* Sender) { edSoundFileChange(Sender); };
  bnTest->OnClick = [this](TComponent* Sender) { bnTestClick(Sender); };
  // Opening the tab reads the update file again, so a check that finished while the dialog was
  // open shows up here.
  tsUpdater->OnShow = [this](TComponent* Sender) { tsUpdaterShow(Sender); };
  for (TLabel* Version : {laCurrentVersion, laNewVersion}) {
    Version->OnMouseEnter = [this](TComponent* Sender) { laVersionMouseEnter(Sender); };
    Version->OnMouseLeave = [this](TComponent* Sender) { laVersionMouseLeave(Sender); };
    Version->OnClick = [this](TComponent* Sender) { laVersionClick(Sender); };
  }
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { FormDestroy(Sender); };
  OnShow = [this](TComponent* Sender) { FormShow(Sender); };
}

std::string TfmConfiguration::Text(int Number, const std::string& Default) const {
  // No language chosen means the stored one, read when the dialog opened.
  return dmResource->GetDisplayText(Number, Default, FLanguageId ? FLanguageId : FStoredLanguageId);
}

// ---------------------------------------------------------------------------
// Properties

int32_t TfmConfiguration::ClosingInterval() const {
  // The clamp keeps the index within the offered entries whatever the track bar reports. Position
  // 2 gives 40 seconds, returned as 40000.
  return ClosingIntervals[std::clamp(tbClosingInterval->Position(), 0, kLastClosingPosition)] * 1000;
}

void TfmConfiguration::SetClosingInterval(int32_t Value) {
  tbClosingInterval->SetPosition(IntervalPosition(ClosingIntervals, kLastClosingPosition, Value));
}

int32_t TfmConfiguration::CheckingInterval() const {
  // The largest result is 3600 * 1000 = 3600000, well within 32 bits.
  return CheckingIntervals[std::clamp(tbCheckingInterval->Position(), 0, kLastCheckingPosition)] * 1000;
}

void TfmConfiguration::SetCheckingInterval(int32_t Value) {
  tbCheckingInterval->SetPosition(IntervalPosition(CheckingIntervals, kLastCheckingPosition, Value));
}

std::string TfmConfiguration::MailProgram() const { return edExecute->Text(); }

void TfmConfiguration::SetMailProgram(const std::string& Value) { edExecute->SetText(Value); }

// The id is kept as the object attached to the list entry. Zero stands for no selection, and Text
// then turns to the stored language.
int32_t TfmConfiguration::LanguageId() const {
  int Index = cbLanguage->ItemIndex();
  return Index < 0 ? 0 : static_cast<int32_t>(cbLanguage->Objects(Index));
}

// Selects the first entry with this id. An id that is not listed clears the selection, after which
// LanguageId returns 0 and not the value given here.
void TfmConfiguration::SetLanguageId(int32_t Value) {
  int Found = -1;
  for (int I = 0; I < cbLanguage->Count() && Found < 0; ++I)
    if (static_cast<int32_t>(cbLanguage->Objects(I)) == Value) Found = I;
  cbLanguage->SetItemIndex(Found);
}

int32_t TfmConfiguration::SoundMode() const {
  if (rbSoundSchemes->Checked()) return smScheme;
  if (rbSoundFile->Checked()) return smFile;
  return smNone;
}

void TfmConfiguration::SetSoundMode(int32_t Value) {
  switch (Value) {
    case smScheme:
      rbSoundSchemes->SetChecked(true);
      break;
    case smFile:
      rbSoundFile->SetChecked(true);
      break;
    // Any unknown stored number is taken as no sound.
    default:
      rbSoundNone->SetChecked(true);
  }
  // Called directly so that the Test button and the file box are right even if checking a radio
  // button from code raises no click.
  UpdateSoundControls();
}

std::string TfmConfiguration::SoundFile() const { return edSoundFile->Text(); }

void TfmConfiguration::SetSoundFile(const std::string& Value) {
  edSoundFile->SetText(Value);
  UpdateSoundControls();
}

bool TfmConfiguration::CheckUpdates() const { return cbAutomaticUpdates->Checked(); }

void TfmConfiguration::SetCheckUpdates(bool Value) { cbAutomaticUpdates->SetChecked(Value); }

bool TfmConfiguration::TrayIcon() const { return cbTrayIcon->Checked(); }

void TfmConfiguration::SetTrayIcon(bool Value) { cbTrayIcon->SetChecked(Value); }

// ---------------------------------------------------------------------------
// Events

void TfmConfiguration::FormCreate(TComponent*) {
  // Created before the file is looked for: without a file the list stays empty but usable, and the
  // version labels simply do not become links.
  FVersionList = std::make_unique<TVersionList>();
  const std::string VersionListFile = dmResource->GetVersionListFileName();
  if (FileExists(VersionListFile)) {
    // A damaged list costs the links only: the dialog opens all the same.
    try {
      FVersionList->LoadFromFile(VersionListFile);
    } catch (const Exception& E) {
      dmResource->LogException(E);
      // Drops entries that may have been read before the failure, so that no half-loaded list
      // offers links.
      FVersionList->Clear();
    }
  }
  // Each setting on its own: one of the wrong type costs only its own control.
  // The language comes first, as the interval texts are looked up in it as
  // soon as the track bars move.
  TStringList Languages;
  dmResource->GetLanguages(Languages);
  // The list must be filled before SetLanguageId, which searches its entries.
  cbLanguage->SetItems(Languages);
  // Unlike the other settings, this one is loaded into a field and not into its control; the combo
  // box is set a few steps later.
  LoadValue(
      cvLanguageId, [this] { FStoredLanguageId = dmResource->GetLanguageId(); },
      [this] { FStoredLanguageId = static_cast<int32_t>(GetSystemDefaultLCID()); });
  FLanguageId = FStoredLanguageId;
  SetLanguageId(FLanguageId);
  // LoadValue took its note before the combo box had its selection. If it noted "0" and the box
  // now reads 1033, the untouched fallback would look like a user's change, so the note is taken
  // again.
  if (FUnread.count(cvLanguageId)) FUnread[cvLanguageId] = ValueText(cvLanguageId);
  LoadValue(
      cvClosingInterval, [this] { SetClosingInterval(dmResource->GetClosingInterval()); },
      [this] { SetClosingInterval(DefaultClosingInterval); });
  LoadValue(
      cvCheckingInterval, [this] { SetCheckingInterval(dmResource->GetCheckingInterval()); },
      [this] { SetCheckingInterval(DefaultCheckingInterval); });
  LoadValue(
      cvMailProgram, [this] { SetMailProgram(dmResource->GetMailProgram()); },
      [this] { SetMailProgram(DefaultMailProgram); });
  LoadValue(
      cvSoundMode, [this] { SetSoundMode(dmResource->GetSoundMode()); }, [this] { SetSoundMode(smNone); });
  LoadValue(
      cvSoundFile, [this] { SetSoundFile(dmResource->GetSoundFile()); }, [this] { SetSoundFile(""); });
  LoadValue(
      cvCheckUpdates, [this] { SetCheckUpdates(dmResource->GetCheckUpdates()); },
      [this] { SetCheckUpdates(DefaultCheckUpdates); });
  LoadValue(
      cvTrayIcon, [this] { SetTrayIcon(dmResource->GetTrayIcon()); }, [this] { SetTrayIcon(true); });
  // Comes last, when the language is known and both track bars are set, because it also writes the
  // interval texts.
  Localize();
}

// Runs Load and, if that fails, logs the error, runs Default and remembers what the control then
// shows. Default must come before ValueText, as the remembered text is the fallback itself.
void TfmConfiguration::LoadValue(TConfigurationValue Value, const std::function<void()>& Load,
                                 const std::function<void()>& Default) {
  try {
    Load();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    dmResource->LogException(E);
    Default();
    FUnread[Value] = ValueText(Value);
  }
}

// Gives every setting a plain text form, so that FUnread can hold numbers, paths and switches in
// one map and compare them as strings.
std::string TfmConfiguration::ValueText(TConfigurationValue Value) const {
  switch (Value) {
    case cvClosingInterval:
      return IntToStr(ClosingInterval());
    case cvCheckingInterval:
      return IntToStr(CheckingInterval());
    case cvMailProgram:
      return MailProgram();
    case cvLanguageId:
      return IntToStr(LanguageId());
    case cvSoundMode:
      return IntToStr(SoundMode());
    case cvSoundFile:
      return SoundFile();
    case cvCheckUpdates:
      return CheckUpdates() ? "1" : "0";
    case cvTrayIcon:
      return TrayIcon() ? "1" : "0";
  }
  return "";
}

// A setting that was read properly is to be stored whether or not it changed. One that could not
// be read is stored only if its control differs from the fallback: leaving a default of the
// closing interval alone gives false and keeps it from replacing the stored value. Moving the
// track bar and then back also gives false.
bool TfmConfiguration::IsToBeStored(TConfigurationValue Value) const {
  auto Unread = FUnread.find(Value);
  return Unread == FUnread.end() || ValueText(Value) != Unread->second;
}

void TfmConfiguration::FormDestroy(TComponent*) { FVersionList.reset(); }

// Brings the dependent labels and buttons up to date with values set after FormCreate through the
// property setters.
void TfmConfiguration::FormShow(TComponent*) {
  ShowClosingInterval();
  ShowCheckingInterval();
  UpdateSoundControls();
  ShowUpdateInformation();
}

void TfmConfiguration::tbCheckingIntervalChange(TComponent*) { ShowCheckingInterval(); }

void TfmConfiguration::tbClosingIntervalChange(TComponent*) { ShowClosingInterval(); }

void TfmConfiguration::cbLanguageChange(TComponent*) {
  // Moving through the open list with the keys does not translate the dialog at each step;
  // cbLanguageCloseUp picks up the final choice.
  if (cbLanguage->DroppedDown()) return;
  FLanguageId = LanguageId();
  Localize();
}

// The comparison avoids translating twice when the change was already taken. The call relies on
// DroppedDown being false by now, since cbLanguageChange ignores changes while the list is open.
void TfmConfiguration::cbLanguageCloseUp(TComponent* Sender) {
  // An entry chosen with the keys while the list was open was passed over
  // above, and closing the list with Enter reports no further change.
  if (LanguageId() != FLanguageId) cbLanguageChange(Sender);
}

// Opens the dialog at the folder and file named in the edit box and writes the choice back. If the
// user cancels, it returns false and the edit box keeps its text.
bool TfmConfiguration::Browse(TOpenDialog* Dialog, TEdit* Edit) {
  Dialog->InitialDir = ExtractFileDir(Edit->Text());
  Dialog->FileName = ExtractFileName(Edit->Text());
  if (!Dialog->Execute()) return false;
  Edit->SetText(Dialog->FileName);
  return true;
}

void TfmConfiguration::bnExecuteSelectClick(TComponent*) { Browse(odExecute, edExecute); }

void TfmConfiguration::bnSoundFileBrowseClick(TComponent*) {
  Browse(odPlay, edSoundFile);
  UpdateSoundControls();
}

void TfmConfiguration::rbSoundClick(TComponent*) { UpdateSoundControls(); }

void TfmConfiguration::edSoundFileChange(TComponent*) { UpdateSoundControls(); }

// The button is enabled for the sound scheme or for an existing file, so the branch without a file
// means the scheme; "MailBeep" is the Windows alias for its new-mail sound.
void TfmConfiguration::bnTestClick(TComponent*) {
  // The test waits for the sound; the new-mail sound itself never does.
  if (rbSoundFile->Checked())
    PlaySoundA(SoundFile().c_str(), nullptr, SND_FILENAME | SND_NOWAIT);
  else
    PlaySoundA("MailBeep", nullptr, SND_ALIAS | SND_NOWAIT);
}

void TfmConfiguration::tsUpdaterShow(TComponent*) { ShowUpdateInformation(); }

void TfmConfiguration::laVersionMouseEnter(TComponent* Sender) {
  auto* Label = static_cast<TLabel*>(Sender);
  // The hand cursor doubles as the mark of a link: SetLink sets it, and the mouse and click
  // handlers test it instead of a separate field.
  if (Label->Cursor() != TCursor::crHandPoint) return;
  TFont Font = Label->Font();
  Font.Style = fsUnderline;
  Label->SetFont(Font);
}

void TfmConfiguration::laVersionMouseLeave(TComponent* Sender) {
  auto* Label = static_cast<TLabel*>(Sender);
  if (Label->Cursor() != TCursor::crHandPoint) return;
  TFont Font = Label->Font();
  Font.Style = fsRegular;
  Label->SetFont(Font);
}

void TfmConfiguration::laVersionClick(TComponent* Sender) {
  auto* Label = static_cast<TLabel*>(Sender);
  if (Label->Cursor() != TCursor::crHandPoint) return;
  OpenVersionPage(Label->Tag() == kNewVersionTag ? FNewVersion : dmResource->Version());
}

// ---------------------------------------------------------------------------
// Operations

std::string TfmConfiguration::IntervalToText(int32_t Milliseconds) {
  const int S = Milliseconds / 1000;
  const std::pair<int, const TIntervalWords*> Parts[] = {
      {S / 3600, &kHours}, {S % 3600 / 60, &kMinutes}, {S % 60, &kSeconds}};
  std::string Result;
  for (const auto& [Count, Words] : Parts) {
    if (Count <= 0) continue;
    const int Form = IntervalWordForm(Count);
    const std::string Word = Text(Words->Numbers[Form], Words->Defaults[Form]);
    if (!Result.empty()) Result += ' ';
    Result += IntToStr(Count) + " " + Word;
  }
  return Result;
}

void TfmConfiguration::ShowClosingInterval() {
  laClosingInterval->SetUnicodeCaption(IntervalToText(ClosingInterval()));
}

void TfmConfiguration::ShowCheckingInterval() {
  laCheckingInterval->SetUnicodeCaption(IntervalToText(CheckingInterval()));
}

void TfmConfiguration::Localize() {
  SetUnicodeCaption(Text(txSettings, UnicodeCaption()));
  const std::pair<TWinControl*, TTextId> Captions[] = {
      {tsMain, txGeneral},
      {tsSound, txSound},
      {tsUpdater, txUpdates},
      {laCheckingIntervalTitle, txCheckEvery},
      {laClosingIntervalTitle, txWaitFor},
      {laExecute, txRun},
      {bnExecuteSelect, txBrowseProgram},
      {laLanguage, txLanguage},
      {rbSoundNone, txSoundNone},
      {rbSoundSchemes, txSoundScheme},
      {rbSoundFile, txSoundFile},
      {bnSoundFileBrowse, txBrowseSound},
      {bnTest, txTestSound},
      {bnOK, txOK},
      {bnCancel, txCancel},
      {laCurrentVersionTitle, txCurrentVersion},
      {laNewVersionTitle, txNewVersion},
      {laPulishDateTitle, txPublished},
      {gbUpdateInformation, txLastChecked},
      {cbAutomaticUpdates, txCheckUpdates},
      {laUpdateText, txUpdatesExplained},
      {cbTrayIcon, txShowTrayIcon},
  };
  for (const auto& [Control, Number] : Captions) Control->SetUnicodeCaption(Text(Number, Control->UnicodeCaption()));
  // A translated filter has to keep the form of description and pattern separated by "|", as the
  // file dialog takes it apart there.
  odExecute->Filter = Text(txExecutableFilter, odExecute->Filter);
  odPlay->Filter = Text(txWaveFilter, odPlay->Filter);
  // These two labels are put together from numbers and words, so they are not in the table above
  // and have to be built again in the new language.
  ShowClosingInterval();
  ShowCheckingInterval();
}

// The one place that derives the sound tab's enabled states. It runs at each change of the file
// name, so Test follows the existence of the file while the user types.
void TfmConfiguration::UpdateSoundControls() {
  bnTest->SetEnabled(rbSoundSchemes->Checked() || (rbSoundFile->Checked() && FileExists(edSoundFile->Text())));
  edSoundFile->SetEnabled(rbSoundFile->Checked());
  // Reads the state set on the line before, so the order of the two matters.
  bnSoundFileBrowse->SetEnabled(edSoundFile->Enabled());
}

// Switches a version label between link and plain text. It changes the colour but keeps the font's
// style, which belongs to the mouse handlers.
void TfmConfiguration::SetLink(TLabel* Label, bool Link, int HintText) {
  TFont Font = Label->Font();
  Font.Color = Link ? clHotLight : clWindowText;
  Label->SetFont(Font);
  Label->SetCursor(Link ? TCursor::crHandPoint : TCursor::crDefault);
  // The hints follow the stored language, not the one being tried out.
  Label->SetHint(Link ? dmResource->GetDisplayText(HintText, BuiltInText(HintText), FStoredLanguageId) : "");
  Label->SetShowHint(Link);
}

void TfmConfiguration::ShowUpdateInformation() {
  laCurrentVersion->SetCaption(VersionToText(dmResource->Version()));
  // A version becomes a link if the version list has an entry for it, since that entry supplies
  // the page to open.
  SetLink(laCurrentVersion, FVersionList->IndexOf(dmResource->Version()) != -1, txCurrentVersionHint);
  // Starts as plain text, so a missing or damaged update file leaves no link from an earlier call.
  SetLink(laNewVersion, false, txNewVersionHint);

  bool Known = false;
  TDateTime Published = 0;
  const std::string UpdateFile = dmResource->GetUpdateFileName();
  if (FileExists(UpdateFile)) {
    // A damaged update file reads as none.
    try {
      // Read into a local first: if ReadUpdateFile throws, FNewVersion keeps its old value and
      // Known stays false, which shows dashes for both version and date. Page is not used, as
      // links take their address from the version list.
      TVersionNumber Version;
      std::string Page;
      ReadUpdateFile(UpdateFile, Version, Published, Page);
      FNewVersion = Version;
      Known = true;
    } catch (const Exception& E) {
      dmResource->LogException(E);
    }
  }
  if (Known) {
    SetLink(laNewVersion, FVersionList->IndexOf(FNewVersion) != -1, txNewVersionHint);
    laNewVersion->SetCaption(VersionToText(FNewVersion));
    laPulishDate->SetCaption(FormatPublished(Published));
  } else {
    laNewVersion->SetCaption("-");
    laPulishDate->SetCaption("-");
  }
}

// Looks the version up again at the time of the click and does nothing if the list has no entry
// for it.
void TfmConfiguration::OpenVersionPage(const TVersionNumber& Version) {
  int I = FVersionList->IndexOf(Version);
  if (I == -1) return;
  // Only a web page is opened: the list comes from the network.
  const std::string Address = FVersionList->Items(I)->Text;
  if (IsWebAddress(Address)) dmResource->ExecuteFile(Address, SW_SHOWMAXIMIZED);
}
