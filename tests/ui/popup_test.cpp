// What the notification pop-ups need: a layered, colour-keyed, topmost
// window, shapes under transparent labels, fonts and colours per control,
// link labels with hover events, hand cursor and hints, panels of labels.
#include <string>

#include "UiFixture.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"

#include <commctrl.h>

namespace {

// Parameters shared by the pop-up tests, several of which count on the 292 x 117 client area. The
// form's colour doubles as the transparent key, so whatever is left in fuchsia is see-through on
// the screen.
TFormParams PopupParams() {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsNone;
  P.BorderIcons = 0;
  P.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
  P.ClientWidth = 292;
  P.ClientHeight = 117;
  P.Left = 100;
  P.Top = 100;
  P.Color = clFuchsia;
  P.TransparentColor = true;
  P.Font.Name = "Times New Roman";
  P.Font.Height = -13;
  P.Font.Color = clInfoText;
  P.Font.Charset = RUSSIAN_CHARSET;
  return P;
}

}  // namespace

TEST_F(UiTest, ColoursResolveToRgb) {
  struct TCase {
    TColor Color;
    COLORREF Rgb;
  };
  // The first three colours are fixed values. The others name system colours, which depend on the
  // user's scheme and are therefore compared with what GetSysColor says at run time.
  const TCase Cases[] = {
      {clFuchsia, RGB(255, 0, 255)},
      {clSkyBlue, RGB(166, 202, 240)},
      {clBlack, RGB(0, 0, 0)},
      {clInfoBk, GetSysColor(COLOR_INFOBK)},
      {clInfoText, GetSysColor(COLOR_INFOTEXT)},
      {clActiveCaption, GetSysColor(COLOR_ACTIVECAPTION)},
      {clHotLight, GetSysColor(COLOR_HOTLIGHT)},
      {clBtnFace, GetSysColor(COLOR_BTNFACE)},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(ColorToRGB(Case.Color), Case.Rgb) << std::hex << Case.Color;
}

TEST_F(UiTest, PopupIsLayeredTopmostWithAColourKeyAndNoTaskBarButton) {
  TForm* Popup = NewForm(PopupParams(), "TPopupTestForm");
  Popup->Show();
  HWND Wnd = Popup->Handle();
  const DWORD Wanted = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
  EXPECT_EQ(static_cast<DWORD>(ExStyleOf(Wnd)) & Wanted, Wanted);
  // WS_EX_APPWINDOW would force a task bar button in spite of the owner window.
  EXPECT_EQ(static_cast<DWORD>(ExStyleOf(Wnd)) & WS_EX_APPWINDOW, 0u);
  EXPECT_EQ(StyleOf(Wnd) & (WS_CAPTION | WS_THICKFRAME), 0);
  COLORREF Key = 0;
  DWORD Flags = 0;
  // The call fails for a layered window whose attributes were never set, so success already shows
  // that the form set them. ASSERT, as the values mean nothing after a failure.
  ASSERT_TRUE(GetLayeredWindowAttributes(Wnd, &Key, nullptr, &Flags));
  EXPECT_EQ(Key, RGB(255, 0, 255));
  EXPECT_TRUE(Flags & LWA_COLORKEY);
  // Owned by the application's window, so the shell gives it no button of its own.
  EXPECT_EQ(GetWindow(Wnd, GW_OWNER), App->Handle());
  EXPECT_EQ(Popup->ClientWidth(), 292);
  EXPECT_EQ(Popup->ClientHeight(), 117);

  // Layered without a colour key: opaque, not invisible.
  TFormParams Plain = PopupParams();
  Plain.TransparentColor = false;
  TForm* Opaque = NewForm(Plain, "TPopupTestForm");
  // Starts at 0, so the 255 expected below has to come from the window.
  BYTE Alpha = 0;
  Flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(Opaque->Handle(), nullptr, &Alpha, &Flags));
  // Compared for equality, not by mask: the colour key flag must be absent. A layered window is
  // not drawn at all until its attributes are set, hence the full alpha.
  EXPECT_EQ(Flags, static_cast<DWORD>(LWA_ALPHA));
  EXPECT_EQ(Alpha, 255);
}

TEST_F(UiTest, TransparentLabelShowsTheShapeUnderIt) {
  TForm* Popup = NewForm(PopupParams(), "TPopupTestForm");
  auto* Shape = new TShape(Popup);
  Shape->SetAlign(TAlign::alClient);
  // The rounding leaves the form's outermost corners uncovered, and the Corner label below lies
  // over one of them.
  Shape->SetShape(stRoundRect, 29, 29);
  Shape->SetBrushColor(clSkyBlue);
  // Created after the shape: still above it.
  auto* Transparent = new TLabel(Popup, {20, 40, 100, 20});
  Transparent->SetTransparent(true);
  Transparent->SetCaption("x");
  auto* Opaque = new TLabel(Popup, {150, 40, 100, 20});
  Opaque->SetColor(clWhite);
  auto* Corner = new TLabel(Popup, {0, 0, 10, 10});
  Corner->SetTransparent(true);
  Popup->Show();
  Pump();

  EXPECT_EQ(Shape->Width(), 292);
  EXPECT_EQ(Shape->Height(), 117);
  // The point is 110,50 on the form, well inside the shape. It lies far to the right of the short
  // caption, so the text cannot colour it.
  EXPECT_EQ(PaintedPixel(Transparent->Handle(), 90, 10), RGB(166, 202, 240));
  EXPECT_EQ(PaintedPixel(Opaque->Handle(), 90, 10), RGB(255, 255, 255));
  // Outside the rounded corner lies the form's colour: the transparent key.
  EXPECT_EQ(PaintedPixel(Corner->Handle(), 0, 0), RGB(255, 0, 255));
  // The pen: one black pixel at the shape's edge.
  EXPECT_EQ(PaintedPixel(Shape->Handle(), 146, 0), RGB(0, 0, 0));
  // 146 is the middle of the 292 pixels, away from the rounded corners, so row 0 is the pen and
  // row 1 already the brush.
  EXPECT_EQ(PaintedPixel(Shape->Handle(), 146, 1), RGB(166, 202, 240));
  // A rectangle reaches into the corner, so the same transparent label must now show the brush.
  // Pixel 1,1 is read because 0,0 lies under the black pen.
  Shape->SetShape(stRectangle);
  EXPECT_EQ(PaintedPixel(Corner->Handle(), 1, 1), RGB(166, 202, 240));
}

TEST_F(UiTest, LabelsTakeTheirOwnFontAndColour) {
  TForm* Popup = NewForm(PopupParams(), "TPopupTestForm");
  auto* Plain = new TLabel(Popup, {0, 50, 100, 16});
  auto* Link = new TLabel(Popup, {164, 93, 64, 16});
  // Starting from the inherited font keeps its face, height and character set; a fresh TFont would
  // drop the Russian one checked below.
  TFont F = Link->Font();
  F.Style = fsUnderline;
  F.Color = clHotLight;
  Link->SetFont(F);

  LOGFONTA Log{};
  // Asks the window and not the object, so the test sees the font that is really in use.
  auto Font = reinterpret_cast<HFONT>(SendMessageA(Plain->Handle(), WM_GETFONT, 0, 0));
  ASSERT_EQ(GetObjectA(Font, sizeof(Log), &Log), static_cast<int>(sizeof(Log)));
  EXPECT_STREQ(Log.lfFaceName, "Times New Roman");
  EXPECT_EQ(Log.lfHeight, -13);
  EXPECT_EQ(Log.lfCharSet, RUSSIAN_CHARSET);
  // Changing the link's font must not reach its neighbour, although both began with the form's
  // font.
  EXPECT_FALSE(Log.lfUnderline);
  Font = reinterpret_cast<HFONT>(SendMessageA(Link->Handle(), WM_GETFONT, 0, 0));
  ASSERT_EQ(GetObjectA(Font, sizeof(Log), &Log), static_cast<int>(sizeof(Log)));
  EXPECT_TRUE(Log.lfUnderline);
  EXPECT_EQ(Log.lfCharSet, RUSSIAN_CHARSET);
  // A LOGFONT has no colour, so that part is asked of the object.
  EXPECT_EQ(Link->Font().Color, clHotLight);
  EXPECT_EQ(Plain->Font().Color, clInfoText);
}

TEST_F(UiTest, ColourAndFontFollowTheParentUntilSet) {
  TForm* Form = NewForm();
  auto* Panel = new TPanel(Form, {0, 0, 200, 100});
  auto* Follows = new TLabel(Panel);
  auto* Own = new TLabel(Panel);
  // Set before the panel's colour changes: from here on the label has a colour of its own and must
  // not follow the panel.
  Own->SetColor(clWhite);
  Panel->SetColor(clInfoBk);
  EXPECT_EQ(Follows->Color(), clInfoBk);
  EXPECT_EQ(Own->Color(), clWhite);
  TFont Bold = Panel->Font();
  Bold.Style = fsBold;
  Panel->SetFont(Bold);
  EXPECT_EQ(Follows->Font().Style, static_cast<unsigned>(fsBold));
  // The very same font handle, not just an equal font: a label that follows its parent shares the
  // parent's font.
  EXPECT_EQ(SendMessageA(Follows->Handle(), WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(Panel->FontHandle()));
  // A label made later starts with the panel's current font and colour.
  auto* Later = new TLabel(Panel);
  EXPECT_EQ(Later->Color(), clInfoBk);
  EXPECT_EQ(Later->Font(), Bold);
}

TEST_F(UiTest, LinkLabelReportsMouseEnterAndLeaveOnce) {
  TForm* Popup = NewForm(PopupParams(), "TPopupTestForm");
  auto* Link = new TLabel(Popup, {100, 40, 64, 16});
  Link->SetCaption("Open ...");
  std::string Events;
  Link->OnMouseEnter = [&](TComponent*) { Events += "enter "; };
  Link->OnMouseLeave = [&](TComponent*) { Events += "leave "; };
  Popup->Show();
  Pump();
  // The real pointer, moved by the system: over the label, on it, then away.
  POINT Over{10, 8};
  // The form has no frame and stands at 100,100, so the point becomes 100 + 100 + 10 = 210 and 100
  // + 40 + 8 = 148 on the screen.
  ClientToScreen(Link->Handle(), &Over);
  SetCursorPos(Over.x, Over.y);
  SendMessageA(Link->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 8));
  // A second move inside the label must not report another entry.
  SendMessageA(Link->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(11, 8));
  Pump();
  EXPECT_EQ(Events, "enter ");
  // Outside the pop-up, which begins at 100,100.
  SetCursorPos(5, 5);
  // The leave message arrives some time after the pointer has gone, so the loop pumps until the
  // event shows up, for at most 3 seconds. The unsigned subtraction stays right when the tick
  // count wraps round.
  for (DWORD Start = GetTickCount(); Events == "enter " && GetTickCount() - Start < 3000; Sleep(10)) Pump();
  EXPECT_EQ(Events, "enter leave ");
  // Back again: a new entry.
  SetCursorPos(Over.x, Over.y);
  SendMessageA(Link->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 8));
  EXPECT_EQ(Events, "enter leave enter ");
  SetCursorPos(5, 5);
  for (DWORD Start = GetTickCount(); Events == "enter leave enter " && GetTickCount() - Start < 3000; Sleep(10)) Pump();
  EXPECT_EQ(Events, "enter leave enter leave ");
}

TEST_F(UiTest, HandCursorAndHints) {
  TForm* Popup = NewForm(PopupParams(), "TPopupTestForm");
  Popup->SetShowHint(true);
  auto* Link = new TLabel(Popup, {100, 40, 64, 16});
  auto* Plain = new TLabel(Popup, {10, 40, 64, 16});
  Link->SetCursor(TCursor::crHandPoint);
  Link->SetHint("Write a message");
  Plain->SetHint("not shown");
  Plain->SetShowHint(false);

  // LParam carries the hit-test code and the mouse message that led to the question. TRUE says the
  // cursor has been set, which keeps default handling from replacing it.
  EXPECT_EQ(SendMessageA(Link->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Link->Handle()),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND));

  HWND Tip = Popup->ToolTip();
  EXPECT_EQ(ClassOf(Tip), TOOLTIPS_CLASSA);
  // Two labels have hints, but one has its hints switched off, so a single tool is registered.
  EXPECT_EQ(SendMessageA(Tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  char Text[80] = "";
  TOOLINFOA Info{};
  Info.cbSize = sizeof(Info);
  Info.hwnd = Popup->Handle();
  // A tool is found by its owner window together with this id, here the label's handle. If either
  // did not match, Text would stay empty and the comparison below would fail.
  Info.uId = reinterpret_cast<UINT_PTR>(Link->Handle());
  Info.lpszText = Text;
  SendMessageA(Tip, TTM_GETTEXTA, sizeof(Text), reinterpret_cast<LPARAM>(&Info));
  EXPECT_STREQ(Text, "Write a message");
  // Hints off for the form: the tool goes.
  Popup->SetShowHint(false);
  EXPECT_EQ(SendMessageA(Tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST_F(UiTest, PanelOwnsItsLabelsAndListsThemWithTheirTags) {
  TForm* Form = NewForm(PopupParams(), "TPopupTestForm");
  auto* Panel = new TPanel(Form, {8, 40, 276, 45});
  Panel->SetBevelOuter(bvNone);
  Panel->SetColor(clInfoBk);
  for (int I = 0; I < 4; ++I) {
    auto* Word = new TLabel(Panel, {I * 30, 0, 25, 16});
    // Gives the tags 0, 1, 0, 1, so the string built below also proves that the labels are listed
    // in the order they were made.
    Word->SetTag(I % 2);
  }
  // A control of another type: ControlsOf<TLabel> must pass over it, while Controls() counts it as
  // the fifth.
  new TButton(Panel, {0, 20, 10, 10});
  std::vector<TLabel*> Labels = Panel->ControlsOf<TLabel>();
  ASSERT_EQ(Labels.size(), 4u);
  std::string Tags;
  for (TLabel* L : Labels) {
    EXPECT_EQ(GetParent(L->Handle()), Panel->Handle());
    Tags += std::to_string(L->Tag());
  }
  EXPECT_EQ(Tags, "0101");
  EXPECT_EQ(Panel->Controls().size(), 5u);
  // This style lets keyboard navigation in a dialog go into the panel's children.
  EXPECT_TRUE(ExStyleOf(Panel->Handle()) & WS_EX_CONTROLPARENT);

  // Taken beforehand, because DestroyComponents frees the labels and leaves the pointers in Labels
  // dangling.
  HWND First = Labels[0]->Handle();
  Panel->DestroyComponents();
  EXPECT_FALSE(IsWindow(First));
  EXPECT_TRUE(Panel->Controls().empty());
  // The panel outlives its children and still paints in its own colour.
  EXPECT_EQ(PaintedPixel(Panel->Handle(), 5, 5), ColorToRGB(clInfoBk));
}

TEST_F(UiTest, ClientAlignedLabelFillsItsParentAndFollowsIt) {
  TForm* Form = NewForm(PopupParams(), "TPopupTestForm");
  auto* Panel = new TPanel(Form, {8, 40, 276, 45});
  // Anchored on all four sides, so the panel stretches with the form and its label has a change to
  // follow.
  Panel->SetAnchors(akLeft | akTop | akRight | akBottom);
  auto* Text = new TLabel(Panel);
  Text->SetAlign(TAlign::alClient);
  Text->SetWordWrap(true);
  Text->SetAlignment(taCenter);
  Text->SetLayout(tlCenter);
  Text->SetCaption("You have 3 new messages, total size 14 KB.");
  EXPECT_EQ(Text->Left(), 0);
  EXPECT_EQ(Text->Width(), 276);
  EXPECT_EQ(Text->Height(), 45);
  // The client area grows by 20 each way, from 292 x 117 to 312 x 137. The panel goes from 276 to
  // 296 in width, and the label follows it to 296 x 65.
  Form->SetClientSize(312, 137);
  EXPECT_EQ(Panel->Width(), 296);
  EXPECT_EQ(Text->Width(), 296);
  EXPECT_EQ(Text->Height(), 65);
}

TEST_F(UiTest, SystemControlsTakeTheirColourFromTheReflectedColourMessage) {
  TForm* Form = NewForm();
  auto* Panel = new TPanel(Form, {0, 0, 200, 100});
  Panel->SetBevelOuter(bvNone);
  Panel->SetColor(clSkyBlue);
  // Wide enough that the pixel read at 140,8 is background, clear of both the box and its short
  // caption.
  auto* Check = new TCheckBox(Panel, {8, 8, 150, 17});
  Check->SetCaption("x");
  auto* Edit = new TEdit(Panel, {8, 40, 100, 21});
  Form->Show();
  Pump();
  // The check box asks its parent (WM_CTLCOLORSTATIC), which hands the
  // question to the check box: the panel's colour, which it follows.
  EXPECT_EQ(PaintedPixel(Check->Handle(), 140, 8), RGB(166, 202, 240));
  // Unlike the check box, an edit does not follow its parent: it starts with the system's window
  // colour even on a coloured panel.
  EXPECT_EQ(Edit->Color(), clWindow);
  EXPECT_EQ(PaintedPixel(Edit->Handle(), 50, 8), GetSysColor(COLOR_WINDOW));
  Edit->SetColor(clInfoBk);
  EXPECT_EQ(PaintedPixel(Edit->Handle(), 50, 8), GetSysColor(COLOR_INFOBK));
}

TEST_F(UiTest, HintAppearsWhileThePointerRestsOnTheControl) {
  TForm* Popup = NewForm(PopupParams(), "TPopupTestForm");
  Popup->SetShowHint(true);
  auto* Link = new TLabel(Popup, {100, 40, 64, 16});
  Link->SetCaption("Support");
  Link->SetHint("Write a message");
  Popup->Show();
  Pump();
  HWND Tip = Popup->ToolTip();
  POINT Over{10, 8};
  ClientToScreen(Link->Handle(), &Over);
  // No mouse message is sent by hand here; the tooltip has to notice the real pointer.
  SetCursorPos(Over.x, Over.y);
  // The tooltip waits for the pointer to rest (any move starts its delay anew).
  bool Shown = false;
  // The delay runs on messages, so the loop must keep pumping while it waits. It gives up after 5
  // seconds and lets the check below fail.
  for (DWORD Start = GetTickCount(); !Shown && GetTickCount() - Start < 5000; Sleep(20)) {
    Pump();
    Shown = IsWindowVisible(Tip) != FALSE;
  }
  EXPECT_TRUE(Shown);
  // If the hint never came up, comparing its text would just add a second failure.
  if (Shown) {
    EXPECT_EQ(TextOf(Tip), "Write a message");
  }
  // Takes the pointer off the place where other tests open their pop-ups, so none of them begins
  // with it already resting on a label.
  SetCursorPos(5, 5);
}
