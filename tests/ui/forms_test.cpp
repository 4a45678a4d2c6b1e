// Forms: made once with their final styles, handlers that throw, ownership.
#include <string>

#include "UiFixture.h"
#include "ui/StdCtrls.h"

namespace {

// The tests give CreateForm nothing but a pointer to fill, so the window class name is fixed here
// and the constructor takes just the owner.
class TPlainForm : public TForm {
 public:
  explicit TPlainForm(TComponent* Owner) : TForm(Owner, "TPlainForm") {}
};

// One row of the style table. ExtraExStyle is both put into the form's parameters and expected
// back from the window. All bits of StyleWanted must be set and all bits of StyleRefused clear; a
// bit named in neither goes unchecked.
struct TStyleCase {
  const char* Name;
  TBorderStyle Border;
  unsigned Icons;
  DWORD ExtraExStyle;
  DWORD StyleWanted;
  DWORD StyleRefused;
};

}  // namespace

TEST_F(UiTest, FormIsMadeWithItsFinalStylesAndClientSize) {
  // The dialog row asks for the minimize and maximize icons and still refuses both boxes: the
  // border style wins over the icons. The sizeable row leaves out biMaximize alone, so the two
  // boxes must be switched separately.
  const TStyleCase Cases[] = {
      {"popup", TBorderStyle::bsNone, 0, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE, WS_POPUP,
       WS_CAPTION | WS_THICKFRAME},
      {"dialog", TBorderStyle::bsDialog, biSystemMenu | biMinimize | biMaximize, 0, WS_CAPTION | WS_SYSMENU,
       WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX},
      {"sizeable", TBorderStyle::bsSizeable, biSystemMenu | biMinimize, 0, WS_THICKFRAME | WS_MINIMIZEBOX,
       WS_MAXIMIZEBOX},
      {"single topmost", TBorderStyle::bsSingle, biSystemMenu, WS_EX_TOPMOST, WS_CAPTION, WS_THICKFRAME},
  };
  for (const TStyleCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFormParams P;
    P.BorderStyle = Case.Border;
    P.BorderIcons = Case.Icons;
    P.ExStyle = Case.ExtraExStyle;
    P.ClientWidth = 366;
    P.ClientHeight = 209;
    P.Left = 40;
    P.Top = 30;
    TForm* Form = NewForm(P);
    HWND Wnd = Form->Handle();
    // Comparing the masked value with the mask itself demands all the bits, while bits the system
    // adds on its own do not matter. A row with ExtraExStyle 0 passes here trivially.
    EXPECT_EQ(static_cast<DWORD>(ExStyleOf(Wnd)) & Case.ExtraExStyle, Case.ExtraExStyle);
    EXPECT_EQ(static_cast<DWORD>(StyleOf(Wnd)) & Case.StyleWanted, Case.StyleWanted);
    EXPECT_EQ(static_cast<DWORD>(StyleOf(Wnd)) & Case.StyleRefused, 0u);
    // Showing and resizing keep the extended style: nothing re-styles the window.
    Form->Show();
    // Differs from the 366 x 209 the form was made with, so the size checks below cannot pass on
    // the starting size.
    Form->SetClientSize(300, 100);
    Pump();
    EXPECT_EQ(static_cast<DWORD>(ExStyleOf(Wnd)) & Case.ExtraExStyle, Case.ExtraExStyle);
    EXPECT_EQ(Form->ClientWidth(), 300);
    EXPECT_EQ(Form->ClientHeight(), 100);
    // Without this the forms of earlier rows would stay open until TearDown frees the application.
    Form->Free();
  }
}

TEST_F(UiTest, FormStartsWithTheClientSizeAndPlaceItWasGiven) {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsDialog;
  P.ClientWidth = 366;
  P.ClientHeight = 209;
  P.Position = TPosition::poScreenCenter;
  TForm* Centred = NewForm(P);
  // A client rectangle starts at 0,0, so right and bottom are the width and height themselves.
  RECT Client = ClientRectOf(Centred->Handle());
  EXPECT_EQ(Client.right, 366);
  EXPECT_EQ(Client.bottom, 209);
  RECT Window{};
  GetWindowRect(Centred->Handle(), &Window);
  // The tolerance of 1 covers integer halving: a window 373 wide on a screen of 1024 may lie from
  // 325 to 698, whose middle comes to 511, against 512 for the screen.
  EXPECT_NEAR((Window.left + Window.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((Window.top + Window.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  // P is reused, so the client size of 366 x 209 carries over to the second form.
  P.Position = TPosition::poDesigned;
  P.BorderStyle = TBorderStyle::bsNone;
  P.Left = 17;
  P.Top = 23;
  TForm* Placed = NewForm(P);
  EXPECT_EQ(Placed->Left(), 17);
  EXPECT_EQ(Placed->Top(), 23);
  // A bsNone form has no frame, so its outer size equals the client size asked for. With the
  // dialog border above, the two would differ.
  EXPECT_EQ(Placed->Width(), 366);
  EXPECT_EQ(Placed->Height(), 209);
}

TEST_F(UiTest, ThrowingCloseHandlerLeavesTheWindowAlive) {
  TForm* Form = NewForm();
  // Throws without touching the bool, so the close has to be called off because of the exception
  // and not because of an answer.
  Form->OnCloseQuery = [](TComponent*, bool&) { throw Exception("no closing now"); };
  Form->Show();
  SendMessageA(Form->Handle(), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(IsWindow(Form->Handle()));
  EXPECT_TRUE(IsWindowVisible(Form->Handle()));
  // ASSERT, because the next line reads Errors[0]. The message gets there through the OnException
  // handler that SetUp installs.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "no closing now");

  // A handler that agrees hides the (non-main) form; it is not destroyed.
  Form->OnCloseQuery = nullptr;
  // With no handler left to object, the same message now goes through.
  SendMessageA(Form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(Form->Handle()));
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

TEST_F(UiTest, ThrowingHandlerOfAnyMessageAnswersZero) {
  class TThrowingForm : public TForm {
   public:
    using TForm::TForm;

   protected:
    // Throws for WM_APP alone; the messages of creating and destroying the window still reach
    // TForm, so the form itself works normally.
    LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override {
      if (Msg == WM_APP) throw Exception("handler failed");
      return TForm::WndProc(Msg, WParam, LParam);
    }
  };
  // Built directly, since NewForm can make nothing but a plain TForm.
  auto* Form = new TThrowingForm(App.get(), "TThrowingForm");
  // A C++ exception must not leave a window procedure through the system code that called it. The
  // sender gets 0 and the error ends up in Errors.
  EXPECT_EQ(SendMessageA(Form->Handle(), WM_APP, 0, 0), 0);
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(UiTest, MainFormCloseEndsTheApplication) {
  TPlainForm* Main = nullptr;
  // Fills the pointer and, as the first form made this way, becomes the main form. That is why
  // WM_CLOSE ends the application here, where it merely hid the form of the earlier close test.
  App->CreateForm(Main);
  EXPECT_EQ(App->MainForm(), Main);
  SendMessageA(Main->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(App->Terminated());
}

namespace {

// Records what it saw when it was destroyed.
struct TDestroyLog {
  int Count = 0;
  // Both flags start true and are only ever and-ed, so one bad destruction among several labels
  // sharing a log stays visible.
  bool OwnWindowAlive = true;
  bool ParentWindowAlive = true;
};

class TCountingLabel : public TLabel {
 public:
  // The log is kept by reference and must outlive the label.
  TCountingLabel(TWinControl* Parent, TDestroyLog& Log) : TLabel(Parent), FLog(Log) {}

 protected:
  // A derived destructor runs before those of its bases, so nothing that TLabel tears down is gone
  // yet. If the window is already dead here, something else destroyed it first.
  ~TCountingLabel() override {
    ++FLog.Count;
    FLog.OwnWindowAlive = FLog.OwnWindowAlive && Handle() && IsWindow(Handle());
    // GetParent gives null for a dead window, so losing the label's own window clears this flag
    // too.
    FLog.ParentWindowAlive = FLog.ParentWindowAlive && IsWindow(GetParent(Handle()));
  }

 private:
  TDestroyLog& FLog;
};

}  // namespace

TEST_F(UiTest, ControlsGoOnceAndBeforeTheirParentWindow) {
  // InGroup is shared by two labels, which is why its count must reach 2.
  TDestroyLog OnForm, InGroup, FreedEarly;
  TForm* Form = NewForm();
  new TCountingLabel(Form, OnForm);
  auto* Group = new TGroupBox(Form, {8, 8, 200, 100});
  new TCountingLabel(Group, InGroup);
  new TCountingLabel(Group, InGroup);
  auto* Early = new TCountingLabel(Group, FreedEarly);
  HWND EarlyWnd = Early->Handle();
  // Freed by hand, the label must also leave its group; otherwise freeing the form would destroy
  // it a second time and raise the count checked below.
  Early->Free();
  EXPECT_FALSE(IsWindow(EarlyWnd));
  EXPECT_EQ(FreedEarly.Count, 1);

  // Read now, because neither object may be asked for its handle once the form is freed.
  HWND FormWnd = Form->Handle(), GroupWnd = Group->Handle();
  Form->Free();
  EXPECT_EQ(OnForm.Count, 1);
  EXPECT_EQ(InGroup.Count, 2);
  EXPECT_EQ(FreedEarly.Count, 1);
  EXPECT_TRUE(OnForm.OwnWindowAlive && OnForm.ParentWindowAlive);
  EXPECT_TRUE(InGroup.OwnWindowAlive && InGroup.ParentWindowAlive);
  EXPECT_FALSE(IsWindow(FormWnd));
  EXPECT_FALSE(IsWindow(GroupWnd));
}

TEST_F(UiTest, ControlOutlivesAWindowTheSystemDestroyed) {
  TForm* Form = NewForm();
  auto* Label = new TLabel(Form);
  HWND LabelWnd = Label->Handle();
  // The window goes without its object: the object forgets it, the form's
  // later Free destroys nothing twice.
  DestroyWindow(LabelWnd);
  EXPECT_EQ(Label->Handle(), nullptr);
  // The lookup by handle has to forget the window as well, since the system may give the same
  // handle value to a new window.
  EXPECT_EQ(TWinControl::FromHandle(LabelWnd), nullptr);
  Form->Free();
  EXPECT_TRUE(Errors.empty());
}

TEST_F(UiTest, FormCanHideTheApplicationWindow) {
  TPlainForm* Main = nullptr;
  App->CreateForm(Main);
  Main->Show();
  EXPECT_TRUE(IsWindowVisible(App->Handle()));
  // Set after the first Show, which therefore leaves the application window visible. The Hide
  // below makes the second Show start from a hidden form.
  Main->OnShow = [](TComponent*) { ShowWindow(Application->Handle(), SW_HIDE); };
  Main->Hide();
  Main->Show();
  EXPECT_FALSE(IsWindowVisible(App->Handle()));
}

namespace {

// Global, because the timer and enumeration callbacks are plain functions that cannot capture a
// test's locals.
std::string BoxText;

// TRUE continues the enumeration and FALSE ends it once the box is found. #32770 is the system's
// class for dialogs, message boxes included.
BOOL CALLBACK AnswerMessageBox(HWND Wnd, LPARAM) {
  if (ClassOf(Wnd) != "#32770" || !IsWindowVisible(Wnd)) return TRUE;
  char Text[256] = "";
  GetDlgItemTextA(Wnd, 0xFFFF, Text, sizeof(Text));
  BoxText = Text;
  // Posted and not sent, so the box handles it in its own loop after this callback has returned.
  PostMessageA(Wnd, WM_COMMAND, IDOK, 0);
  return FALSE;
}

// Called from the message loop of the modal box. A tick that comes before the box is visible finds
// nothing, and the next one looks again.
void CALLBACK LookForMessageBox(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerMessageBox, 0);
}

}  // namespace

TEST_F(UiTest, ErrorBoxEndsTheTextWithAFullStop) {
  struct TCase {
    std::string Message;
    std::string Shown;
  };
  // An empty message gets no full stop. The last byte of the third text, 0xE0, is negative where
  // char is signed, so looking at the final character must cope with that.
  const TCase Cases[] = {
      {"Cannot open the key", "Cannot open the key."},
      {"Already ends.", "Already ends."},
      // Windows-1251 "Ошибка": the last byte is above 127.
      {"\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0."},
      {"", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Shown);
    // The box is modal; a timer of this thread reads it and presses OK.
    BoxText = "<no box>";
    // Without a window the system picks the timer's id, and KillTimer needs the returned value.
    // The timer must run before ShowException, which does not return until the box is closed.
    UINT_PTR Timer = SetTimer(nullptr, 0, 50, LookForMessageBox);
    App->ShowException(Exception(Case.Message));
    KillTimer(nullptr, Timer);
    EXPECT_EQ(BoxText, Case.Shown);
  }
}

namespace {
// The system's message to a per-monitor aware window whose DPI changes.
const UINT kDpiChangedMessage = 0x02E0;

// A negative lfHeight is the character height without internal leading. For a null handle
// GetObject fails and the result stays 0, so a missing font cannot pass for a scaled one.
int FontHeightOf(HFONT Handle) {
  LOGFONTA Font{};
  GetObjectA(Handle, sizeof(Font), &Font);
  return Font.lfHeight;
}
int FontHeightOf(HWND Wnd) { return FontHeightOf(reinterpret_cast<HFONT>(SendMessageA(Wnd, WM_GETFONT, 0, 0))); }
}  // namespace

TEST_F(UiTest, FormMovedToAMonitorOfAnotherDpiLaysItselfOutAgain) {
  TFormParams P;
  P.ClientWidth = 200;
  P.ClientHeight = 100;
  P.Font.Height = -11;
  TForm* Form = NewForm(P);
  // The numbers below are the design values doubled (192 / 96 = 2), so they hold only for a form
  // that starts at 96.
  ASSERT_EQ(Form->Dpi(), 96) << "the test prefix runs at 96 DPI";
  auto* Box = new TGroupBox(Form, {8, 8, 184, 60});
  auto* Inside = new TLabel(Box, {10, 20, 100, 13});
  auto* Right = new TButton(Form, {120, 70, 72, 24});
  // Anchored to the far edges, so growing the client area could move the button as well as scaling
  // it. It must end up at 120 * 2 = 240 and 70 * 2 = 140, with no anchor shift on top.
  Right->SetAnchors(akRight | akBottom);
  TFont Bold = P.Font;
  Bold.Style = fsBold;
  Inside->SetFont(Bold);
  Form->Show();
  Pump();

  // With this message the system passes a rectangle for the window at the new DPI. Here it is
  // twice the outer size, at 40,40, and the form is expected to take it.
  RECT Suggested{40, 40, 40 + Form->Width() * 2, 40 + Form->Height() * 2};
  SendMessageA(Form->Handle(), kDpiChangedMessage, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&Suggested));
  Pump();
  EXPECT_EQ(Form->Dpi(), 192);
  RECT Window{};
  GetWindowRect(Form->Handle(), &Window);
  EXPECT_EQ(Window.left, 40);
  EXPECT_EQ(Window.right - Window.left, Suggested.right - Suggested.left);
  // Each rectangle is relative to its own parent, so the label inside the group box is expected at
  // 10 * 2 = 20, without the box's own offset of 16.
  const RECT BoxRect = RectInParent(Box->Handle()), InsideRect = RectInParent(Inside->Handle()),
             RightRect = RectInParent(Right->Handle());
  EXPECT_EQ(BoxRect.left, 16);
  EXPECT_EQ(BoxRect.right - BoxRect.left, 368);
  EXPECT_EQ(InsideRect.left, 20);
  EXPECT_EQ(InsideRect.bottom - InsideRect.top, 26);
  EXPECT_EQ(RightRect.left, 240);
  EXPECT_EQ(RightRect.top, 140);
  // The form's font and a control's own font, both made anew for 192 DPI.
  EXPECT_EQ(FontHeightOf(Form->FontHandle()), -22);
  EXPECT_EQ(FontHeightOf(Right->Handle()), -22);
  EXPECT_EQ(FontHeightOf(Inside->Handle()), -22);
  EXPECT_EQ(Inside->Font().Style & fsBold, static_cast<unsigned>(fsBold));
  // What is set later keeps to real pixels; a new control follows the new DPI.
  auto* Late = new TLabel(Form, {4, 4, 50, 10});
  // Left 4 * 2 = 8 plus width 50 * 2 = 100 gives 108.
  EXPECT_EQ(RectInParent(Late->Handle()).right, 108);
}
