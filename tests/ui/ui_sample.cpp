// Sample windows of the window layer, for a look at them under Xvfb: a
// logon-like dialog and a colour-keyed pop-up with a shape, transparent
// labels and links. Shows them for the seconds given (default 5) and ends.
#include <cstdlib>

#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"

namespace {

// Builds a fixed logon form entirely in its constructor. It attaches no event handlers and keeps
// no pointers to its controls, so a change to the layout stays within this class.
class TSampleDialog : public TForm {
 public:
  // Params() has to be static: it is evaluated as an argument of the base constructor, before any
  // part of this object exists.
  explicit TSampleDialog(TComponent* Owner) : TForm(Owner, "TSampleDialog", Params()) {
    SetCaption("Logon - Work");
    auto* imLogo = new TImage(this, {8, 8, 48, 48});
    imLogo->LoadIcon("SECURITY");
    auto* laTitle = new TLabel(this, {64, 8, 224, 48});
    laTitle->SetWordWrap(true);
    laTitle->SetLayout(tlCenter);
    laTitle->SetCaption("Please enter your user name and password for the following server.");
    auto* gbLogin = new TGroupBox(this, {8, 56, 350, 112});
    gbLogin->SetCaption(" Logon ");
    const char* Titles[] = {"Server:", "&User Name:", "&Password:"};
    // Rows are 24 pixels apart inside the group box, so their tops are 16, 40 and 64. Row 0 shows
    // the server as plain text; rows 1 and 2 get an edit field.
    for (int I = 0; I < 3; ++I) {
      auto* L = new TLabel(gbLogin, {8, 16 + 24 * I, 100, 21});
      L->SetLayout(tlCenter);
      L->SetCaption(Titles[I]);
      if (I == 0) {
        auto* laServerName = new TLabel(gbLogin, {112, 16, 230, 21});
        laServerName->SetLayout(tlCenter);
        laServerName->SetCaption("pop.example.com");
      } else {
        auto* E = new TEdit(gbLogin, {112, 16 + 24 * I, 230, 21});
        E->SetText(I == 1 ? "alice" : "secret");
        if (I == 2) E->SetPasswordChar('*');
        // A label cannot take the focus itself, so the letter marked with & in its caption needs
        // the edit field of the same row as its target.
        L->SetFocusControl(E);
      }
    }
    auto* cbSave = new TCheckBox(gbLogin, {112, 88, 230, 17});
    cbSave->SetCaption("Remember Password");
    cbSave->SetChecked(true);
    auto* bnLogin = new TButton(this, {203, 176, 75, 25});
    bnLogin->SetCaption("OK");
    bnLogin->SetDefault(true);
    auto* bnCancel = new TButton(this, {283, 176, 75, 25});
    bnCancel->SetCaption("Cancel");
    bnCancel->SetCancel(true);
  }

 private:
  static TFormParams Params() {
    TFormParams P;
    P.BorderStyle = TBorderStyle::bsDialog;
    P.BorderIcons = biSystemMenu;
    // Wide enough for the group box with 8 pixels on both sides: 8 + 350 + 8 = 366. The height
    // likewise leaves 8 below the buttons: 176 + 25 + 8 = 209.
    P.ClientWidth = 366;
    P.ClientHeight = 209;
    P.Left = 40;
    P.Top = 40;
    return P;
  }
};

class TSamplePopup : public TForm {
 public:
  explicit TSamplePopup(TComponent* Owner) : TForm(Owner, "TSamplePopup", Params()) {
    // The shape fills the client area except for the rounded corners. There the form's own fuchsia
    // remains, which the colour key turns transparent, so the window itself looks rounded.
    auto* shClient = new TShape(this);
    shClient->SetAlign(TAlign::alClient);
    shClient->SetShape(stRoundRect, 29, 29);
    shClient->SetBrushColor(clInfoBk);
    auto* laTitle = new TLabel(this, {0, 0, 292, 40});
    laTitle->SetAlignment(taCenter);
    laTitle->SetLayout(tlCenter);
    laTitle->SetTransparent(true);
    // Starts from a copy of the form's font, so that whatever is not set here carries over. A
    // negative height is the character height without the internal leading.
    TFont Title = Font();
    Title.Height = -32;
    Title.Style = fsBold;
    Title.Color = clActiveCaption;
    laTitle->SetFont(Title);
    laTitle->SetCaption("Notification");
    TFont Link = Font();
    Link.Style = fsUnderline;
    const char* Links[] = {"Open ...", "Cancel"};
    // Must have as many entries as Links, since one index walks both. The first link ends at 164 +
    // 64 = 228, 8 pixels before the second.
    const TBounds Places[] = {{164, 93, 64, 16}, {236, 93, 48, 16}};
    for (int I = 0; I < 2; ++I) {
      auto* L = new TLabel(this, Places[I]);
      L->SetAlignment(taCenter);
      L->SetTransparent(true);
      L->SetFont(Link);
      L->SetCursor(TCursor::crHandPoint);
      L->SetCaption(Links[I]);
    }
    // Has the shape's fill colour and no bevel, so that its edges do not show against the shape.
    auto* paText = new TPanel(this, {8, 40, 276, 45});
    paText->SetBevelOuter(bvNone);
    paText->SetColor(clInfoBk);
    auto* First = new TLabel(paText, {0, 0, 10, 10});
    First->SetAutoSize(true);
    First->SetCaption("New mail has arrived from ");
    // The width is read only after auto-sizing is on and the caption is set; before that it would
    // be the placeholder 10.
    int X = First->Width();
    // Lays the words end to end, with the trailing spaces in the texts as the gaps. Were the first
    // label 140 wide and "Support " 45, "Desk" would start at 185. The font is set before the
    // width is read, as it affects the measure.
    for (const char* Word : {"Support ", "Desk"}) {
      auto* W = new TLabel(paText, {X, 0, 10, 10});
      W->SetAutoSize(true);
      W->SetFont(Link);
      W->SetTag(1);
      W->SetCaption(Word);
      X += W->Width();
    }
    // Windows-1251 on the next line: the font's Russian character set.
    auto* Rest = new TLabel(paText, {0, 16, 10, 10});
    Rest->SetAutoSize(true);
    Rest->SetCaption("\xCF\xF0\xE8\xE2\xE5\xF2, size 2 KB.");
  }

 private:
  static TFormParams Params() {
    TFormParams P;
    P.BorderStyle = TBorderStyle::bsNone;
    P.BorderIcons = 0;
    // The colour key works only on a layered window. The tool window style keeps the pop-up off
    // the taskbar.
    P.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
    P.ClientWidth = 292;
    P.ClientHeight = 117;
    P.Left = 440;
    P.Top = 60;
    P.Color = clFuchsia;
    P.TransparentColor = true;
    P.Font.Name = "Times New Roman";
    P.Font.Height = -13;
    P.Font.Color = clInfoText;
    P.Font.Charset = RUSSIAN_CHARSET;
    return P;
  }
};

class TSampleSettings : public TForm {
 public:
  explicit TSampleSettings(TComponent* Owner) : TForm(Owner, "TSampleSettings", Params()) {
    SetCaption("Settings");
    // Controls of a page take the sheet as parent, so their coordinates count from the sheet and
    // not from the form. Only the first sheet is filled.
    auto* pcMain = new TPageControl(this, {8, 8, 375, 276});
    auto* tsMain = new TTabSheet(pcMain);
    tsMain->SetCaption("General");
    auto* tsSound = new TTabSheet(pcMain);
    tsSound->SetCaption("Sound");
    auto* tsUpdater = new TTabSheet(pcMain);
    tsUpdater->SetCaption("Updates");
    TFont Bold = Font();
    Bold.Style = fsBold;
    auto* laTitle = new TLabel(tsMain, {8, 16, 351, 16});
    laTitle->SetFont(Bold);
    laTitle->SetCaption("Check for new messages every:");
    auto* tbInterval = new TTrackBar(tsMain, {8, 32, 351, 32});
    tbInterval->SetRange(0, 17);
    tbInterval->SetPosition(3);
    laTitle->SetFocusControl(tbInterval);
    auto* laInterval = new TLabel(tsMain, {8, 64, 351, 16});
    // Fixed text: no handler here ties it to the slider's position.
    laInterval->SetCaption("1 minute");
    auto* cbLanguage = new TComboBox(tsMain, {8, 219, 351, 21});
    // Each item carries a Windows language identifier beside its text. The index set below counts
    // from 0, so 1 selects Russian.
    cbLanguage->AddItem("English", 0x0409);
    cbLanguage->AddItem("Russian", 0x0419);
    cbLanguage->SetItemIndex(1);
    auto* gaCache = new TGauge(tsMain, {8, 100, 270, 25});
    gaCache->SetForeColor(clSkyBlue);
    gaCache->SetProgress(37);
    auto* beLine = new TBevel(tsMain, {8, 140, 351, 4});
    beLine->SetShape(bsTopLine);
    auto* rbNone = new TRadioButton(tsMain, {8, 160, 170, 17});
    rbNone->SetCaption("Sound disabled");
    rbNone->SetChecked(true);
    auto* rbFile = new TRadioButton(tsMain, {8, 180, 170, 17});
    rbFile->SetCaption("Play sound from file:");
    auto* bnOK = new TButton(this, {228, 292, 75, 25});
    bnOK->SetCaption("OK");
    bnOK->SetDefault(true);
    auto* bnCancel = new TButton(this, {308, 292, 75, 25});
    bnCancel->SetCaption("Cancel");
    bnCancel->SetCancel(true);
  }

 private:
  static TFormParams Params() {
    TFormParams P;
    P.BorderStyle = TBorderStyle::bsDialog;
    P.BorderIcons = biSystemMenu;
    P.ClientWidth = 391;
    P.ClientHeight = 325;
    P.Left = 40;
    P.Top = 300;
    return P;
  }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR CommandLine, int) {
  TApplication App;
  App.SetTitle("Sample");
  // WinMain's command line leaves out the program's name, so it is empty when no argument is
  // given. An argument of "8" gives an interval of 8000 ms.
  int Seconds = CommandLine && *CommandLine ? std::atoi(CommandLine) : 5;
  TSampleDialog* Dialog = nullptr;
  App.CreateForm(Dialog);
  // These two forms are created directly and need their own Show calls, unlike the dialog, which
  // goes through CreateForm.
  auto* Popup = new TSamplePopup(&App);
  Popup->Show();
  auto* Settings = new TSampleSettings(&App);
  Settings->Show();
  // Lives on the stack until Run has returned and is destroyed before App. Its handler captures
  // nothing and reaches the application through the global pointer; Terminate then ends the
  // message loop in Run.
  TTimer Stop(nullptr);
  Stop.SetInterval(static_cast<uint32_t>(Seconds) * 1000);
  Stop.SetOnTimer([](TComponent*) { Application->Terminate(); });
  App.Run();
  return 0;
}
