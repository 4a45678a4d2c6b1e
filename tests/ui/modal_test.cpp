// Modal forms: results, Enter and Esc, closing, the disabled rest of the
// program, Tab order and access keys.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"

namespace {

// A logon-like dialog: two edit boxes with labels, OK (default) and Cancel.
class ModalTest : public UiTest {
 public:
  // The base SetUp comes first because it makes the application that NewForm uses as owner. The
  // order in which the controls are created matters as well: it is the Tab order the tests expect,
  // from edUser to edPassword, bnOk and bnCancel.
  void SetUp() override {
    UiTest::SetUp();
    TFormParams P;
    P.BorderStyle = TBorderStyle::bsDialog;
    P.BorderIcons = biSystemMenu;
    P.ClientWidth = 366;
    P.ClientHeight = 209;
    Dialog = NewForm(P, "TModalTestForm");
    Group = new TGroupBox(Dialog, {8, 56, 350, 112});
    laUser = new TLabel(Group, {8, 40, 100, 21});
    laUser->SetCaption("&User Name:");
    edUser = new TEdit(Group, {112, 40, 230, 21});
    // The label cannot take the focus, so its access key, Alt+U here, is passed on to this box.
    laUser->SetFocusControl(edUser);
    laPassword = new TLabel(Group, {8, 64, 100, 21});
    laPassword->SetCaption("&Password:");
    edPassword = new TEdit(Group, {112, 64, 230, 21});
    laPassword->SetFocusControl(edPassword);
    bnOk = new TButton(Dialog, {203, 176, 75, 25});
    bnOk->SetCaption("OK");
    bnOk->SetDefault(true);
    // Default makes Enter press the button; the modal result is what makes the press close the
    // dialog.
    bnOk->SetModalResult(mrOk);
    bnCancel = new TButton(Dialog, {283, 176, 75, 25});
    bnCancel->SetCaption("Cancel");
    bnCancel->SetCancel(true);
    bnCancel->SetModalResult(mrCancel);
  }

  // Runs Step once the dialog is up (from a timer inside the modal loop)
  // and returns what ShowModal returned.
  TModalResult ShowModalAnd(std::function<void()> Step) {
    auto* Timer = new TTimer(App.get());
    Timer->SetInterval(30);
    // Step is captured by reference, which is sound because ShowModal returns before this method
    // does. The pointer is captured by value.
    Timer->SetOnTimer([&, Timer](TComponent*) {
      // Switched off before the step runs: many steps handle messages themselves, and a second
      // tick would start the step again inside the first.
      Timer->SetEnabled(false);
      StepRan = true;
      Step();
    });
    // Blocks until the dialog ends, so a step has to close it in some way or the test never comes
    // back.
    TModalResult Result = Dialog->ShowModal();
    Timer->Free();
    return Result;
  }

  // Posted, not sent, so that the keys pass through the message loop, where Enter, Esc and Tab get
  // their dialog meaning. A sent message would go straight to the control's window procedure.
  void Key(HWND Wnd, WPARAM Key) {
    PostMessageA(Wnd, WM_KEYDOWN, Key, 1);
    // In the key data of a release the two top bits are set, for "was down" and "goes up", and the
    // repeat count is 1.
    PostMessageA(Wnd, WM_KEYUP, Key, 0xC0000001);
  }

  // These pointers own nothing: the application owns the dialog, and the controls go with their
  // parents. A test that frees a control must not use its pointer afterwards.
  TForm* Dialog = nullptr;
  TGroupBox* Group = nullptr;
  TLabel *laUser = nullptr, *laPassword = nullptr;
  TEdit *edUser = nullptr, *edPassword = nullptr;
  TButton *bnOk = nullptr, *bnCancel = nullptr;
  bool StepRan = false;
};

}  // namespace

TEST_F(ModalTest, ResultComesFromTheWayTheDialogIsClosed) {
  struct TCase {
    const char* Name;
    std::function<void(ModalTest&)> Step;
    TModalResult Result;
  };
  // One dialog serves all cases, so each has to leave it ready to be shown again. The case that
  // ends the application stands last, because nothing after it could count on a normal modal loop.
  const TCase Cases[] = {
      {"OK clicked", [](ModalTest& T) { PostMessageA(T.bnOk->Handle(), BM_CLICK, 0, 0); }, mrOk},
      {"Cancel clicked", [](ModalTest& T) { PostMessageA(T.bnCancel->Handle(), BM_CLICK, 0, 0); }, mrCancel},
      {"Enter in an edit box",
       [](ModalTest& T) {
         T.edPassword->SetFocus();
         T.Key(T.edPassword->Handle(), VK_RETURN);
       },
       mrOk},
      {"Esc in an edit box",
       [](ModalTest& T) {
         T.edUser->SetFocus();
         T.Key(T.edUser->Handle(), VK_ESCAPE);
       },
       mrCancel},
      {"Enter on the focused Cancel button",
       [](ModalTest& T) {
         // Although OK is the default button, Enter goes to the button that has the focus.
         T.bnCancel->SetFocus();
         T.Key(T.bnCancel->Handle(), VK_RETURN);
       },
       mrCancel},
      {"closed by its frame", [](ModalTest& T) { PostMessageA(T.Dialog->Handle(), WM_CLOSE, 0, 0); }, mrCancel},
      {"result set by code", [](ModalTest& T) { T.Dialog->SetModalResult(mrRetry); }, mrRetry},
      {"application ends", [](ModalTest&) { Application->Terminate(); }, mrCancel},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Reset for each case, so that an earlier case cannot vouch for a step that did not run.
    StepRan = false;
    TModalResult Result = ShowModalAnd([&] { Case.Step(*this); });
    EXPECT_TRUE(StepRan);
    EXPECT_EQ(Result, Case.Result);
    EXPECT_FALSE(IsWindowVisible(Dialog->Handle()));
    // Closing hides the dialog without destroying it, which the next round of the loop relies on.
    EXPECT_TRUE(IsWindow(Dialog->Handle()));
    EXPECT_FALSE(Dialog->Modal());
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(ModalTest, TheRestOfTheProgramIsDisabledWhileTheDialogIsUp) {
  TForm* Other = NewForm(TFormParams(), "TOtherForm");
  Other->Show();
  // The starting values are the opposite of what is expected, so they cannot pass if the step
  // never sets them.
  bool OtherEnabled = true, AppEnabled = true, DialogEnabled = false;
  TModalResult Result = ShowModalAnd([&] {
    // Has to be read inside the step, since the other windows are enabled again by the time
    // ShowModal returns.
    OtherEnabled = IsWindowEnabled(Other->Handle());
    AppEnabled = IsWindowEnabled(App->Handle());
    DialogEnabled = IsWindowEnabled(Dialog->Handle());
    bnOk->Click();
  });
  EXPECT_TRUE(StepRan);
  EXPECT_EQ(Result, mrOk);
  EXPECT_FALSE(OtherEnabled);
  EXPECT_FALSE(AppEnabled);
  EXPECT_TRUE(DialogEnabled);
  EXPECT_TRUE(IsWindowEnabled(Other->Handle()));
  EXPECT_TRUE(IsWindowEnabled(App->Handle()));
}

TEST_F(ModalTest, CloseQueryCanKeepTheDialogOpen) {
  int Asked = 0;
  Dialog->OnCloseQuery = [&](TComponent*, bool& CanClose) {
    ++Asked;
    // CanClose is left alone in the third round, so what it holds on entry must mean yes.
    if (Asked == 1) CanClose = false;
    if (Asked == 2) throw Exception("cannot decide");
  };
  TModalResult Result = ShowModalAnd([&] {
    // Refused, then failed (kept open and reported), then agreed.
    PostMessageA(Dialog->Handle(), WM_CLOSE, 0, 0);
    // This click meets the throwing handler. The result it set must not close the dialog, and the
    // next click has to ask again; with the first WM_CLOSE that makes three questions.
    PostMessageA(bnOk->Handle(), BM_CLICK, 0, 0);
    PostMessageA(bnOk->Handle(), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(Result, mrOk);
  EXPECT_EQ(Asked, 3);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "cannot decide");
}

TEST_F(ModalTest, FocusStartsInTheActiveControlOrTheFirstTabStop) {
  HWND Focus = nullptr;
  ShowModalAnd([&] {
    Focus = GetFocus();
    bnCancel->Click();
  });
  // The group box is no tab stop and labels are none either, so the first candidate is the user
  // name box inside the group.
  EXPECT_EQ(Focus, edUser->Handle());

  // A control named by the program goes before the first tab stop.
  Dialog->SetActiveControl(edPassword);
  ShowModalAnd([&] {
    Focus = GetFocus();
    bnCancel->Click();
  });
  EXPECT_EQ(Focus, edPassword->Handle());
}

TEST_F(ModalTest, TabFollowsCreationOrderAndAccessKeysFocusTheirControl) {
  std::vector<HWND> Seen;
  ShowModalAnd([&] {
    edUser->SetFocus();
    // Each step runs once the previous key went through the message loop.
    for (int I = 0; I < 4; ++I) {
      // Starting from edUser, four tabs give edPassword, bnOk, bnCancel and edUser again, so the
      // last one also shows the wrap at the end.
      Key(GetFocus(), VK_TAB);
      App->ProcessMessages();
      Seen.push_back(GetFocus());
    }
    // Bit 29 says that Alt is held down. The small p has to match the capital in "&Password:", so
    // case must not count.
    PostMessageA(GetFocus(), WM_SYSCHAR, 'p', 1 << 29);
    App->ProcessMessages();
    Seen.push_back(GetFocus());
    PostMessageA(GetFocus(), WM_SYSCHAR, 'U', 1 << 29);
    App->ProcessMessages();
    Seen.push_back(GetFocus());
    bnCancel->Click();
  });
  std::vector<HWND> Expected = {edPassword->Handle(), bnOk->Handle(),       bnCancel->Handle(),
                                edUser->Handle(),     edPassword->Handle(), edUser->Handle()};
  EXPECT_EQ(Seen, Expected);
}

TEST_F(ModalTest, DisablingTheFocusedControlMovesTheFocusOn) {
  struct TCase {
    const char* Name;
    TWinControl* Focus;
    // The order matters: with bnOk disabled first, the focus leaving edPassword must skip it and
    // land on bnCancel.
    std::vector<TWinControl*> Disabled;  // in this order
    HWND Expected;
  };
  // Disabling the group takes the focus from a box inside it, although that box itself stays
  // enabled; its neighbour edUser is out of reach too, so bnOk is next.
  const TCase Cases[] = {
      {"to the next control", edUser, {edUser}, edPassword->Handle()},
      {"round the end", bnCancel, {bnCancel}, edUser->Handle()},
      {"past disabled ones", edPassword, {bnOk, edPassword}, bnCancel->Handle()},
      {"out of a disabled group", edPassword, {Group}, bnOk->Handle()},
      {"not when another control is disabled", edUser, {bnOk}, edUser->Handle()},
      // Nothing left to take it: the form itself keeps the keyboard.
      {"to the form", bnCancel, {edUser, edPassword, bnOk, bnCancel}, Dialog->Handle()},
  };
  // The form must be visible, as its controls could not take the focus otherwise.
  Dialog->Show();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Undoes the previous case. The group is in the list because its boxes cannot be used while it
    // is disabled.
    for (TWinControl* Control : std::initializer_list<TWinControl*>{Group, edUser, edPassword, bnOk, bnCancel})
      Control->SetEnabled(true);
    C.Focus->SetFocus();
    ASSERT_TRUE(C.Focus->Focused());
    for (TWinControl* Control : C.Disabled) Control->SetEnabled(false);
    EXPECT_EQ(GetFocus(), C.Expected);
  }
}

TEST_F(ModalTest, DefaultButtonIsAnsweredAndFramed) {
  // The answer has two parts, the button's control id in the low word and DC_HASDEFID in the high
  // word; it is zero when there is no default button.
  LRESULT DefId = SendMessageA(Dialog->Handle(), DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(DefId), DC_HASDEFID);
  EXPECT_EQ(LOWORD(DefId), GetDlgCtrlID(bnOk->Handle()));
  EXPECT_TRUE(StyleOf(bnOk->Handle()) & BS_DEFPUSHBUTTON);
  EXPECT_FALSE(StyleOf(bnCancel->Handle()) & BS_DEFPUSHBUTTON);
  EXPECT_TRUE(bnOk->Default());
  EXPECT_TRUE(bnCancel->Cancel());

  // A form has one default button, so giving the role to Cancel must take it, and the thick frame,
  // away from OK.
  bnCancel->SetDefault(true);
  EXPECT_FALSE(bnOk->Default());
  EXPECT_FALSE(StyleOf(bnOk->Handle()) & BS_DEFPUSHBUTTON);
  EXPECT_TRUE(StyleOf(bnCancel->Handle()) & BS_DEFPUSHBUTTON);

  // A freed default button leaves no dangling default behind.
  bnCancel->Free();
  // bnCancel held both roles when it was freed, so the form has to forget it twice.
  EXPECT_EQ(Dialog->DefaultButton(), nullptr);
  EXPECT_EQ(Dialog->CancelButton(), nullptr);
  EXPECT_EQ(SendMessageA(Dialog->Handle(), DM_GETDEFID, 0, 0), 0);
}

TEST_F(ModalTest, FocusedButtonActsAsTheDefaultWhileItHasTheFocus) {
  Dialog->Show();
  struct TCase {
    TWinControl* Focus;
    TButton* Acting;
  };
  // The order makes the role travel: to Cancel, back to OK when an edit box has the focus, and
  // then staying there.
  const TCase Cases[] = {{bnCancel, bnCancel}, {edUser, bnOk}, {bnOk, bnOk}, {edPassword, bnOk}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(TextOf(Case.Focus->Handle()));
    Case.Focus->SetFocus();
    ASSERT_TRUE(Case.Focus->Focused());
    LRESULT DefId = SendMessageA(Dialog->Handle(), DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(DefId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(DefId), GetDlgCtrlID(Case.Acting->Handle()));
    EXPECT_EQ((StyleOf(bnOk->Handle()) & BS_DEFPUSHBUTTON) != 0, Case.Acting == bnOk);
    EXPECT_EQ((StyleOf(bnCancel->Handle()) & BS_DEFPUSHBUTTON) != 0, Case.Acting == bnCancel);
  }
  // The focus lends the role for a while; the button marked as default has not changed.
  EXPECT_TRUE(bnOk->Default());
}

TEST_F(ModalTest, ShowingAVisibleFormModallyIsRefused) {
  Dialog->Show();
  EXPECT_THROW(Dialog->ShowModal(), Exception);
}

TEST_F(ModalTest, AccessKeysOfButtonsAndGroupBoxes) {
  bnOk->SetCaption("&OK");
  Group->SetCaption(" &Logon ");
  HWND FocusAfterGroupKey = nullptr;
  TModalResult Result = ShowModalAnd([&] {
    // Starts outside the group, so that a focus found inside it can only come from the key.
    bnCancel->SetFocus();
    // The group box's key goes to the first control in it that takes the focus.
    PostMessageA(GetFocus(), WM_SYSCHAR, 'l', 1 << 29);
    // Handles the first key now, so that the focus can be read before the second one is posted.
    App->ProcessMessages();
    FocusAfterGroupKey = GetFocus();
    // A button's access key clicks it, so this closes the dialog with mrOk and the step needs no
    // click of its own.
    PostMessageA(GetFocus(), WM_SYSCHAR, 'o', 1 << 29);
  });
  EXPECT_EQ(FocusAfterGroupKey, edUser->Handle());
  EXPECT_EQ(Result, mrOk);
}

TEST_F(ModalTest, FreedControlsLeaveNothingBehindInTheForm) {
  Dialog->SetActiveControl(edPassword);
  // Both the form and the label point at this box, and both must drop it before anything follows
  // the pointer.
  edPassword->Free();
  EXPECT_EQ(Dialog->ActiveControl(), nullptr);
  EXPECT_EQ(laPassword->FocusControl(), nullptr);
  bnCancel->Free();
  EXPECT_EQ(Dialog->CancelButton(), nullptr);
  // The access key of the label whose box went focuses the next tab stop.
  HWND Focus = nullptr, AfterKey = nullptr;
  TModalResult Result = ShowModalAnd([&] {
    Focus = GetFocus();
    PostMessageA(GetFocus(), WM_SYSCHAR, 'p', 1 << 29);
    App->ProcessMessages();
    AfterKey = GetFocus();
    // Esc without a cancel button leaves the dialog open.
    Key(GetFocus(), VK_ESCAPE);
    App->ProcessMessages();
    // The dialog has to be still open here: had Esc closed it, the result would not be mrOk.
    bnOk->Click();
  });
  EXPECT_EQ(Focus, edUser->Handle());
  // The label stood before the freed password box, so the next tab stop after it is bnOk.
  EXPECT_EQ(AfterKey, bnOk->Handle());
  EXPECT_EQ(Result, mrOk);
}

TEST_F(ModalTest, ShowHandlerRunsBeforeTheWindowAppearsAndItsFailureLeavesShowModal) {
  TForm* Other = NewForm(TFormParams(), "TOtherForm");
  Other->Show();
  bool VisibleInHandler = true;
  Dialog->OnShow = [&](TComponent*) {
    VisibleInHandler = IsWindowVisible(Dialog->Handle());
    throw Exception("cannot read the file");
  };
  // Here the exception reaches the caller of ShowModal. Everything done up to then must be undone,
  // above all the disabling of the other windows, or the program would stay locked.
  EXPECT_THROW(Dialog->ShowModal(), Exception);
  EXPECT_FALSE(VisibleInHandler);
  EXPECT_FALSE(IsWindowVisible(Dialog->Handle()));
  EXPECT_FALSE(Dialog->Modal());
  EXPECT_TRUE(IsWindowEnabled(Other->Handle()));
  EXPECT_TRUE(IsWindowEnabled(App->Handle()));

  Dialog->OnShow = nullptr;
  // A failed attempt must not leave the dialog marked as modal or visible, since it could not be
  // shown again then.
  EXPECT_EQ(ShowModalAnd([&] { bnOk->Click(); }), mrOk);
}
