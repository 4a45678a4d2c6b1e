// The fixture brings the Windows headers, which the common controls' header needs first.
#include "core/DataModuleFixture.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <thread>

#include "install/WindowTestSupport.h"
#include "install/fMain.h"
#include "settings_dialog/fConfiguration.h"
#include "ui/Timer.h"
#include "update/BytesStream.h"

using namespace testsupport;
using namespace windowtest;

namespace {

// Russian texts of the shipped language file, in Windows-1251.
// The shipped Russian texts as the windows must show them on any system
// (the file holds them in code page 1251; the tests run on 1252).
const char kRuSettings[] = "Настройки";
const char kRuCancel[] = "Отмена";
const char kRuGeneral[] = "Общие";
const char kRuOneMinute[] = "1 минута";
const char kRuThirtySeconds[] = "30 секунд";
// The spaces and the ampersand belong to the text: the caption check on gbInstall compares the
// whole string, so trimming it here would make that check fail.
const char kRuInstallation[] = " &Установка: ";

// Works with one dialog at a time. A test first writes settings and files, then opens the dialog,
// because the controls are filled from them at opening. Tests that go through the status window
// leave the Dialog member null and reach the modal dialog with OpenDialog instead.
class ConfigurationTest : public DataModuleTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because the file names below are asked from dmResource.
    DataModuleTest::SetUp();
    for (const std::string& File : {VersionFile(), UpdateFile()}) DeleteFileIfExists(File);
  }
  void TearDown() override {
    // Frees whatever dialog the test left open. A test that frees the dialog itself must open
    // another or set the member to nullptr, or it would be freed twice.
    if (Dialog) Dialog->Free();
    Dialog = nullptr;
    // The files go while dmResource can still name them, that is before the base class is torn
    // down.
    for (const std::string& File : {VersionFile(), UpdateFile(), SoundFile()}) DeleteFileIfExists(File);
    DataModuleTest::TearDown();
    // Cleared last, so that no pointer from this test reaches the next one.
    fmMain = nullptr;
  }

  // CreateForm fills the Dialog member itself, which is how TearDown later finds the form to free.
  TfmConfiguration* Open() {
    App->CreateForm(Dialog);
    return Dialog;
  }
  TfmConfiguration* OpenAndShow() {
    Open();
    Dialog->Show();
    return Dialog;
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed, yet its body runs on.
  // FALSE lets the copy replace a language file that is already there.
  void UseShippedLanguageFile() {
    ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_LNG_PATH).c_str(), LanguageFile.c_str(), FALSE));
  }
  std::string VersionFile() const { return dmResource->GetVersionListFileName(); }
  std::string UpdateFile() const { return dmResource->GetUpdateFileName(); }
  // Lies beside the test executable, so the path is absolute and does not depend on the current
  // directory.
  std::string SoundFile() const { return ExtractFilePath(ParamStr(0)) + "ding.wav"; }

  // The user moves a track bar: the position, then the scroll notification.
  static void MoveTrackBar(TWinControl* TrackBar, int Position) {
    // TBM_SETPOS moves the thumb without telling the parent, so the notification is sent
    // separately. Without it the text under the bar would stay as it was.
    SendMessageA(TrackBar->Handle(), TBM_SETPOS, TRUE, Position);
    SendMessageA(GetParent(TrackBar->Handle()), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                 reinterpret_cast<LPARAM>(TrackBar->Handle()));
  }
  // The user picks an entry of a drop-down list.
  static void PickItem(TWinControl* Combo, int Index) {
    // CB_SETCURSEL changes the selection without sending CBN_SELCHANGE, so the parent gets it by
    // hand, with the control's id and handle as a real choice would bring them.
    SendMessageA(Combo->Handle(), CB_SETCURSEL, Index, 0);
    SendMessageA(GetParent(Combo->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Combo->Handle()), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Combo->Handle()));
  }
  // BM_CLICK is sent, so the call returns only after the click handler has. For a button that
  // opens a modal dialog this means after that dialog has closed.
  static void Click(TWinControl* Control) { SendMessageA(Control->Handle(), BM_CLICK, 0, 0); }
  static bool Enabled(TWinControl* Control) { return IsWindowEnabled(Control->Handle()) != FALSE; }
  // The position is an index into the interval table, not a time: position 3 of the checking bar
  // stands for 60000 ms.
  static int TrackBarPosition(TWinControl* TrackBar) {
    return static_cast<int>(SendMessageA(TrackBar->Handle(), TBM_GETPOS, 0, 0));
  }
  static int TrackBarMax(TWinControl* TrackBar) {
    return static_cast<int>(SendMessageA(TrackBar->Handle(), TBM_GETRANGEMAX, 0, 0));
  }

  // Null whenever the test holds no dialog of its own.
  TfmConfiguration* Dialog = nullptr;
};

// Runs Inside once the modal loop that the next call starts is running.
class TInsideModal {
 public:
  // Must be created before the call that starts the modal loop, since that call does not return
  // until the dialog closes. Timer messages are handled only while a loop runs, so the first tick
  // arrives inside the modal one. Inside has to close the dialog, or the caller never gets control
  // back.
  explicit TInsideModal(std::function<void()> Inside) : FInside(std::move(Inside)) {
    FTimer = new TTimer(Application);
    FTimer->SetInterval(50);
    FTimer->SetOnTimer([this](TComponent*) {
      // Switched off before FInside runs: what it does may pump messages for longer than 50 ms,
      // and a second tick would run it again from within itself.
      FTimer->SetEnabled(false);
      FInside();
      // Says that FInside was called and came back, not that it succeeded: an ASSERT failing in it
      // leaves only the lambda, and the flag is set all the same.
      FRan = true;
    });
    FTimer->SetEnabled(true);
  }
  ~TInsideModal() { FTimer->Free(); }
  bool Ran() const { return FRan; }

 private:
  std::function<void()> FInside;
  TTimer* FTimer;
  bool FRan = false;
};

// Looks the dialog up by window class, since the code that shows it modally hands no pointer to
// the test. Gives nullptr when no such window exists, which also serves to check that the dialog
// is gone.
TfmConfiguration* OpenDialog() {
  HWND Wnd = FindWindowA("TfmConfiguration", nullptr);
  return Wnd ? dynamic_cast<TfmConfiguration*>(TWinControl::FromHandle(Wnd)) : nullptr;
}

}  // namespace

TEST(IntervalTables, WordFormsAndPositions) {
  // The last digit alone does not decide the form: 1, 21 and 41 take form 0, but 11 takes form 2;
  // 2 and 22 take form 1, but 12 takes form 2. Zero counts as many.
  const std::pair<int, int> Forms[] = {{1, 0},  {2, 1},  {4, 1},  {5, 2},  {11, 2}, {12, 2},
                                       {20, 2}, {21, 0}, {22, 1}, {25, 2}, {41, 0}, {0, 2}};
  for (const auto& [Count, Form] : Forms) EXPECT_EQ(IntervalWordForm(Count), Form) << Count;

  // The second argument is the highest position, itself included: 3600000 is found at 17.
  EXPECT_EQ(IntervalPosition(CheckingIntervals, 17, 60000), 3);
  // The part below a whole second does not count, so 60999 is found where 60000 is.
  EXPECT_EQ(IntervalPosition(CheckingIntervals, 17, 60999), 3);
  // No entry is 45 seconds long, and a time that is not found gives position 0 rather than the
  // nearest entry.
  EXPECT_EQ(IntervalPosition(CheckingIntervals, 17, 45000), 0);
  EXPECT_EQ(IntervalPosition(CheckingIntervals, 17, 3600000), 17);
  EXPECT_EQ(IntervalPosition(ClosingIntervals, 4, 30000), 1);
  // Beyond the positions offered, as nothing there is ever chosen.
  EXPECT_EQ(IntervalPosition(ClosingIntervals, 4, 120000), 0);
}

TEST_F(ConfigurationTest, LayoutAndBuiltInTexts) {
  OpenAndShow();
  RECT Client;
  GetClientRect(Dialog->Handle(), &Client);
  // The width follows from the page control: 8 of margin, 375 of width and 8 of margin make 391.
  // The height ends 8 below the buttons: 316 + 25 + 8 = 349.
  EXPECT_EQ(Client.right, 391);
  EXPECT_EQ(Client.bottom, 349);
  EXPECT_EQ(GetWindowLongA(Dialog->Handle(), GWL_STYLE) & WS_THICKFRAME, 0) << "fixed size";
  EXPECT_EQ(WindowText(Dialog->Handle()), "Settings");
  ASSERT_EQ(Dialog->pcMain->PageCount(), 3);
  EXPECT_EQ(Dialog->pcMain->ActivePage(), Dialog->tsMain);

  TfmConfiguration* D = Dialog;
  // Each row gives a control, its parent, its left, top, width and height within that parent, and
  // its text. The track bars have no text to give, hence nullptr. Controls on a tab are placed
  // relative to the tab sheet, so the same coordinates may recur on different tabs.
  ExpectPlacements({
      {D->pcMain, D, {8, 8, 375, 300}, ""},
      {D->laCheckingIntervalTitle, D->tsMain, {8, 16, 351, 16}, "Check for new messages every:"},
      {D->tbCheckingInterval, D->tsMain, {8, 32, 351, 32}, nullptr},
      {D->laCheckingInterval, D->tsMain, {8, 64, 351, 16}, "1 minute"},
      {D->laClosingIntervalTitle, D->tsMain, {8, 88, 351, 16}, "Wait for user action for:"},
      {D->tbClosingInterval, D->tsMain, {8, 104, 351, 32}, nullptr},
      {D->laClosingInterval, D->tsMain, {8, 136, 351, 16}, "30 seconds"},
      {D->laExecute, D->tsMain, {8, 158, 351, 16}, "Run:"},
      {D->edExecute, D->tsMain, {8, 174, 268, 21}, "msimn.exe"},
      {D->bnExecuteSelect, D->tsMain, {284, 174, 75, 21}, "Browse ..."},
      {D->laLanguage, D->tsMain, {8, 203, 351, 16}, "Language:"},
      {D->cbTrayIcon, D->tsMain, {8, 248, 351, 17}, "Show an icon for missed mail and failed checks"},
      {D->rbSoundNone, D->tsSound, {8, 16, 351, 17}, "Sound disabled"},
      {D->rbSoundSchemes, D->tsSound, {8, 49, 351, 17}, "Play sound from the sound scheme"},
      {D->rbSoundFile, D->tsSound, {8, 82, 351, 17}, "Play sound from file:"},
      {D->edSoundFile, D->tsSound, {24, 107, 252, 21}, ""},
      {D->bnSoundFileBrowse, D->tsSound, {284, 107, 75, 21}, "Browse ..."},
      {D->bnTest, D->tsSound, {284, 215, 75, 25}, "Test"},
      {D->cbAutomaticUpdates, D->tsUpdater, {16, 16, 335, 17}, "Check for updates"},
      {D->laUpdateText,
       D->tsUpdater,
       {36, 40, 323, 65},
       "The program can check for new versions and tell you about them."},
      {D->gbUpdateInformation, D->tsUpdater, {8, 120, 351, 118}, " Last checked: "},
      {D->laCurrentVersionTitle, D->gbUpdateInformation, {16, 32, 112, 13}, "Current version:"},
      {D->laNewVersionTitle, D->gbUpdateInformation, {16, 69, 112, 13}, "New version:"},
      {D->laPulishDateTitle, D->gbUpdateInformation, {16, 85, 112, 13}, "Published:"},
      {D->laPulishDate, D->gbUpdateInformation, {128, 85, 207, 13}, "-"},
      {D->bnOK, D, {228, 316, 75, 25}, "OK"},
      {D->bnCancel, D, {308, 316, 75, 25}, "Cancel"},
  });
  // Sized to their texts, from their places.
  for (TLabel* Label : {D->laCurrentVersion, D->laNewVersion}) {
    // Only the left and top edges are compared: the width changes with the version number and the
    // font, which is why these two labels are not in the table above.
    TRect R = RectInParent(Label->Handle());
    EXPECT_EQ(R.Left, 128);
    EXPECT_EQ(R.Top, Label == D->laCurrentVersion ? 32 : 69);
  }
  EXPECT_EQ(D->laNewVersion->Tag(), 1);
  EXPECT_EQ(D->laCurrentVersion->Tag(), 0);
  // Titles and the sound choices are bold while the value under a bar is not, so both outcomes are
  // checked.
  EXPECT_TRUE(D->laCheckingIntervalTitle->Font().Style & fsBold);
  EXPECT_TRUE(D->rbSoundFile->Font().Style & fsBold);
  EXPECT_FALSE(D->laCheckingInterval->Font().Style & fsBold);
  EXPECT_TRUE(D->laUpdateText->WordWrap());
  // Default and Cancel tie Enter to OK and Escape to Cancel.
  EXPECT_TRUE(D->bnOK->Default());
  EXPECT_TRUE(D->bnCancel->Cancel());
  EXPECT_EQ(D->odExecute->Filter, "Executable files (*.exe)|*.exe");
  EXPECT_EQ(D->odPlay->DefaultExt, "wav");
  // The options are compared as a whole, so an extra flag fails the check just as a missing one
  // does.
  EXPECT_EQ(D->odExecute->Options, static_cast<unsigned>(ofHideReadOnly | ofPathMustExist | ofFileMustExist |
                                                         ofEnableSizing | ofDontAddToRecent));
}

namespace {

// Key pressed in the focused window with Ctrl and Shift held or not, and
// the messages it brings handled.
void Press(WPARAM Key, bool Ctrl = false, bool Shift = false) {
  BYTE Before[256], Held[256];
  // The state is saved first and restored at the end, so that held modifiers do not leak into the
  // next key or the next test.
  GetKeyboardState(Before);
  std::copy(std::begin(Before), std::end(Before), std::begin(Held));
  // The bit 0x80 marks a key as down. Both modifiers are written either way, so a key really held
  // during the run has no influence.
  Held[VK_CONTROL] = Ctrl ? 0x80 : 0;
  Held[VK_SHIFT] = Shift ? 0x80 : 0;
  SetKeyboardState(Held);
  // Posted rather than sent, so that the key passes through the message loop, where dialog
  // navigation is handled before a window gets it. It goes to the window that has the focus now,
  // so each press depends on where the one before left it.
  PostMessageA(GetFocus(), WM_KEYDOWN, Key, 1);
  Application->ProcessMessages();
  Application->ProcessMessages();
  // Restored only after the messages are handled: code that asks for Ctrl or Shift while handling
  // the key must still find them down.
  SetKeyboardState(Before);
}

}  // namespace

TEST_F(ConfigurationTest, KeyboardReachesEveryTab) {
  OpenAndShow();
  TTabSheet* Sound = Dialog->tsSound;
  // Starts from the last control, so that the next Tab has to wrap round to the tab strip.
  Dialog->bnCancel->SetFocus();
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Dialog->pcMain->Handle());
  // On the strip itself the arrow key changes the page.
  Press(VK_RIGHT);
  EXPECT_EQ(Dialog->pcMain->ActivePage(), Sound);
  Press(VK_TAB);
  // IsChild is false for the sheet itself, so the focus must be on a control within the page.
  EXPECT_TRUE(IsChild(Sound->Handle(), GetFocus())) << WindowText(GetFocus());
  // Ctrl+Tab works from inside a page too, where the focus is on a control and not on the strip.
  Press(VK_TAB, true);
  EXPECT_EQ(Dialog->pcMain->ActivePage(), Dialog->tsUpdater);
  // Ctrl+Page Up goes one page back and Ctrl+Page Down one forward; Ctrl+Shift+Tab below goes back
  // as well.
  Press(VK_PRIOR, true);
  EXPECT_EQ(Dialog->pcMain->ActivePage(), Sound);
  Press(VK_NEXT, true);
  EXPECT_EQ(Dialog->pcMain->ActivePage(), Dialog->tsUpdater);
  Press(VK_TAB, true, true);
  EXPECT_EQ(Dialog->pcMain->ActivePage(), Sound);
  // From the tab strip, Tab goes into the page it shows.
  Press(VK_TAB, true);
  Press(VK_TAB);
  // Ctrl+Tab went on from the sound page to the updates page, so a single Tab lands on the first
  // control there.
  EXPECT_EQ(GetFocus(), Dialog->cbAutomaticUpdates->Handle());
}

TEST_F(ConfigurationTest, IntervalTextsInBothLanguages) {
  // The dialog is created but not shown, as the texts need no visible window.
  Open();
  // Parts that are zero are left out, and so is what remains below a second. 7322000 is 2 *
  // 3600000 + 2 * 60000 + 2 * 1000, hence three parts; 3661999 loses its last 999 ms; 999 alone
  // leaves nothing, so the text is empty.
  const std::pair<int32_t, const char*> English[] = {
      {30000, "30 seconds"},
      {20000, "20 seconds"},
      {60000, "1 minute"},
      {120000, "2 minutes"},
      {300000, "5 minutes"},
      {3300000, "55 minutes"},
      {3600000, "1 hour"},
      {90000, "1 minute 30 seconds"},
      {7322000, "2 hours 2 minutes 2 seconds"},
      {3661999, "1 hour 1 minute 1 second"},
      {999, ""},
  };
  for (const auto& [Ms, Text] : English) EXPECT_EQ(Dialog->IntervalToText(Ms), Text) << Ms;

  UseShippedLanguageFile();
  // Settings hold the language id in decimal, while the sections of the language file are named in
  // hexadecimal: 1049 is 0x0419, section 0419.
  SetSetting("LanguageID", "1049");
  // The first dialog was opened before the language was stored, so a new one is needed to speak
  // Russian. Open sets the member again at once, so no freed pointer is left.
  Dialog->Free();
  Open();
  // These follow the word forms of IntervalWordForm: 21 takes form 0, 22 form 1 and 11 form 2,
  // each giving another ending.
  const std::pair<int32_t, const char*> Russian[] = {
      {21000, "21 секунда"}, {22000, "22 секунды"},    {11000, "11 секунд"},
      {7200000, "2 часа"},   {5 * 3600000, "5 часов"}, {60000, kRuOneMinute},
  };
  for (const auto& [Ms, Text] : Russian) EXPECT_EQ(Dialog->IntervalToText(Ms), Text) << Ms;
}

TEST_F(ConfigurationTest, TrackBarsStandAtTheStoredValues) {
  struct TCase {
    const char* Checking;  // nullptr: not stored
    const char* Closing;
    int CheckingPosition, ClosingPosition;
    const char* CheckingText;
    const char* ClosingText;
    int32_t CheckingRead, ClosingRead;
  };
  // 45000 and 25000 are in neither table, so the bars stand at 0 and read back as 30000 and 20000.
  // Values that are too large end at the last position, although IntervalPosition alone gives 0
  // for 120000 in the closing table: the dialog limits the value apart from that lookup.
  const TCase Cases[] = {
      {nullptr, nullptr, 3, 1, "1 minute", "30 seconds", 60000, 30000},
      {"45000", "25000", 0, 0, "30 seconds", "20 seconds", 30000, 20000},
      {"3600000", "60000", 17, 4, "1 hour", "1 minute", 3600000, 60000},
      // Stored beyond what the notification windows honour: read back as 60 s.
      {"99999999", "120000", 17, 4, "1 hour", "1 minute", 3600000, 60000},
      {"300000", "40000", 6, 2, "5 minutes", "40 seconds", 300000, 40000},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << (C.Checking ? C.Checking : "-") << " / " << (C.Closing ? C.Closing : "-"));
    // A null entry deletes the setting, so that a value from an earlier case cannot stand in for
    // the default.
    C.Checking ? SetSetting("CheckingInterval", C.Checking) : DeleteSetting("CheckingInterval");
    C.Closing ? SetSetting("ClosingInterval", C.Closing) : DeleteSetting("ClosingInterval");
    OpenAndShow();
    EXPECT_EQ(TrackBarMax(Dialog->tbCheckingInterval), 17);
    EXPECT_EQ(TrackBarMax(Dialog->tbClosingInterval), 4);
    EXPECT_EQ(TrackBarPosition(Dialog->tbCheckingInterval), C.CheckingPosition);
    EXPECT_EQ(TrackBarPosition(Dialog->tbClosingInterval), C.ClosingPosition);
    EXPECT_EQ(WindowText(Dialog->laCheckingInterval->Handle()), C.CheckingText);
    EXPECT_EQ(WindowText(Dialog->laClosingInterval->Handle()), C.ClosingText);
    // Read back from the bar, not from the settings, so a value that is not offered comes back as
    // the one shown.
    EXPECT_EQ(Dialog->CheckingInterval(), C.CheckingRead);
    EXPECT_EQ(Dialog->ClosingInterval(), C.ClosingRead);
    // The settings are read when the dialog opens, so each case needs a fresh one. The null keeps
    // TearDown from freeing it again if a later case fails before it opens another.
    Dialog->Free();
    Dialog = nullptr;
  }
}

TEST_F(ConfigurationTest, MovingATrackBarRewritesItsText) {
  OpenAndShow();
  // Both the text and the value read back follow the bar at once, without OK.
  MoveTrackBar(Dialog->tbCheckingInterval, 17);
  EXPECT_EQ(WindowText(Dialog->laCheckingInterval->Handle()), "1 hour");
  EXPECT_EQ(Dialog->CheckingInterval(), 3600000);
  MoveTrackBar(Dialog->tbClosingInterval, 0);
  EXPECT_EQ(WindowText(Dialog->laClosingInterval->Handle()), "20 seconds");
  EXPECT_EQ(Dialog->ClosingInterval(), 20000);
}

TEST_F(ConfigurationTest, SoundControlsFollowTheChoice) {
  // The content does not matter here, as nothing is played: the test button only depends on the
  // file being there.
  WriteFileBytes(SoundFile(), "RIFF");
  struct TCase {
    const char* Mode;
    bool FileExists;
    bool Test, Edit, Browse;
  };
  // Mode 1 can be tested without a file, as the sound comes from the scheme. Mode 2 needs an
  // existing file for the test button, but leaves the path and the browse button enabled so that
  // one can be chosen. Mode 3 is not a known one and acts like 0.
  const TCase Cases[] = {
      {"0", true, false, false, false}, {"1", false, true, false, false}, {"2", true, true, true, true},
      {"2", false, false, true, true},  {"3", true, false, false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.Mode << (C.FileExists ? ", file" : ", no file"));
    SetSetting("Sound", C.Mode);
    SetSetting("Play", C.FileExists ? SoundFile() : SoundFile() + ".missing");
    OpenAndShow();
    EXPECT_EQ(Enabled(Dialog->bnTest), C.Test);
    EXPECT_EQ(Enabled(Dialog->edSoundFile), C.Edit);
    EXPECT_EQ(Enabled(Dialog->bnSoundFileBrowse), C.Browse);
    Dialog->Free();
    Dialog = nullptr;
  }
  // As the user clicks and types.
  SetSetting("Sound", "0");
  // An empty path, so that choosing the file option alone cannot enable the test button.
  SetSetting("Play", "");
  OpenAndShow();
  Click(Dialog->rbSoundFile);
  EXPECT_EQ(Dialog->SoundMode(), 2);
  EXPECT_TRUE(Enabled(Dialog->edSoundFile));
  EXPECT_FALSE(Enabled(Dialog->bnTest));
  // An edit control reports a WM_SETTEXT to its parent as a change, so the button is judged again
  // without the field losing the focus.
  SendMessageA(Dialog->edSoundFile->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(SoundFile().c_str()));
  EXPECT_TRUE(Enabled(Dialog->bnTest));
  Click(Dialog->rbSoundNone);
  EXPECT_FALSE(Enabled(Dialog->bnTest));
  EXPECT_FALSE(Enabled(Dialog->edSoundFile));
  EXPECT_EQ(Dialog->SoundMode(), 0);
  // Turning the sound off disables the field but keeps its path, so going back to the file option
  // does not lose it.
  EXPECT_EQ(Dialog->SoundFile(), SoundFile());
}

TEST_F(ConfigurationTest, WithoutALanguageFileTheListIsEmptyAndTheIdIsZero) {
  SetSetting("LanguageID", "1049");
  OpenAndShow();
  // The list is built from the language file, so without it not even the stored language is
  // offered.
  EXPECT_EQ(SendMessageA(Dialog->cbLanguage->Handle(), CB_GETCOUNT, 0, 0), 0);
  // Zero stands for no selection; the stored 1049 is not handed back in its place.
  EXPECT_EQ(Dialog->LanguageId(), 0);
  EXPECT_EQ(WindowText(Dialog->Handle()), "Settings");
}

// Each language of the file is listed in its own letters, as the list shows
// it, whatever the system's code page (this test also runs on a Japanese one).
TEST_F(ConfigurationTest, LanguageListNamesEachLanguageInItsOwnLetters) {
  UseShippedLanguageFile();
  // A section is listed whatever it holds, so one dummy entry is enough. Its name 0411 is the
  // language id in hexadecimal.
  WriteFileBytes(LanguageFile, ReadFileBytes(LanguageFile) + "\r\n[0411]\r\n1=x\r\n");
  SetSetting("LanguageID", "1049");
  OpenAndShow();
  HWND Combo = Dialog->cbLanguage->Handle();
  // UTF-8, written as bytes, in the order of the sections in the file; the index also serves to
  // find the stored language below.
  const char* const Expected[] = {
      "English (United States)",
      "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 (\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F)",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)",
  };
  // The wide messages are used from here on, since the narrow ones would pass the names through
  // the system's code page and lose letters it lacks.
  ASSERT_EQ(SendMessageW(Combo, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(std::size(Expected)));
  for (int I = 0; I < static_cast<int>(std::size(Expected)); ++I) {
    wchar_t Text[128] = L"";
    // CB_GETLBTEXT is not told the size of the buffer, so Text must have room for the longest
    // name.
    SendMessageW(Combo, CB_GETLBTEXT, static_cast<WPARAM>(I), reinterpret_cast<LPARAM>(Text));
    EXPECT_EQ(Utf8FromWide(Text), Expected[I]) << I;
  }
  // The stored language is the one shown, in its own letters too.
  EXPECT_EQ(Dialog->LanguageId(), 0x0419);
  // Entry 1 is the Russian one, the language stored above.
  EXPECT_EQ(WindowTextUtf8(Combo), Expected[1]);
}

// The Russian language file on a Western system: every text the dialog takes
// from it reads back from the windows in Cyrillic, as the file's code page
// 1251 spells it, the tabs included.
TEST_F(ConfigurationTest, RussianTextsReadInTheirOwnLettersOnAWesternSystem) {
  // On a system whose own code page is 1251 the texts would come out right even without a
  // conversion, and the test would prove nothing.
  ASSERT_EQ(GetACP(), 1252u) << "the test stands for a Western system";
  UseShippedLanguageFile();
  SetSetting("LanguageID", "1049");
  OpenAndShow();
  // Straight from the file, converted here rather than by the program.
  auto FileText = [&](int Number) {
    char Bytes[2048] = "";
    // The narrow call gives the bytes of the file as they stand; a number that is not in the
    // section gives an empty string.
    GetPrivateProfileStringA("0419", std::to_string(Number).c_str(), "", Bytes, sizeof Bytes, LanguageFile.c_str());
    wchar_t Wide[2048] = L"";
    // With -1 as the length the closing zero is converted and counted too, so Length carries it
    // into the second conversion and Utf8 ends properly.
    int Length = MultiByteToWideChar(1251, 0, Bytes, -1, Wide, 2048);
    char Utf8[4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, Wide, Length, Utf8, sizeof Utf8, nullptr, nullptr);
    return std::string(Utf8);
  };
  const std::pair<TWinControl*, int> Cases[] = {
      {Dialog, txSettings},
      {Dialog->tsMain, txGeneral},
      {Dialog->laLanguage, txLanguage},
      {Dialog->rbSoundFile, txSoundFile},
      {Dialog->bnCancel, txCancel},
      {Dialog->gbUpdateInformation, txLastChecked},
      {Dialog->cbAutomaticUpdates, txCheckUpdates},
  };
  for (const auto& [Control, Number] : Cases) {
    const std::string Expected = FileText(Number);
    // A missing text would equal an empty caption and let the comparison below pass without
    // testing anything.
    ASSERT_FALSE(Expected.empty()) << Number;
    // Cyrillic letters lead with these bytes in UTF-8.
    ASSERT_NE(Expected.find_first_of("\xD0\xD1"), std::string::npos) << "not Cyrillic: " << Number;
    EXPECT_EQ(WindowTextUtf8(Control->Handle()), Expected) << Number;
  }
  // In the order of the pages, since the loop uses the index for both the tab and its text.
  const int Tabs[] = {txGeneral, txSound, txUpdates};
  for (int Page = 0; Page < 3; ++Page) {
    wchar_t Tab[256] = L"";
    // The strip keeps its own copy of each caption, apart from the window text of the sheet
    // checked above, so it is asked separately and with the wide message.
    TCITEMW Item{};
    Item.mask = TCIF_TEXT;
    Item.pszText = Tab;
    Item.cchTextMax = 256;
    ASSERT_TRUE(SendMessageW(Dialog->pcMain->Handle(), TCM_GETITEMW, Page, reinterpret_cast<LPARAM>(&Item)));
    EXPECT_EQ(std::wstring(Tab), WideFromUtf8(FileText(Tabs[Page]))) << Page;
  }
}

TEST_F(ConfigurationTest, ChoosingALanguageRetitlesEverythingAtOnce) {
  UseShippedLanguageFile();
  SetSetting("LanguageID", "1033");
  OpenAndShow();
  // The shipped file has English at 0 and Russian at 1; the indexes given to PickItem rely on
  // that.
  ASSERT_EQ(SendMessageA(Dialog->cbLanguage->Handle(), CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(Dialog->cbLanguage->Handle(), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(WindowText(Dialog->bnCancel->Handle()), "Cancel");

  PickItem(Dialog->cbLanguage, 1);
  // LanguageId is the entry selected in the list, DialogLanguageId the language whose texts the
  // dialog has taken. Here they change together because the list is not dropped down.
  EXPECT_EQ(Dialog->LanguageId(), 0x0419);
  EXPECT_EQ(Dialog->DialogLanguageId(), 0x0419);
  EXPECT_EQ(WindowTextUtf8(Dialog->Handle()), kRuSettings);
  EXPECT_EQ(WindowTextUtf8(Dialog->bnCancel->Handle()), kRuCancel);
  EXPECT_EQ(WindowTextUtf8(Dialog->tsMain->Handle()), kRuGeneral);
  // The interval texts are put together from words rather than read whole, so they have to be
  // built again for the new language.
  EXPECT_EQ(WindowTextUtf8(Dialog->laCheckingInterval->Handle()), kRuOneMinute);
  EXPECT_EQ(WindowTextUtf8(Dialog->laClosingInterval->Handle()), kRuThirtySeconds);
  // The filter is not visible in the dialog itself, but has to change as well for the next time a
  // file is browsed for.
  EXPECT_EQ(Dialog->odPlay->Filter, "Звуковые файлы (*.wav)|*.wav");

  // Back to English, which has no texts of its own: what Russian put there stays.
  PickItem(Dialog->cbLanguage, 0);
  EXPECT_EQ(WindowTextUtf8(Dialog->bnCancel->Handle()), kRuCancel);
  // Nothing of it is stored.
  EXPECT_EQ(dmResource->GetLanguageId(), 1033);
}

TEST_F(ConfigurationTest, ALanguagePickedInTheOpenListRetitlesOnceTheListCloses) {
  UseShippedLanguageFile();
  SetSetting("LanguageID", "1033");
  OpenAndShow();
  HWND Combo = Dialog->cbLanguage->Handle();
  COMBOBOXINFO Info{};
  // GetComboBoxInfo fails unless cbSize is set. It is needed for the handle of the drop-down list,
  // a window of its own that gets the mouse messages below.
  Info.cbSize = sizeof(Info);
  ASSERT_TRUE(GetComboBoxInfo(Combo, &Info));

  // With the mouse: a click on an entry of the open list.
  SendMessageA(Combo, CB_SHOWDROPDOWN, TRUE, 0);
  RECT Item;
  SendMessageA(Info.hwndList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&Item));
  // The middle of the second entry, in the list's own client coordinates, as the mouse messages
  // expect them.
  const LPARAM At = MAKELPARAM((Item.left + Item.right) / 2, (Item.top + Item.bottom) / 2);
  // The move comes first so that the entry under the pointer is highlighted, as it is with a real
  // mouse. All three messages are sent, so the choice is complete when the checks run.
  SendMessageA(Info.hwndList, WM_MOUSEMOVE, 0, At);
  SendMessageA(Info.hwndList, WM_LBUTTONDOWN, MK_LBUTTON, At);
  SendMessageA(Info.hwndList, WM_LBUTTONUP, 0, At);
  EXPECT_FALSE(Dialog->cbLanguage->DroppedDown());
  EXPECT_EQ(Dialog->DialogLanguageId(), 0x0419);
  EXPECT_EQ(WindowTextUtf8(Dialog->bnCancel->Handle()), kRuCancel);

  // With the keys: browsing the open list changes nothing, Enter takes the entry.
  SendMessageA(Combo, CB_SHOWDROPDOWN, TRUE, 0);
  // Up goes from Russian at 1 to English at 0. The selection has moved, but the texts wait until
  // the list closes, which is why the two ids differ here.
  SendMessageA(Combo, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(Dialog->LanguageId(), 0x0409);
  EXPECT_EQ(Dialog->DialogLanguageId(), 0x0419);
  EXPECT_EQ(WindowTextUtf8(Dialog->laCheckingInterval->Handle()), kRuOneMinute);
  SendMessageA(Combo, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(Dialog->cbLanguage->DroppedDown());
  EXPECT_EQ(Dialog->DialogLanguageId(), 0x0409);
  // Unlike the caption of bnCancel, interval texts do return to English, as their English words
  // are built in.
  EXPECT_EQ(WindowText(Dialog->laCheckingInterval->Handle()), "1 minute");

  // Closed without another entry: nothing happens.
  SendMessageA(Combo, CB_SHOWDROPDOWN, TRUE, 0);
  // The ids are already equal when the list closes, so there is nothing to change.
  SendMessageA(Combo, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(Dialog->DialogLanguageId(), 0x0409);
}

TEST_F(ConfigurationTest, UpdateInformationCaptionInTheActiveCaptionColour) {
  OpenAndShow();
  // The group box is on the third tab and is not painted until that page is active.
  Dialog->pcMain->SetActivePage(Dialog->tsUpdater);
  // Only a lower bound, as the exact number of pixels in this colour depends on the font and its
  // smoothing.
  EXPECT_GT(PixelsOfColour(Dialog->gbUpdateInformation->Handle(), 14, GetSysColor(COLOR_ACTIVECAPTION)), 20);
}

TEST_F(ConfigurationTest, UpdatesTabWithoutFiles) {
  OpenAndShow();
  // The running program's own version, known without any file. With no list there is no page to
  // open, so the label stays plain.
  EXPECT_EQ(WindowText(Dialog->laCurrentVersion->Handle()), "1.1.0.1");
  EXPECT_EQ(Dialog->laCurrentVersion->Cursor(), TCursor::crDefault);
  EXPECT_EQ(Dialog->laCurrentVersion->Hint(), "");
  EXPECT_EQ(WindowText(Dialog->laNewVersion->Handle()), "-");
  EXPECT_EQ(WindowText(Dialog->laPulishDate->Handle()), "-");
}

TEST_F(ConfigurationTest, UpdatesTabLinksTheListedVersions) {
  UseShippedLanguageFile();
  SetSetting("LanguageID", "1033");
  using namespace bytes;
  // A date is a number of days with the time of day as its fraction, so the two parts are simply
  // added.
  const double Published = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0, 0);
  WriteFileBytes(VersionFile(), Header() + Integer(2) + Item(Published, 1, 1, 0, 1, "https://www.ombrix.com/v1101") +
                                    Item(Published, 1, 2, 0, 0, "file://c:/windows/notepad.exe"));
  WriteFileBytes(UpdateFile(), Update(1, 2, 0, 0, Published, "https://www.ombrix.com/download.html"));
  OpenAndShow();
  EXPECT_EQ(WindowText(Dialog->laNewVersion->Handle()), "1.2.0.0");
  EXPECT_EQ(WindowText(Dialog->laPulishDate->Handle()), "05.03.2026, 14:07");
  for (TLabel* Label : {Dialog->laCurrentVersion, Dialog->laNewVersion}) {
    SCOPED_TRACE(WindowText(Label->Handle()));
    EXPECT_EQ(Label->Cursor(), TCursor::crHandPoint);
    EXPECT_EQ(Label->Font().Color, clHotLight);
    EXPECT_TRUE(Label->ShowHint());
    // The handlers are called directly, so the test does not depend on where the mouse pointer is.
    Dialog->laVersionMouseEnter(Label);
    EXPECT_EQ(Label->Font().Style, static_cast<unsigned>(fsUnderline));
    Dialog->laVersionMouseLeave(Label);
    // Leaving removes the underline entirely; the link keeps only its colour and cursor.
    EXPECT_EQ(Label->Font().Style, 0u);
  }
  EXPECT_EQ(Dialog->laCurrentVersion->Hint(), "Open the page that describes the current version of the program");
  EXPECT_EQ(Dialog->laNewVersion->Hint(), "Open the page that describes the new version of the program");
  // The hints speak the stored language, whatever the dialog tries out.
  PickItem(Dialog->cbLanguage, 1);
  ASSERT_EQ(Dialog->DialogLanguageId(), 0x0419);
  // Showing the page again sets the hints again, which would be the moment for them to pick up the
  // language being tried out.
  Dialog->tsUpdaterShow(Dialog->tsUpdater);
  EXPECT_EQ(Dialog->laNewVersion->Hint(), "Open the page that describes the new version of the program");
  // A listed page that is not on the web is never started.
  Dialog->laVersionClick(Dialog->laNewVersion);
  EXPECT_EQ(GetFileAttributesA(LogName.c_str()), INVALID_FILE_ATTRIBUTES) << ReadFileBytes(LogName);

  // A version that the list lacks is plain, even when it is the running one's.
  WriteFileBytes(UpdateFile(), Update(1, 0, 0, 0, Published, ""));
  WriteFileBytes(VersionFile(), Header() + Integer(1) + Item(Published, 1, 2, 0, 0, ""));
  Dialog->Free();
  OpenAndShow();
  EXPECT_EQ(WindowText(Dialog->laNewVersion->Handle()), "1.0.0.0");
  EXPECT_EQ(Dialog->laNewVersion->Cursor(), TCursor::crDefault);
  EXPECT_EQ(Dialog->laCurrentVersion->Cursor(), TCursor::crDefault);
  EXPECT_EQ(Dialog->laCurrentVersion->Hint(), "");

  // The update file gone: dashes, and the version read before stays known.
  DeleteFileIfExists(UpdateFile());
  Dialog->tsUpdaterShow(Dialog->tsUpdater);
  EXPECT_EQ(WindowText(Dialog->laNewVersion->Handle()), "-");
  // Only the label goes back to a dash; NewVersion still gives the number read when the dialog
  // opened.
  EXPECT_EQ(Dialog->NewVersion(), (TVersionNumber{1, 0, 0, 0}));
}

TEST_F(ConfigurationTest, DamagedFilesAreLoggedAndReadAsMissing) {
  // Text in place of the header makes the version list fail with EVersionFileError.
  WriteFileBytes(VersionFile(), "not a version list");
  // A bare version number ends before the rest of the record, so reading on fails with EReadError.
  WriteFileBytes(UpdateFile(), bytes::Version(1, 2, 0, 0));
  SetSetting("CheckingInterval", "300000");
  OpenAndShow();
  // The rest of the dialog is filled all the same.
  EXPECT_EQ(TrackBarPosition(Dialog->tbCheckingInterval), 6);
  EXPECT_EQ(Dialog->VersionList().Count(), 0);
  EXPECT_EQ(Dialog->laCurrentVersion->Cursor(), TCursor::crDefault);
  EXPECT_EQ(WindowText(Dialog->laNewVersion->Handle()), "-");
  const std::string Log = ReadFileBytes(LogName);
  // Both errors must be in the log: a failure in one file must not keep the other from being read.
  EXPECT_NE(Log.find("exception class EVersionFileError."), std::string::npos) << Log;
  EXPECT_NE(Log.find("exception class EReadError."), std::string::npos) << Log;
}

namespace {

// A stand-in resident window that counts the reload requests it gets.
int Reloads = 0;
LRESULT CALLBACK CountingWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // The number lies in the range from WM_USER (0x0400) upwards, whose meaning is private to a
  // window class, so it is a reload request only for a window of this one. Everything goes on to
  // the default handler, which creating the window needs as well.
  if (Msg == 0x0501) ++Reloads;
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

}  // namespace

TEST_F(ConfigurationTest, OkFromTheStatusWindowStoresTheSevenValuesAndTellsTheResident) {
  UseShippedLanguageFile();
  SetSetting("LanguageID", "1033");
  WriteFileBytes(SoundFile(), "RIFF");
  WNDCLASSA Class{};
  Class.lpfnWndProc = CountingWndProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = "TfmMailvane";
  ASSERT_TRUE(RegisterClassA(&Class));
  // Top-level, so that it can be found by its class, and without WS_VISIBLE, so that it takes
  // neither the screen nor the focus from the dialog.
  HWND Resident = CreateWindowA("TfmMailvane", "Mailvane", 0, 0, 0, 10, 10, nullptr, nullptr, Class.hInstance, nullptr);
  // The counter is global, so it is reset before each use.
  Reloads = 0;
  fmMain->Show();

  TInsideModal Inside([&] {
    TfmConfiguration* D = OpenDialog();
    ASSERT_NE(D, nullptr);
    // Position 3 of the closing bar is 50000 ms and position 7 of the checking bar 600000 ms, the
    // texts expected in the registry below.
    MoveTrackBar(D->tbClosingInterval, 3);
    MoveTrackBar(D->tbCheckingInterval, 7);
    SendMessageA(D->edExecute->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("C:\\Mail\\client.exe"));
    PickItem(D->cbLanguage, 1);
    Click(D->rbSoundFile);
    SendMessageA(D->edSoundFile->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(SoundFile().c_str()));
    // Update checks are on by default, so one click turns them off and "0" is stored.
    Click(D->cbAutomaticUpdates);
    EXPECT_TRUE(D->TrayIcon()) << "the icon is on by default";
    Click(D->cbTrayIcon);
    // Nothing is announced while the user is still changing things; the request may only come with
    // OK.
    EXPECT_EQ(Reloads, 0);
    Click(D->bnOK);
  });
  // Returns after the dialog has closed, so everything in Inside has run by the next line.
  Click(fmMain->bnConfiguration);
  // The window goes before its class, as a class cannot be unregistered while a window of it
  // exists. Both go before the first ASSERT, which would leave the test and keep them for the next
  // one.
  DestroyWindow(Resident);
  UnregisterClassA("TfmMailvane", Class.hInstance);
  ASSERT_TRUE(Inside.Ran());
  EXPECT_EQ(OpenDialog(), nullptr) << "the dialog is freed";

  const std::pair<const char*, std::string> Stored[] = {
      {"ClosingInterval", "50000"},
      {"CheckingInterval", "600000"},
      {"FileName", "C:\\Mail\\client.exe"},
      {"LanguageID", "1049"},
      {"Sound", "2"},
      {"Play", SoundFile()},
      {"UpdateChecked", "0"},
      {"TrayIcon", "0"},
  };
  for (const auto& [Name, Value] : Stored) {
    DWORD Type = 0;
    std::string Data;
    ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, SettingsKey, Name, Type, Data)) << Name;
    EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ)) << Name;
    // The raw data of a REG_SZ value includes its closing zero, so the expected text gets one too.
    EXPECT_EQ(Data, Value + '\0') << Name;
  }
  // One request for the whole of OK, not one for each value stored.
  EXPECT_EQ(Reloads, 1);
  // The status window speaks the new language at once.
  EXPECT_EQ(WindowTextUtf8(fmMain->gbInstall->Handle()), kRuInstallation);
}

namespace {

// A setting as its control shows it, in the text it is stored as.
std::string Shown(const TfmConfiguration& D, const std::string& Name) {
  if (Name == "ClosingInterval") return std::to_string(D.ClosingInterval());
  if (Name == "CheckingInterval") return std::to_string(D.CheckingInterval());
  if (Name == "FileName") return D.MailProgram();
  if (Name == "LanguageID") return std::to_string(D.LanguageId());
  if (Name == "Sound") return std::to_string(D.SoundMode());
  if (Name == "Play") return D.SoundFile();
  if (Name == "UpdateChecked") return D.CheckUpdates() ? "1" : "0";
  if (Name == "TrayIcon") return D.TrayIcon() ? "1" : "0";
  // Equals no stored or default text, so a setting without a line above fails its comparison
  // instead of being passed over.
  return "?";
}

}  // namespace

// One value of another type (REG_DWORD) once stopped the loading at it, and
// OK then stored the controls that were never loaded.
TEST_F(ConfigurationTest, ASettingOfTheWrongTypeCostsOnlyItsOwnControlAndIsNotOverwritten) {
  UseShippedLanguageFile();
  WriteFileBytes(SoundFile(), "RIFF");
  // What the language falls back to when its setting cannot be read, in decimal as it is stored.
  const std::string SystemLanguage = std::to_string(GetSystemDefaultLCID());
  // Stored and Default differ in each row, so a control that was never loaded can be told from one
  // that was. For the language this holds as long as the system's own is not 1049.
  const struct {
    const char* Name;
    std::string Stored, Default;
  } Values[] = {
      {"ClosingInterval", "50000", "30000"},
      {"CheckingInterval", "600000", "60000"},
      {"FileName", "C:\\Mail\\client.exe", "msimn.exe"},
      {"LanguageID", "1049", SystemLanguage},
      {"Sound", "2", "0"},
      {"Play", SoundFile(), ""},
      {"UpdateChecked", "0", "1"},
      {"TrayIcon", "0", "1"},
  };
  for (const auto& Broken : Values) {
    SCOPED_TRACE(Broken.Name);
    // The icon's value of any other type simply means on: nothing fails to load.
    if (Broken.Name == std::string("TrayIcon")) continue;
    // All are written anew in each round, which turns the setting broken in the round before back
    // into a string. The broken one must come afterwards, or this loop would repair it.
    for (const auto& V : Values) SetSetting(V.Name, V.Stored);
    SetDwordSetting(Broken.Name, 1);
    // Emptied for each round, so that the message searched for at the end belongs to this setting.
    DeleteFileIfExists(LogName);
    TInsideModal Inside([&] {
      TfmConfiguration* D = OpenDialog();
      ASSERT_NE(D, nullptr);
      // Both names come from the same table, so comparing the pointers is enough to recognise the
      // broken row.
      for (const auto& V : Values) EXPECT_EQ(Shown(*D, V.Name), V.Name == Broken.Name ? V.Default : V.Stored) << V.Name;
      Click(D->bnOK);
    });
    // The status window speaks again after OK: a language it cannot read is
    // shown to the user, and nothing else is.
    TBoxWatcher Watcher;
    Click(fmMain->bnConfiguration);
    ASSERT_TRUE(Inside.Ran());
    const TBox Box = Watcher.Wait();
    if (Broken.Name == std::string("LanguageID"))
      EXPECT_EQ(Box.Text, "Invalid data type for 'LanguageID'");
    else
      EXPECT_EQ(Box.Text, "");
    for (const auto& V : Values) {
      DWORD Type = 0;
      std::string Data;
      ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, SettingsKey, V.Name, Type, Data)) << V.Name;
      if (V.Name == Broken.Name) {
        // OK must leave a setting alone that it could not read and the user did not touch, so the
        // number is still there with its old type.
        EXPECT_EQ(Type, static_cast<DWORD>(REG_DWORD)) << "overwritten with the default";
      } else {
        EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ)) << V.Name;
        EXPECT_EQ(Data, V.Stored + '\0') << V.Name;
      }
    }
    EXPECT_NE(ReadFileBytes(LogName).find(std::string("Invalid data type for '") + Broken.Name + "'"),
              std::string::npos)
        << "the failed read is not logged";
  }
}

TEST_F(ConfigurationTest, ASettingOfTheWrongTypeIsStoredOnceTheUserChangesItsControl) {
  // Change moves the control away from the default shown for the unreadable value: the bar from
  // 60000 to 600000, and the check boxes from on to off, hence "0".
  const struct {
    const char* Name;
    std::function<void(TfmConfiguration&)> Change;
    std::string Stored;
  } Cases[] = {
      {"CheckingInterval", [](TfmConfiguration& D) { MoveTrackBar(D.tbCheckingInterval, 7); }, "600000"},
      {"FileName",
       [](TfmConfiguration& D) {
         SendMessageA(D.edExecute->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("C:\\Mail\\client.exe"));
       },
       "C:\\Mail\\client.exe"},
      {"UpdateChecked", [](TfmConfiguration& D) { Click(D.cbAutomaticUpdates); }, "0"},
      {"TrayIcon", [](TfmConfiguration& D) { Click(D.cbTrayIcon); }, "0"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SetDwordSetting(Case.Name, 1);
    TInsideModal Inside([&] {
      TfmConfiguration* D = OpenDialog();
      ASSERT_NE(D, nullptr);
      // The change has to come before OK: it is what makes the dialog store a setting that it
      // otherwise leaves as it is.
      Case.Change(*D);
      Click(D->bnOK);
    });
    Click(fmMain->bnConfiguration);
    ASSERT_TRUE(Inside.Ran());
    DWORD Type = 0;
    std::string Data;
    ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, SettingsKey, Case.Name, Type, Data));
    // The type has changed as well, from REG_DWORD to REG_SZ, so the setting reads normally from
    // then on.
    EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Data, Case.Stored + '\0');
  }
}

TEST_F(ConfigurationTest, CancelStoresNothingWhateverChanged) {
  UseShippedLanguageFile();
  SetSetting("LanguageID", "1033");
  // The three ways to leave without OK reach the dialog as different messages, so each is tried
  // with the same changes.
  for (const char* How : {"Cancel", "Escape", "close box"}) {
    SCOPED_TRACE(How);
    TInsideModal Inside([&] {
      TfmConfiguration* D = OpenDialog();
      ASSERT_NE(D, nullptr);
      MoveTrackBar(D->tbCheckingInterval, 10);
      PickItem(D->cbLanguage, 1);
      Click(D->rbSoundSchemes);
      Click(D->cbAutomaticUpdates);
      Click(D->cbTrayIcon);
      // Compared as std::string, so that the contents count and not the addresses. WM_COMMAND with
      // IDCANCEL is what Windows makes of Escape in a dialog.
      if (std::string(How) == "Cancel")
        Click(D->bnCancel);
      else if (std::string(How) == "Escape")
        SendMessageA(D->Handle(), WM_COMMAND, IDCANCEL, 0);
      else
        SendMessageA(D->Handle(), WM_CLOSE, 0, 0);
    });
    Click(fmMain->bnConfiguration);
    ASSERT_TRUE(Inside.Ran());
    // None of these was stored before the dialog opened, so it is enough that they are still
    // absent. LanguageID was, and is compared by value below.
    for (const char* Name :
         {"ClosingInterval", "CheckingInterval", "FileName", "Sound", "Play", "UpdateChecked", "TrayIcon"}) {
      DWORD Type;
      std::string Data;
      EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, SettingsKey, Name, Type, Data)) << Name;
    }
    EXPECT_EQ(dmResource->GetLanguageId(), 1033);
    // The status window must not have taken over the language that was only tried out.
    EXPECT_EQ(fmMain->bnExit->Caption(), "Exit");
  }
}

// Not a check: holds the dialog open on one tab with the shipped language
// file for a screenshot (tests/install/screenshots.sh runs it). The language
// is MAILVANE_SHOT_LANGUAGE (a locale id in decimal), the tab
// MAILVANE_SHOT_TAB (0 to 2), the time MAILVANE_SHOT_HOLD_MS; with
// MAILVANE_SHOT_LANGUAGES=open the language list is shown open, with a
// Japanese section added to the file.
TEST_F(ConfigurationTest, DISABLED_HoldOpenForScreenshot) {
  // A variable that is not set leaves Value empty, and so does one set to nothing; both give the
  // default.
  auto Env = [](const char* Name, const char* Default) {
    char Value[64] = "";
    GetEnvironmentVariableA(Name, Value, sizeof(Value));
    return std::string(Value[0] ? Value : Default);
  };
  UseShippedLanguageFile();
  const bool ListOpen = Env("MAILVANE_SHOT_LANGUAGES", "") == "open";
  if (ListOpen) WriteFileBytes(LanguageFile, ReadFileBytes(LanguageFile) + "\r\n[0411]\r\n1=x\r\n");
  SetSetting("LanguageID", Env("MAILVANE_SHOT_LANGUAGE", "1033"));
  // With mode 2 and an existing file, the sound tab has all its controls enabled in the picture.
  SetSetting("Sound", "2");
  CreateDirectoryA("C:\\windows\\media", nullptr);
  WriteFileBytes("C:\\windows\\media\\ding.wav", "RIFF");
  SetSetting("Play", "C:\\windows\\media\\ding.wav");
  using namespace bytes;
  const double Published = EncodeDate(2026, 11, 20) + EncodeTime(9, 30, 0, 0);
  WriteFileBytes(VersionFile(), Header() + Integer(2) + Item(Published, 1, 1, 0, 1, "https://www.ombrix.com/v1101") +
                                    Item(Published, 1, 2, 0, 0, "https://www.ombrix.com/v1200"));
  WriteFileBytes(UpdateFile(), Update(1, 2, 0, 0, Published, "https://www.ombrix.com/download.html"));
  OpenAndShow();
  const TTabSheet* Tabs[] = {Dialog->tsMain, Dialog->tsSound, Dialog->tsUpdater};
  // Text that is no number gives tab 0 and a number out of range the nearest tab: 7 shows the
  // third one.
  Dialog->pcMain->SetActivePage(
      const_cast<TTabSheet*>(Tabs[std::clamp(StrToIntDef(Env("MAILVANE_SHOT_TAB", "0"), 0), 0, 2)]));
  if (ListOpen) {
    // The condition is never met, so this simply handles messages for a full second and lets the
    // window settle before the list drops down.
    PumpUntil([] { return false; }, 1000);
    Dialog->cbLanguage->SetFocus();
    SendMessageA(Dialog->cbLanguage->Handle(), CB_SHOWDROPDOWN, TRUE, 0);
  }
  // Keeps handling messages while it waits, so the window goes on being painted until the picture
  // is taken. A hold time that is no number gives 3000 ms.
  PumpUntil([] { return false; }, static_cast<DWORD>(StrToIntDef(Env("MAILVANE_SHOT_HOLD_MS", "3000"), 3000)));
}

namespace {

// Waits on a thread of its own for the file-open dialog of this process,
// types FileName into it and confirms; Seen holds its folder as it opened.
class TOpenDialogWatcher {
 public:
  explicit TOpenDialogWatcher(std::string FileName) : FFileName(std::move(FileName)), FThread([this] { Watch(); }) {}
  // Waits for the thread to end, up to about ten seconds if no dialog ever appears. The thread
  // uses the members, so it must not outlive them.
  ~TOpenDialogWatcher() { FThread.join(); }
  bool Seen() const { return FSeen; }

 private:
  void Watch() {
    // The pause stands in the loop's step, so the continue below waits too and the search does not
    // spin. The unsigned difference of ticks stays right when the counter wraps round.
    for (DWORD Start = GetTickCount(); !FSeen && GetTickCount() - Start < 10000; Sleep(50)) {
      HWND Box = FindBox(GetCurrentProcessId());
      // The file name box of the system's dialog.
      if (!Box || !GetDlgItem(Box, 0x47C)) continue;
      // The name box can exist before the dialog has finished setting itself up; the pause keeps
      // the typed name from being overwritten.
      Sleep(200);
      SetDlgItemTextA(Box, 0x47C, FFileName.c_str());
      // Posted, so that this thread does not wait for the dialog to close.
      PostMessageA(Box, WM_COMMAND, IDOK, 0);
      FSeen = true;
    }
  }
  std::string FFileName;
  // Written by the watching thread and read by the test, hence atomic.
  std::atomic<bool> FSeen{false};
  // Must stay the last member: members are constructed in this order, and the thread starts at
  // once and uses the two above.
  std::thread FThread;
};

}  // namespace

TEST_F(ConfigurationTest, BrowseTakesTheChosenFile) {
  WriteFileBytes(SoundFile(), "RIFF");
  SetSetting("Sound", "2");
  OpenAndShow();
  {
    // The watcher must be there before the click, which returns only when the file dialog has
    // closed. The block ends its thread before the next one starts looking.
    TOpenDialogWatcher Watcher(ParamStr(0));
    Click(Dialog->bnExecuteSelect);
    ASSERT_TRUE(Watcher.Seen());
  }
  // Compared without regard to case, since the file dialog may return the path spelled
  // differently.
  EXPECT_TRUE(AnsiSameText(Dialog->MailProgram(), ParamStr(0))) << Dialog->MailProgram();
  // The chosen program is not a sound: with mode 2 and no sound file yet, there is still nothing
  // to test.
  EXPECT_FALSE(Enabled(Dialog->bnTest));
  {
    TOpenDialogWatcher Watcher(SoundFile());
    Click(Dialog->bnSoundFileBrowse);
    ASSERT_TRUE(Watcher.Seen());
  }
  EXPECT_TRUE(AnsiSameText(Dialog->SoundFile(), SoundFile())) << Dialog->SoundFile();
  // The file exists, so it can be tried at once.
  EXPECT_TRUE(Enabled(Dialog->bnTest));
}
