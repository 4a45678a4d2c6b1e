// Controls: real child windows, read back and driven through Win32.
#include <string>

#include "UiFixture.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"

TEST_F(UiTest, ControlsAreChildWindowsWithTheirTextsAndRectangles) {
  TForm* Form = NewForm();
  auto* Group = new TGroupBox(Form, {8, 56, 350, 112});
  Group->SetCaption(" Logon ");
  auto* Label = new TLabel(Group, {8, 16, 100, 21});
  Label->SetCaption("Server:");
  auto* Edit = new TEdit(Group, {112, 40, 230, 21});
  Edit->SetText("alice");
  auto* Check = new TCheckBox(Group, {112, 88, 230, 17});
  Check->SetCaption("Remember Password");
  auto* Button = new TButton(Form, {203, 176, 75, 25});
  Button->SetCaption("OK");
  auto* Image = new TImage(Form, {8, 8, 48, 48});
  Image->SetTag(42);

  struct TCase {
    TWinControl* Control;
    HWND Parent;
    const char* Class;
    const char* Text;
    RECT Rect;
    bool TabStop;
  };
  // Control constructors take left, top, width and height, while Rect holds left, top, right and
  // bottom, so the group's {8, 56, 350, 112} is expected back as {8, 56, 358, 168}. Label, Edit
  // and Check are placed inside the group, so their numbers count from the group's client corner
  // and not from the form's.
  const TCase Cases[] = {
      {Group, Form->Handle(), "Button", " Logon ", {8, 56, 358, 168}, false},
      {Label, Group->Handle(), "Static", "Server:", {8, 16, 108, 37}, false},
      {Edit, Group->Handle(), "Edit", "alice", {112, 40, 342, 61}, true},
      {Check, Group->Handle(), "Button", "Remember Password", {112, 88, 342, 105}, true},
      {Button, Form->Handle(), "Button", "OK", {203, 176, 278, 201}, true},
      {Image, Form->Handle(), "Static", "", {8, 8, 56, 56}, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    HWND Wnd = Case.Control->Handle();
    // A fatal check, because the window queries below would say nothing useful about a handle that
    // is not a window.
    ASSERT_TRUE(IsWindow(Wnd));
    EXPECT_EQ(GetParent(Wnd), Case.Parent);
    EXPECT_TRUE(StyleOf(Wnd) & WS_CHILD);
    EXPECT_TRUE(StyleOf(Wnd) & WS_VISIBLE);
    EXPECT_EQ(ClassOf(Wnd), Case.Class);
    EXPECT_EQ(TextOf(Wnd), Case.Text);
    RECT R = RectInParent(Wnd);
    EXPECT_EQ(R.left, Case.Rect.left);
    EXPECT_EQ(R.top, Case.Rect.top);
    EXPECT_EQ(R.right, Case.Rect.right);
    EXPECT_EQ(R.bottom, Case.Rect.bottom);
    // The masked style is a number such as 0x10000, not 1, so it has to become a bool before it
    // can equal TabStop.
    EXPECT_EQ((StyleOf(Wnd) & WS_TABSTOP) != 0, Case.TabStop);
    // The way back from a window to its object has to give the very control that made the window.
    EXPECT_EQ(TWinControl::FromHandle(Wnd), Case.Control);
    EXPECT_EQ(Case.Control->Left(), Case.Rect.left);
    EXPECT_EQ(Case.Control->Width(), Case.Rect.right - Case.Rect.left);
  }
  EXPECT_EQ(Image->Tag(), 42);

  Edit->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Edit->Handle()));
  Check->SetVisible(false);
  // Reads the control's own style bit. IsWindowVisible would also depend on the parents being
  // visible, and this form is never shown here.
  EXPECT_FALSE(StyleOf(Check->Handle()) & WS_VISIBLE);
  Label->SetBounds(1, 2, 30, 40);
  RECT R = RectInParent(Label->Handle());
  EXPECT_EQ(R.left, 1);
  // The new bounds are again left, top, width and height, so the bottom edge is 2 + 40 = 42.
  EXPECT_EQ(R.bottom, 42);
}

TEST_F(UiTest, ClicksReachTheControlTheyWereMeantFor) {
  TForm* Form = NewForm();
  auto* Group = new TGroupBox(Form, {8, 8, 200, 100});
  auto* Outer = new TButton(Form, {8, 120, 75, 25});
  auto* Inner = new TButton(Group, {8, 16, 75, 25});
  auto* Check = new TCheckBox(Group, {8, 50, 100, 17});
  auto* Label = new TLabel(Form, {100, 120, 80, 20});
  Label->SetCaption("link");
  std::string Clicks;
  // The handlers append to one shared string, so a single comparison checks which handlers ran,
  // how often and in what order. A wrong sender leaves a "? " in it.
  Outer->OnClick = [&](TComponent* Sender) { Clicks += Sender == Outer ? "outer " : "? "; };
  Inner->OnClick = [&](TComponent* Sender) { Clicks += Sender == Inner ? "inner " : "? "; };
  // Asks for the state inside the handler, so the box must have changed already when the event
  // comes: from clear, the first click has to report "checked".
  Check->OnClick = [&](TComponent*) { Clicks += Check->Checked() ? "checked " : "cleared "; };
  Label->OnClick = [&](TComponent*) { Clicks += "label "; };
  Form->Show();

  // A Win32 button reports a click to its parent window. Inner's report therefore reaches the
  // group box and Outer's the form, and both have to find their way back to the right button's
  // OnClick.
  SendMessageA(Inner->Handle(), BM_CLICK, 0, 0);
  SendMessageA(Outer->Handle(), BM_CLICK, 0, 0);
  SendMessageA(Check->Handle(), BM_CLICK, 0, 0);
  SendMessageA(Check->Handle(), BM_CLICK, 0, 0);
  // BM_CLICK is a message for buttons and the label is a static control, so its click is made of a
  // press and a release at a point inside its 80 by 20 area.
  SendMessageA(Label->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageA(Label->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
  EXPECT_EQ(Clicks, "inner outer checked cleared label ");

  // From code: the state changes, no event.
  Clicks.clear();
  Check->SetChecked(true);
  EXPECT_TRUE(Check->Checked());
  // Asks the window as well as the object, so that the two cannot disagree about the state.
  EXPECT_EQ(SendMessageA(Check->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Clicks, "");
}

TEST_F(UiTest, RadioButtonsOfOneParentExcludeEachOther) {
  TForm* Form = NewForm();
  auto* First = new TRadioButton(Form, {8, 8, 100, 17});
  auto* Second = new TRadioButton(Form, {8, 30, 100, 17});
  int Clicks = 0;
  Second->OnClick = [&](TComponent*) { ++Clicks; };
  // First is set from code so that the click on Second has something to clear. Only Second has a
  // handler, and its count must come from that one click.
  First->SetChecked(true);
  SendMessageA(Second->Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(Second->Checked());
  EXPECT_FALSE(First->Checked());
  EXPECT_EQ(Clicks, 1);
}

TEST_F(UiTest, EditShowsPasswordCharactersButKeepsTheText) {
  TForm* Form = NewForm();
  auto* Edit = new TEdit(Form, {8, 8, 100, 21});
  int Changes = 0;
  Edit->OnChange = [&](TComponent*) { ++Changes; };
  Edit->SetPasswordChar('*');
  Edit->SetText("s3cret");
  // Two views of one box: the window has to know the mask character, while Text() has to give back
  // the real characters and not the stars.
  EXPECT_EQ(SendMessageA(Edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
  EXPECT_EQ(Edit->Text(), "s3cret");
  EXPECT_EQ(Edit->PasswordChar(), '*');
  // Typing reaches the box and its change event.
  SendMessageA(Edit->Handle(), EM_SETSEL, 6, 6);
  // Sent straight to the box, so neither focus nor a message loop is needed. The caret was put at
  // 6, behind the last character of "s3cret", which makes the new character land at the end.
  SendMessageA(Edit->Handle(), WM_CHAR, '!', 0);
  EXPECT_EQ(Edit->Text(), "s3cret!");
  // A lower bound, since the handler was already set when SetText ran and that change may be
  // counted too.
  EXPECT_GE(Changes, 1);
  Edit->SetPasswordChar(0);
  EXPECT_EQ(SendMessageA(Edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), 0);
}

TEST_F(UiTest, ControlsTakeTheFormsFont) {
  TFormParams P;
  P.Font.Name = "MS Sans Serif";
  P.Font.Size = 8;
  TForm* Form = NewForm(P);
  auto* Group = new TGroupBox(Form, {8, 8, 200, 100});
  // The edit box sits in the group, not directly on the form, so the form's font has to come down
  // through two levels.
  auto* Edit = new TEdit(Group, {8, 20, 100, 21});
  auto* Own = new TLabel(Group, {8, 50, 100, 21});
  TFont Bold = Own->Font();
  Bold.Style = fsBold;
  Bold.Height = -13;
  // A font set on the control itself has to win over the one it takes from its parents.
  Own->SetFont(Bold);

  // Fills Log from the font the window reports. It returns false when the window answers with no
  // font, which means the system font, or when the font cannot be read in full.
  auto FaceOf = [](HWND Wnd, LOGFONTA& Log) {
    auto Font = reinterpret_cast<HFONT>(SendMessageA(Wnd, WM_GETFONT, 0, 0));
    return Font && GetObjectA(Font, sizeof(Log), &Log) == sizeof(Log);
  };
  LOGFONTA Log{};
  ASSERT_TRUE(FaceOf(Edit->Handle(), Log));
  EXPECT_STREQ(Log.lfFaceName, "MS Sans Serif");
  // Points become pixels as size * dpi / 72, and MulDiv rounds: at 96 dpi, 8 points give 10.67 and
  // so 11. The sign is negative because a negative lfHeight asks for a character height rather
  // than a cell height.
  EXPECT_EQ(Log.lfHeight, -MulDiv(8, GetDeviceCaps(GetDC(nullptr), LOGPIXELSY), 72));
  ASSERT_TRUE(FaceOf(Own->Handle(), Log));
  EXPECT_EQ(Log.lfWeight, FW_BOLD);
  EXPECT_EQ(Log.lfHeight, -13);
}

TEST_F(UiTest, AnchoredControlsFollowTheirParentsEdges) {
  TFormParams P;
  P.ClientWidth = 366;
  P.ClientHeight = 209;
  TForm* Form = NewForm(P);
  struct TCase {
    unsigned Anchors;
    RECT After;  // in a client area 40 wider and 20 higher
  };
  // The buttons start at {100, 50, 175, 75} in edges. With the right anchor alone the button moves
  // by 40, to 140 and 215; with left and right together the left edge stays and the width grows
  // from 75 to 115. Top and bottom work the same way with 20.
  const TCase Cases[] = {
      {akLeft | akTop, {100, 50, 175, 75}},           {akRight | akBottom, {140, 70, 215, 95}},
      {akLeft | akTop | akRight, {100, 50, 215, 75}}, {akLeft | akTop | akRight | akBottom, {100, 50, 215, 95}},
      {akLeft | akBottom, {100, 70, 175, 95}},
  };
  std::vector<TButton*> Buttons;
  for (const TCase& Case : Cases) {
    auto* B = new TButton(Form, {100, 50, 75, 25});
    B->SetAnchors(Case.Anchors);
    // Kept in the order of Cases, because the loop below pairs buttons and cases by index.
    Buttons.push_back(B);
  }
  // Twice: each size is measured from the design, not from the last size.
  Form->SetClientSize(386, 219);
  // Now 406 - 366 = 40 wider and 229 - 209 = 20 higher than designed. Adding the full 40 to a
  // button already moved by 20 would put its left edge at 160 instead of 140.
  Form->SetClientSize(406, 229);
  for (size_t I = 0; I < Buttons.size(); ++I) {
    SCOPED_TRACE(I);
    RECT R = RectInParent(Buttons[I]->Handle());
    EXPECT_EQ(R.left, Cases[I].After.left);
    EXPECT_EQ(R.top, Cases[I].After.top);
    EXPECT_EQ(R.right, Cases[I].After.right);
    EXPECT_EQ(R.bottom, Cases[I].After.bottom);
  }
}

TEST_F(UiTest, LabelSizesItselfToItsTextWhenAsked) {
  TForm* Form = NewForm();
  auto* Fixed = new TLabel(Form, {8, 8, 100, 21});
  auto* Auto = new TLabel(Form, {8, 40, 10, 10});
  Auto->SetAutoSize(true);
  Fixed->SetCaption("A fairly long caption for a label");
  Auto->SetCaption("Short");
  // Taken before the longer caption replaces the short one, to have a width to compare with.
  int ShortWidth = Auto->Width();
  Auto->SetCaption("A fairly long caption for a label");
  EXPECT_EQ(Fixed->Width(), 100);
  EXPECT_EQ(Fixed->Height(), 21);
  EXPECT_GT(ShortWidth, 10);
  EXPECT_GT(Auto->Width(), ShortWidth);
  EXPECT_GT(Auto->Height(), 5);
  // The exact height depends on the font, so the two bounds only ask for about one line of text.
  EXPECT_LT(Auto->Height(), 30);

  // With word wrap the width stays and the height grows by lines.
  auto* Wrapped = new TLabel(Form, {8, 80, 60, 10});
  Wrapped->SetWordWrap(true);
  Wrapped->SetAutoSize(true);
  Wrapped->SetCaption("one two three four five six seven");
  EXPECT_EQ(Wrapped->Width(), 60);
  // Asks for at least two lines: if one line is 13 high, the label must be higher than 25, so 26
  // or more.
  EXPECT_GT(Wrapped->Height(), 2 * Auto->Height() - 1);
}

TEST_F(UiTest, ImageShowsAnIconResource) {
  TForm* Form = NewForm();
  auto* Image = new TImage(Form, {8, 8, 48, 48});
  Image->LoadIcon("SECURITY");
  EXPECT_NE(Image->Icon(), nullptr);
  EXPECT_THROW(Image->LoadIcon("NO_SUCH_ICON"), EOSError);
  // A load that fails must not take away the icon that was loaded before it.
  EXPECT_NE(Image->Icon(), nullptr);
}
