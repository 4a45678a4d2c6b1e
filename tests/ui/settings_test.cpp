// What the status window and the Settings dialog need: page control and
// tab sheets, track bars, drop-down lists with objects, radio buttons, the
// bar gauge, bevels, the file-open dialog, Esc in a form that is not modal.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UiFixture.h"
#include "sys/Classes.h"
#include "ui/ComCtrls.h"
#include "ui/Dialogs.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"

#include <commctrl.h>

namespace {

TFormParams DialogParams() {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsDialog;
  P.BorderIcons = biSystemMenu;
  P.ClientWidth = 391;
  P.ClientHeight = 325;
  P.Left = 50;
  P.Top = 50;
  return P;
}

std::string TabText(HWND Tabs, int Index) {
  char Text[64] = "";
  TCITEMA Item{};
  Item.mask = TCIF_TEXT;
  Item.pszText = Text;
  Item.cchTextMax = sizeof(Text);
  SendMessageA(Tabs, TCM_GETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
  return Text;
}

void ClickTab(HWND Tabs, int Index) {
  RECT R{};
  SendMessageA(Tabs, TCM_GETITEMRECT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&R));
  LPARAM At = MAKELPARAM((R.left + R.right) / 2, (R.top + R.bottom) / 2);
  SendMessageA(Tabs, WM_LBUTTONDOWN, MK_LBUTTON, At);
  SendMessageA(Tabs, WM_LBUTTONUP, 0, At);
}

}  // namespace

TEST_F(UiTest, PageControlShowsOneSheetAtATime) {
  TForm* Form = NewForm(DialogParams());
  auto* Pages = new TPageControl(Form, {8, 8, 375, 276});
  TTabSheet* Sheets[3];
  const char* Captions[] = {"General", "Sound", "Updates"};
  std::string Events;
  for (int I = 0; I < 3; ++I) {
    Sheets[I] = new TTabSheet(Pages);
    Sheets[I]->SetCaption(Captions[I]);
    Sheets[I]->OnShow = [&Events, I](TComponent*) { Events += "show" + std::to_string(I) + " "; };
  }
  Pages->OnChange = [&](TComponent*) { Events += "change "; };
  auto* OnSound = new TCheckBox(Sheets[1], {8, 16, 100, 17});
  Form->Show();
  Pump();

  HWND Tabs = Pages->Handle();
  EXPECT_EQ(ClassOf(Tabs), WC_TABCONTROLA);
  EXPECT_TRUE(StyleOf(Tabs) & TCS_HOTTRACK);
  ASSERT_EQ(SendMessageA(Tabs, TCM_GETITEMCOUNT, 0, 0), 3);
  for (int I = 0; I < 3; ++I) EXPECT_EQ(TabText(Tabs, I), Captions[I]);
  EXPECT_EQ(Pages->ActivePage(), Sheets[0]);
  EXPECT_TRUE(IsWindowVisible(Sheets[0]->Handle()));
  EXPECT_FALSE(IsWindowVisible(Sheets[1]->Handle()));
  EXPECT_FALSE(IsWindowVisible(OnSound->Handle()));
  EXPECT_EQ(GetParent(Sheets[1]->Handle()), Tabs);
  EXPECT_EQ(GetParent(OnSound->Handle()), Sheets[1]->Handle());
  // The sheet fills the tab control's page area.
  RECT Page = ClientRectOf(Tabs);
  SendMessageA(Tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&Page));
  RECT Sheet = RectInParent(Sheets[1]->Handle());
  EXPECT_EQ(Sheet.left, Page.left);
  EXPECT_EQ(Sheet.right, Page.right);
  EXPECT_EQ(Sheet.bottom, Page.bottom);

  Events.clear();
  ClickTab(Tabs, 1);
  Pump();
  EXPECT_EQ(Events, "show1 change ");
  EXPECT_EQ(Pages->ActivePageIndex(), 1);
  EXPECT_TRUE(IsWindowVisible(OnSound->Handle()));
  EXPECT_FALSE(IsWindowVisible(Sheets[0]->Handle()));

  // From code: the sheet's show event, no change event; the same sheet again: nothing.
  Events.clear();
  Pages->SetActivePage(Sheets[2]);
  Pages->SetActivePage(Sheets[2]);
  EXPECT_EQ(Events, "show2 ");

  // A freed sheet takes its tab along; the first sheet takes over.
  Sheets[2]->Free();
  EXPECT_EQ(SendMessageA(Tabs, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(Pages->PageCount(), 2);
  EXPECT_EQ(Pages->ActivePage(), Sheets[0]);
  EXPECT_TRUE(IsWindowVisible(Sheets[0]->Handle()));
}

namespace {

// A settings-like dialog: a page control of three sheets, a check box on the
// first two, OK and Cancel below.
class PageKeysTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Form = NewForm(DialogParams());
    Pages = new TPageControl(Form, {8, 8, 375, 276});
    for (int I = 0; I < 3; ++I) {
      Sheets[I] = new TTabSheet(Pages);
      Sheets[I]->SetCaption("Page " + std::to_string(I));
    }
    Pages->OnChange = [this](TComponent*) { ++Changes; };
    First = new TCheckBox(Sheets[0], {8, 16, 100, 17});
    Second = new TCheckBox(Sheets[1], {8, 16, 100, 17});
    Ok = new TButton(Form, {228, 292, 75, 25});
    Cancel = new TButton(Form, {308, 292, 75, 25});
    Form->Show();
    Pump();
  }

  // Key pressed in the focused window with Ctrl and Shift held or not, and
  // the messages it brings handled.
  void Press(WPARAM Key, bool Ctrl = false, bool Shift = false) {
    BYTE Before[256], Held[256];
    GetKeyboardState(Before);
    std::copy(std::begin(Before), std::end(Before), std::begin(Held));
    Held[VK_CONTROL] = Ctrl ? 0x80 : 0;
    Held[VK_SHIFT] = Shift ? 0x80 : 0;
    SetKeyboardState(Held);
    PostMessageA(GetFocus(), WM_KEYDOWN, Key, 1);
    Pump();
    SetKeyboardState(Before);
  }

  TForm* Form = nullptr;
  TPageControl* Pages = nullptr;
  TTabSheet* Sheets[3] = {};
  TCheckBox *First = nullptr, *Second = nullptr;
  TButton *Ok = nullptr, *Cancel = nullptr;
  int Changes = 0;
};

}  // namespace

TEST_F(PageKeysTest, TabReachesTheTabStripWhoseArrowKeysSwitchPages) {
  First->SetFocus();
  std::vector<HWND> Seen;
  for (int I = 0; I < 4; ++I) {
    Press(VK_TAB);
    Seen.push_back(GetFocus());
  }
  EXPECT_EQ(Seen, (std::vector<HWND>{Ok->Handle(), Cancel->Handle(), Pages->Handle(), First->Handle()}));
  Press(VK_TAB, false, true);
  EXPECT_EQ(GetFocus(), Pages->Handle());
  Press(VK_TAB, false, true);
  EXPECT_EQ(GetFocus(), Cancel->Handle());

  Pages->SetFocus();
  Press(VK_RIGHT);
  EXPECT_EQ(Pages->ActivePage(), Sheets[1]);
  EXPECT_TRUE(IsWindowVisible(Second->Handle()));
  EXPECT_EQ(Changes, 1);
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Second->Handle());
  Pages->SetFocus();
  Press(VK_LEFT);
  EXPECT_EQ(Pages->ActivePage(), Sheets[0]);
  EXPECT_EQ(GetFocus(), Pages->Handle());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(PageKeysTest, CtrlTabAndCtrlPageKeysSwitchPagesRoundTheEnd) {
  struct TCase {
    const char* Name;
    WPARAM Key;
    bool Shift;
    int Page;  // from the first page
  };
  const TCase Cases[] = {
      {"Ctrl+Tab", VK_TAB, false, 1},
      {"Ctrl+Shift+Tab", VK_TAB, true, 2},
      {"Ctrl+PgDn", VK_NEXT, false, 1},
      {"Ctrl+PgUp", VK_PRIOR, false, 2},
  };
  // From inside a page, from the tab strip and from a button below the pages.
  for (TWinControl* Focus : std::initializer_list<TWinControl*>{First, Pages, Ok}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " from " + ClassOf(Focus->Handle()));
      Pages->SetActivePage(Sheets[0]);
      Focus->SetFocus();
      Changes = 0;
      Press(C.Key, true, C.Shift);
      EXPECT_EQ(Pages->ActivePageIndex(), C.Page);
      EXPECT_EQ(Changes, 1);
      EXPECT_TRUE(IsWindowVisible(Pages->ActivePage()->Handle()));
      // A focus on the page that went would be on a hidden window: it moves to the strip.
      EXPECT_EQ(GetFocus(), Focus == First ? Pages->Handle() : Focus->Handle());
    }
  }
  // All the way round.
  Pages->SetActivePage(Sheets[0]);
  Pages->SetFocus();
  for (int I = 0; I < 3; ++I) Press(VK_TAB, true);
  EXPECT_EQ(Pages->ActivePageIndex(), 0);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(UiTest, TrackBarReportsEveryChangeOfPositionOnce) {
  TForm* Form = NewForm(DialogParams());
  auto* Track = new TTrackBar(Form, {8, 32, 351, 32});
  int Changes = 0;
  Track->OnChange = [&](TComponent*) { ++Changes; };
  Track->SetRange(0, 17);
  EXPECT_EQ(Track->Min(), 0);
  EXPECT_EQ(Track->Max(), 17);
  EXPECT_TRUE(StyleOf(Track->Handle()) & TBS_AUTOTICKS);
  // Ticks below: neither above nor on both sides.
  EXPECT_EQ(StyleOf(Track->Handle()) & (TBS_TOP | TBS_BOTH | TBS_VERT), 0);
  // A tick at every position: 16 between the two ends.
  EXPECT_EQ(SendMessageA(Track->Handle(), TBM_GETNUMTICS, 0, 0), 18);

  Track->SetPosition(3);
  Track->SetPosition(3);
  EXPECT_EQ(Track->Position(), 3);
  EXPECT_EQ(Changes, 1);
  // Out of range: held at the end.
  Track->SetPosition(40);
  EXPECT_EQ(Track->Position(), 17);
  EXPECT_EQ(Changes, 2);
  // The range shrinks under the position.
  Track->SetRange(0, 12);
  EXPECT_EQ(Track->Position(), 12);
  EXPECT_EQ(Changes, 3);
  // The user's keys arrive as scroll notifications of the parent.
  Form->Show();
  Track->SetFocus();
  SendMessageA(Track->Handle(), WM_KEYDOWN, VK_LEFT, 0);
  SendMessageA(Track->Handle(), WM_KEYUP, VK_LEFT, 0xC0000001);
  EXPECT_EQ(Track->Position(), 11);
  EXPECT_EQ(Changes, 4);
}

TEST_F(UiTest, DropDownListKeepsAnObjectPerItem) {
  TForm* Form = NewForm(DialogParams());
  auto* Combo = new TComboBox(Form, {8, 219, 351, 21});
  int Changes = 0;
  Combo->OnChange = [&](TComponent*) { ++Changes; };
  TStringList Languages;
  Languages.AddObject("English", 0x0409);
  Languages.AddObject("Russian", 0x0419);
  Languages.AddObject("German", 0x0407);
  Combo->SetItems(Languages);

  EXPECT_EQ(StyleOf(Combo->Handle()) & 3, CBS_DROPDOWNLIST);
  EXPECT_EQ(Combo->Count(), 3);
  EXPECT_EQ(Combo->ItemIndex(), -1);
  EXPECT_EQ(Combo->Items(1), "Russian");
  EXPECT_EQ(Combo->Objects(1), 0x0419u);
  EXPECT_THROW(Combo->Objects(3), EListError);
  EXPECT_THROW(Combo->Items(-1), EListError);
  // Closed it is as high as designed; the list has room to open.
  EXPECT_LE(Combo->Height(), 24);
  EXPECT_GE(Combo->Height(), 18);

  Combo->SetItemIndex(2);
  EXPECT_EQ(Combo->ItemIndex(), 2);
  EXPECT_EQ(Changes, 0);
  Combo->SetItemIndex(7);
  EXPECT_EQ(Combo->ItemIndex(), -1);

  Form->Show();
  Combo->SetItemIndex(0);
  Combo->SetFocus();
  SendMessageA(Combo->Handle(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(Combo->ItemIndex(), 1);
  EXPECT_EQ(Changes, 1);
  EXPECT_FALSE(Combo->DroppedDown());
  SendMessageA(Combo->Handle(), CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_TRUE(Combo->DroppedDown());
  SendMessageA(Combo->Handle(), CB_SHOWDROPDOWN, FALSE, 0);
  Combo->Clear();
  EXPECT_EQ(Combo->Count(), 0);
}

TEST_F(UiTest, GaugeDrawsItsBarAndPercentage) {
  TForm* Form = NewForm(DialogParams());
  auto* Gauge = new TGauge(Form, {8, 20, 270, 25});
  Gauge->SetForeColor(clSkyBlue);
  struct TCase {
    int Min, Max, Progress;
    int Percent;
  };
  const TCase Cases[] = {
      {0, 100, 0, 0},  {0, 100, 42, 42}, {0, 100, 100, 100}, {0, 100, 250, 100},
      {0, 100, -5, 0}, {0, 3, 2, 66},    {10, 10, 10, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Progress);
    Gauge->SetRange(Case.Min, Case.Max);
    Gauge->SetProgress(Case.Progress);
    EXPECT_EQ(Gauge->PercentDone(), Case.Percent);
    EXPECT_EQ(TextOf(Gauge->Handle()), std::to_string(Case.Percent) + "%");
  }
  Gauge->SetRange(0, 100);
  Gauge->SetProgress(50);
  EXPECT_EQ(PaintedPixel(Gauge->Handle(), 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(PaintedPixel(Gauge->Handle(), 3, 3), RGB(166, 202, 240));
  EXPECT_EQ(PaintedPixel(Gauge->Handle(), 266, 3), RGB(255, 255, 255));
}

TEST_F(UiTest, BevelDrawsALineAlongItsTop) {
  TForm* Form = NewForm(DialogParams());
  auto* Bevel = new TBevel(Form, {16, 57, 321, 4});
  Bevel->SetShape(bsTopLine);
  EXPECT_EQ(PaintedPixel(Bevel->Handle(), 100, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(PaintedPixel(Bevel->Handle(), 100, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PaintedPixel(Bevel->Handle(), 100, 3), GetSysColor(COLOR_BTNFACE));
}

TEST_F(UiTest, EscPressesTheCancelButtonOfAFormThatIsNotModal) {
  TForm* Form = NewForm(DialogParams());
  auto* Exit = new TButton(Form, {302, 165, 75, 25});
  Exit->SetCancel(true);
  auto* Other = new TButton(Form, {8, 165, 80, 25});
  int Exits = 0;
  Exit->OnClick = [&](TComponent*) { ++Exits; };
  Form->Show();
  Other->SetFocus();
  PostMessageA(Other->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
  Pump();
  EXPECT_EQ(Exits, 1);
  // Disabled, it is not pressed.
  Exit->SetEnabled(false);
  PostMessageA(Other->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
  Pump();
  EXPECT_EQ(Exits, 1);
}

namespace {

// Answers the file dialog that is open in this thread: types the name and
// presses OK, or presses Cancel when the name is empty.
std::string FileToChoose;
std::string FilterSeen;
std::string BoxesSeen;

BOOL CALLBACK AnswerFileDialog(HWND Wnd, LPARAM) {
  if (ClassOf(Wnd) != "#32770" || !IsWindowVisible(Wnd)) return TRUE;
  wchar_t Filter[128] = L"";
  HWND Types = GetDlgItem(Wnd, 0x470);  // the file type box
  if (Types) SendMessageW(Types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(Filter));
  FilterSeen = Utf8FromWide(Filter);
  // The name box: a combo box (cmb13) or, in older dialogs, an edit (edt1).
  HWND Name = GetDlgItem(Wnd, 0x47C) ? GetDlgItem(Wnd, 0x47C) : GetDlgItem(Wnd, 0x480);
  if (!Name) {
    // The dialog's own message box (a name it refused): answered, then
    // the dialog is cancelled, so the test fails instead of waiting.
    BoxesSeen += TextOf(GetDlgItem(Wnd, 0xFFFF)) + ";";
    FileToChoose.clear();
    PostMessageA(Wnd, WM_COMMAND, IDOK, 0);
  } else if (FileToChoose.empty()) {
    PostMessageA(Wnd, WM_COMMAND, IDCANCEL, 0);
  } else {
    SetWindowTextW(Name, WideFromUtf8(FileToChoose).c_str());
    PostMessageA(Wnd, WM_COMMAND, IDOK, 0);
  }
  return FALSE;
}

void CALLBACK LookForFileDialog(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerFileDialog, 0);
}

}  // namespace

TEST_F(UiTest, OpenDialogReturnsTheChosenFile) {
  std::string Dir = testsupport::MakeTempDir("uiopen");
  std::string Target = Dir + "mail.exe";
  testsupport::WriteFileBytes(Target, "MZ");
  char Current[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, Current);

  TForm* Form = NewForm(DialogParams());
  Form->Show();
  auto* Open = new TOpenDialog(Form);
  // In its own letters on any system: the tests run on a Western one.
  Open->Filter = "Программы (*.exe)|*.exe";
  Open->DefaultExt = ".exe";
  Open->Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
  Open->InitialDir = Dir;
  Open->FileName = "msimn.exe";

  struct TCase {
    const char* Typed;
    bool Chosen;
    std::string FileName;
  };
  const TCase Cases[] = {
      {"", false, "msimn.exe"},
      {"mail.exe", true, Target},  // in the initial directory
      {"missing.exe", false, "msimn.exe"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Typed);
    FileToChoose = Case.Typed;
    FilterSeen.clear();
    BoxesSeen.clear();
    Open->FileName = "msimn.exe";
    UINT_PTR Timer = SetTimer(nullptr, 0, 100, LookForFileDialog);
    bool Chosen = Open->Execute();
    KillTimer(nullptr, Timer);
    EXPECT_EQ(Chosen, Case.Chosen);
    EXPECT_TRUE(AnsiSameText(Open->FileName, Case.FileName)) << Open->FileName;
    EXPECT_EQ(FilterSeen, "Программы (*.exe)");
    // A name that does not exist is refused by the dialog itself.
    EXPECT_EQ(BoxesSeen.empty(), std::string(Case.Typed) != "missing.exe") << BoxesSeen;
  }
  // A file in a folder whose name the code page lacks comes back in a form
  // the program can open: its short name.
  const std::wstring Folder = WideFromCodePage(Dir, CP_ACP) + L"\u041F\u043E\u0447\u0442\u0430";  // Почта
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  const std::wstring Foreign = Folder + L"\\mail.exe";
  HANDLE File = CreateFileW(Foreign.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  CloseHandle(File);
  FileToChoose = Utf8FromWide(Foreign);
  UINT_PTR Timer = SetTimer(nullptr, 0, 100, LookForFileDialog);
  EXPECT_TRUE(Open->Execute());
  KillTimer(nullptr, Timer);
  EXPECT_EQ(Open->FileName.find('?'), std::string::npos) << Open->FileName;
  EXPECT_TRUE(FileExists(Open->FileName)) << Open->FileName;
  EXPECT_TRUE(AnsiSameText(ExtractFileName(Open->FileName), "mail.exe")) << Open->FileName;
  DeleteFileW(Foreign.c_str());
  RemoveDirectoryW(Folder.c_str());

  char After[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, After);
  EXPECT_STREQ(After, Current);
  DeleteFileA(Target.c_str());
  RemoveDirectoryA(Dir.c_str());
}
