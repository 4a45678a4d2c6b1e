// The logon dialog: layout, texts and what it hands back.
#include <cstdlib>
#include <memory>

#include "LogonDriver.h"
#include "MailFixture.h"
#include "mail/fLogin.h"

// Passwords are compared without printing them: a failing test must not put
// one into its output.

using namespace mailtest;
using namespace logontest;

namespace {

// Sets up one POP3 account with the display name "Work" and makes it the current one. Some tests
// run the dialog directly through NewLogin and Execute, others go through the data module, which
// builds its own.
class LogonTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    AddMailAccount("00000001", "pop.example.test", "anna");
    SetAccountString("00000001", "Account Name", "Work");
    // RequestLogon works on the account named here and stores a remembered password under this id.
    dmResource->FAccountId = "00000001";
  }

  // The stored value of an account, raw; empty when there is none.
  static bool StoredData(const std::string& Id, std::string& Data) {
    DWORD Type = 0;
    // A value of any type but REG_BINARY counts as not stored, so a password written as plain
    // registry text would fail the tests.
    return testsupport::GetRawValue(HKEY_CURRENT_USER, PasswordsKeyPath(), Id, Type, Data) && Type == REG_BINARY;
  }

  // A dialog of the test's own, freed at the end of the test.
  TfmLogin* NewLogin() {
    auto* Login = new TfmLogin(Application);
    // Called by hand because a C++ new expression runs only the constructors.
    Login->AfterConstruction();
    FLogins.emplace_back(Login);
    return Login;
  }
  void TearDown() override {
    // The dialogs go before the base class tears down, as they were created with Application as
    // their owner.
    for (TfmLogin* Login : FLogins) Login->Free();
    FLogins.clear();
    MailTest::TearDown();
  }

 private:
  // Plain pointers: the vector deletes nothing, so TearDown has to free each dialog.
  std::vector<TfmLogin*> FLogins;
};

// The rectangle of a control in its parent's client area.
RECT ClientRectInParent(HWND Wnd) {
  RECT R;
  GetWindowRect(Wnd, &R);
  // The count of 2 makes the call treat the rectangle as two corner points. Controls inside the
  // group box are therefore measured from the group box, not from the form.
  MapWindowPoints(HWND_DESKTOP, GetParent(Wnd), reinterpret_cast<POINT*>(&R), 2);
  return R;
}

// Gives left, top, width and height, not the right and bottom edges: {8, 56, 358, 168} becomes "8,
// 56, 350, 112". Comparing texts makes a mismatch readable in the test output.
std::string RectText(const RECT& R) {
  return std::to_string(R.left) + ", " + std::to_string(R.top) + ", " + std::to_string(R.right - R.left) + ", " +
         std::to_string(R.bottom - R.top);
}

// The keys are posted, not sent, so they pass through the dialog's message loop, where Enter and
// Esc are turned into button presses. A sent message would go straight to the control. The high
// bits of the second message mark a key that was down and is being released.
void PressKey(HWND Wnd, WPARAM Key) {
  PostMessageA(Wnd, WM_KEYDOWN, Key, 1);
  PostMessageA(Wnd, WM_KEYUP, Key, 0xC0000001);
}

}  // namespace

TEST_F(LogonTest, DialogLayoutAsDesigned) {
  TfmLogin* Login = NewLogin();
  struct TCase {
    const char* Name;
    HWND Wnd;
    HWND Parent;
    const char* Class;
    RECT Bounds;  // left, top, right, bottom
    const char* Text;
  };
  // Taken before Execute runs. The driver later compares the window on screen with this handle, so
  // the test also fails if Execute shows a different window from the one measured here.
  HWND Form = Login->Handle();
  HWND Group = Login->gbLogin->Handle();
  // A null text is not compared: the logo has none to check, and the password must not reach the
  // output. The server name contains an ampersand on purpose, and the label must hold it
  // unchanged, not doubled.
  const TCase Cases[] = {
      {"imLogo", Login->imLogo->Handle(), Form, "Static", {8, 8, 56, 56}, nullptr},
      {"laTitle",
       Login->laTitle->Handle(),
       Form,
       "Static",
       {64, 8, 288, 56},
       "Please enter your user name and password for the following server."},
      {"gbLogin", Group, Form, "Button", {8, 56, 358, 168}, " Logon "},
      {"laServerTitle", Login->laServerTitle->Handle(), Group, "Static", {8, 16, 108, 37}, "Server:"},
      {"laServerName", Login->laServerName->Handle(), Group, "Static", {112, 16, 342, 37}, "pop&host.example.test"},
      {"laUserName", Login->laUserName->Handle(), Group, "Static", {8, 40, 108, 61}, "User Name:"},
      {"edUserName", Login->edUserName->Handle(), Group, "Edit", {112, 40, 342, 61}, "anna"},
      {"laUserPassword", Login->laUserPassword->Handle(), Group, "Static", {8, 64, 108, 85}, "Password:"},
      {"edUserPassword", Login->edUserPassword->Handle(), Group, "Edit", {112, 64, 342, 85}, nullptr},
      {"cbSavePassword", Login->cbSavePassword->Handle(), Group, "Button", {112, 88, 342, 105}, "Remember Password"},
      {"bnLogin", Login->bnLogin->Handle(), Form, "Button", {203, 176, 278, 201}, "OK"},
      {"bnCancel", Login->bnCancel->Handle(), Form, "Button", {283, 176, 358, 201}, "Cancel"},
  };
  // The application window carries the task-bar button until the dialog shows.
  ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
  // There may be no main form; the checks that it is disabled and enabled again are then skipped.
  HWND MainForm = Application->MainForm() ? Application->MainForm()->Handle() : nullptr;

  // Shows that the script ran. The expectations inside it would otherwise be skipped without a
  // failure if the dialog never appeared.
  bool Checked = false;
  TLogonDriver Driver([&](const TLogonWindows& W) {
    Checked = true;
    EXPECT_EQ(W.Dialog, Form);
    EXPECT_EQ(WindowText(Form), "Logon - Work");
    RECT Client;
    GetClientRect(Form, &Client);
    // A client rectangle starts at 0, 0, so right and bottom are the width and height without the
    // frame.
    EXPECT_EQ(Client.right, 366);
    EXPECT_EQ(Client.bottom, 209);
    LONG Style = GetWindowLongA(Form, GWL_STYLE);
    EXPECT_TRUE(Style & WS_CAPTION);
    EXPECT_TRUE(Style & WS_SYSMENU);
    EXPECT_FALSE(Style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(GetWindowLongA(Form, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    RECT Window;
    GetWindowRect(Form, &Window);
    // One pixel of tolerance absorbs the rounding when an odd size is halved.
    EXPECT_NEAR((Window.left + Window.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((Window.top + Window.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    for (const auto& C : Cases) {
      SCOPED_TRACE(C.Name);
      ASSERT_TRUE(IsWindow(C.Wnd));
      EXPECT_EQ(GetParent(C.Wnd), C.Parent);
      EXPECT_TRUE(IsWindowVisible(C.Wnd));
      EXPECT_TRUE(AnsiSameText(ClassOf(C.Wnd), C.Class)) << ClassOf(C.Wnd);
      EXPECT_EQ(RectText(ClientRectInParent(C.Wnd)), RectText(C.Bounds));
      if (C.Text) {
        EXPECT_EQ(WindowText(C.Wnd), C.Text);
      }
    }
    EXPECT_TRUE(Login->laTitle->WordWrap());
    EXPECT_NE(Login->imLogo->Icon(), nullptr);

    // Tab order, and where the focus starts with a user name given.
    std::vector<HWND> Expected = {Login->edUserName->Handle(), Login->edUserPassword->Handle(),
                                  Login->cbSavePassword->Handle(), Login->bnLogin->Handle(), Login->bnCancel->Handle()};
    EXPECT_EQ(W.TabOrder, Expected);
    // With "anna" already filled in, the password is the next thing to type. The test after this
    // one covers the empty user name.
    EXPECT_EQ(GetFocus(), Login->edUserPassword->Handle());

    // The password box shows stars; the user name box shows its text.
    HWND Password = Login->edUserPassword->Handle();
    EXPECT_TRUE(GetWindowLongA(Password, GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(SendMessageA(Password, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_FALSE(GetWindowLongA(Login->edUserName->Handle(), GWL_STYLE) & ES_PASSWORD);
    EXPECT_TRUE(IsChecked(Login->cbSavePassword->Handle()));

    // OK is the default button, Cancel the one Esc presses.
    LRESULT DefId = SendMessageA(Form, DM_GETDEFID, 0, 0);
    // The reply packs two values: the high word says whether there is a default button, the low
    // word is its control id.
    EXPECT_EQ(HIWORD(DefId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(DefId), GetDlgCtrlID(Login->bnLogin->Handle()));
    // The low four bits of a button's style hold its kind; the mask drops the other style bits
    // before comparing.
    EXPECT_EQ(GetWindowLongA(Login->bnLogin->Handle(), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
    EXPECT_TRUE(Login->bnCancel->Cancel());

    // Modal, with the task-bar button's window out of sight.
    EXPECT_FALSE(IsWindowVisible(Application->Handle()));
    if (MainForm) {
      EXPECT_FALSE(IsWindowEnabled(MainForm));
    }
    // Ends the modal loop; until then Execute below does not return.
    Click(W.Cancel());
  });
  std::string User = "anna", Password = "old secret";
  bool Save = true;
  EXPECT_EQ(Login->Execute("pop&host.example.test", "Work", User, Password, Save), mrCancel);
  EXPECT_TRUE(Checked);
  EXPECT_FALSE(Driver.LeftOpen());
  if (MainForm) {
    // The main form was disabled while the dialog was up and must accept input again once Execute
    // is back.
    EXPECT_TRUE(IsWindowEnabled(MainForm));
  }
}

TEST_F(LogonTest, FocusStartsInTheUserNameWhenThereIsNone) {
  TfmLogin* Login = NewLogin();
  HWND Focused = nullptr;
  TLogonDriver Driver([&](const TLogonWindows& W) {
    Focused = GetFocus();
    Click(W.Cancel());
  });
  std::string User, Password;
  bool Save = false;
  Login->Execute("pop.example.test", "", User, Password, Save);
  EXPECT_EQ(Focused, Login->edUserName->Handle());
  // An empty display name leaves the caption's fixed part standing, including its trailing space.
  EXPECT_EQ(Login->Caption(), "Logon - ");
}

TEST_F(LogonTest, ExecuteWritesBackOnlyOnOk) {
  struct TCase {
    const char* Title;
    // How the user leaves the dialog. It runs after all three inputs have been changed, so each
    // way out has edits either to hand back or to drop.
    std::function<void(const TLogonWindows&)> Close;
    TModalResult Result;
  };
  const TCase Cases[] = {
      {"OK clicked", [](const TLogonWindows& W) { Click(W.Ok()); }, mrOk},
      {"Enter", [](const TLogonWindows&) { PressKey(GetFocus(), VK_RETURN); }, mrOk},
      {"Cancel clicked", [](const TLogonWindows& W) { Click(W.Cancel()); }, mrCancel},
      {"Esc", [](const TLogonWindows&) { PressKey(GetFocus(), VK_ESCAPE); }, mrCancel},
      {"closed", [](const TLogonWindows& W) { PostMessageA(W.Dialog, WM_CLOSE, 0, 0); }, mrCancel},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    // Each case gets a new dialog, so nothing typed in the one before is left in the boxes.
    // TearDown frees them all.
    TfmLogin* Login = NewLogin();
    TLogonDriver Driver([&](const TLogonWindows& W) {
      SetText(W.UserName(), "bob");
      SetText(W.Password(), "new secret");
      // Save went in as true, so the box starts ticked and one click clears it.
      Click(W.SavePassword());
      EXPECT_FALSE(IsChecked(W.SavePassword()));
      C.Close(W);
    });
    std::string User = "anna", Password = "old secret";
    bool Save = true;
    EXPECT_EQ(Login->Execute("pop.example.test", "Work", User, Password, Save), C.Result);
    EXPECT_EQ(Driver.Shown(), 1);
    EXPECT_FALSE(Driver.LeftOpen());
    bool Ok = C.Result == mrOk;
    EXPECT_EQ(User, Ok ? "bob" : "anna");
    EXPECT_TRUE(Password == (Ok ? "new secret" : "old secret"));
    // The box was cleared, so OK hands back false, while every other way out leaves the caller's
    // true in place.
    EXPECT_EQ(Save, !Ok);
  }
}

TEST_F(LogonTest, PasswordInAnyScriptIsShownAndGivenInUtf8) {
  // "pässwörd€ж" and "日本": letters inside and outside the ANSI code page.
  const std::string Shown = "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC\xD0\xB6";
  const std::wstring Typed = L"\u65E5\u672C";
  TfmLogin* Login = NewLogin();
  std::wstring InBox;
  TLogonDriver Driver([&](const TLogonWindows& W) {
    InBox = WindowTextW(W.Password());
    SetTextW(W.Password(), Typed);
    Click(W.Ok());
  });
  std::string User = "anna", Password = Shown;
  bool Save = true;
  EXPECT_EQ(Login->Execute("pop.example.test", "Work", User, Password, Save), mrOk);
  EXPECT_TRUE(InBox == L"p\u00E4ssw\u00F6rd\u20AC\u0436");
  EXPECT_TRUE(Password == "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST_F(LogonTest, TextsComeFromTheLanguageFile) {
  // The setting is decimal and the section name hexadecimal: 1049 is 0x0419, hence [0419]. In the
  // file, %s in entry 400 takes the account name, giving "Vhod - Work!", and the quotes around
  // entry 420 keep its outer spaces.
  SetSetting("LanguageID", "1049");
  testsupport::WriteFileBytes(LanguageFile,
                              "[0419]\r\n400=Vhod - %s!\r\n401=Da\r\n402=Net\r\n410=Vvedite\r\n420=\" Vhod \"\r\n"
                              "421=Server\r\n422=&Imya:\r\n423=&Parol:\r\n424=Zapomnit\r\n");
  TfmLogin* Login = NewLogin();
  struct TCase {
    TWinControl* Control;
    const char* Text;
  };
  // The ampersands stay in the window text, where they mark the access keys; the key press further
  // down relies on the one in "&Imya:".
  const TCase Cases[] = {
      {Login->laTitle, "Vvedite"},   {Login->gbLogin, " Vhod "},         {Login->laServerTitle, "Server"},
      {Login->laUserName, "&Imya:"}, {Login->laUserPassword, "&Parol:"}, {Login->cbSavePassword, "Zapomnit"},
      {Login->bnLogin, "Da"},        {Login->bnCancel, "Net"},
  };
  HWND FocusAfterAccessKey = nullptr;
  TLogonDriver Driver([&](const TLogonWindows& W) {
    EXPECT_EQ(WindowText(W.Dialog), "Vhod - Work!");
    for (const auto& C : Cases) EXPECT_EQ(WindowText(C.Control->Handle()), C.Text);
    // Alt+I, the access key of the user name's label, moves there from the password.
    PostMessageA(GetFocus(), WM_SYSCHAR, 'i', 1 << 29);
    // The posted key is handled only when somebody pumps messages, and the dialog's own loop is
    // waiting for this script to return. The script therefore pumps them itself for 500 ms before
    // it looks at the focus.
    MSG Msg;
    DWORD Until = GetTickCount() + 500;
    while (GetTickCount() < Until) {
      if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        Sleep(10);
        continue;
      }
      // IsDialogMessageA gets each message first because it is what resolves access keys. A
      // message it has handled must not be dispatched a second time.
      if (!IsDialogMessageA(W.Dialog, &Msg)) {
        TranslateMessage(&Msg);
        DispatchMessageA(&Msg);
      }
    }
    FocusAfterAccessKey = GetFocus();
    Click(W.Cancel());
  });
  std::string User = "anna", Password;
  bool Save = true;
  Login->Execute("pop.example.test", "Work", User, Password, Save);
  EXPECT_EQ(Driver.Shown(), 1);
  EXPECT_EQ(FocusAfterAccessKey, Login->edUserName->Handle());
}

TEST_F(LogonTest, RequestLogonShowsTheAccountAndStoresTheNewPassword) {
  ASSERT_EQ(dmResource->LoadAccount("00000001"), cmAll);
  std::string ServerShown, UserShown;
  bool PasswordEmpty = false, SaveTicked = false, FocusInPassword = false;
  TLogonDriver Driver([&](const TLogonWindows& W) {
    EXPECT_EQ(WindowText(W.Dialog), "Logon - Work");
    // The server's name is the label beside "Server:".
    HWND Group = GetParent(W.UserName());
    for (HWND Child = GetWindow(Group, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
      if (WindowText(Child) == "pop.example.test") ServerShown = WindowText(Child);
    UserShown = WindowText(W.UserName());
    PasswordEmpty = WindowText(W.Password()).empty();
    SaveTicked = IsChecked(W.SavePassword());
    FocusInPassword = GetFocus() == W.Password();
    SetText(W.Password(), "typed secret");
    Click(W.Ok());
  });
  bool Handled = false;
  dmResource->Pop3Authenticate(Handled);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Driver.Shown(), 1);
  EXPECT_EQ(ServerShown, "pop.example.test");
  EXPECT_EQ(UserShown, "anna");
  EXPECT_TRUE(PasswordEmpty);
  EXPECT_TRUE(SaveTicked);
  EXPECT_TRUE(FocusInPassword);

  EXPECT_EQ(Pop3().UserID, "anna");
  EXPECT_TRUE(Pop3().Password == "typed secret");
  std::string Data;
  EXPECT_FALSE(StoredData("00000001", Data)) << "stored before the server took it";
  dmResource->Pop3AuthenticationSucceeded();
  ASSERT_TRUE(StoredData("00000001", Data));
  EXPECT_EQ(Data.find("typed secret"), std::string::npos);
  EXPECT_TRUE(ReadStoredPasswordRecord("00000001").Password == "typed secret");
  // The next check loads it.
  Pop3().Password.clear();
  dmResource->LoadAccount("00000001");
  EXPECT_TRUE(Pop3().Password == "typed secret");
}

TEST_F(LogonTest, RequestLogonOutcomes) {
  struct TCase {
    const char* Title;
    bool StoredBefore;           // "stored secret" is remembered beforehand
    const char* Typed;           // nullptr: the text is left as shown
    bool ClearSave;              // the user clears the remember box
    bool Ok;                     // OK, or else Cancel
    const char* StoredAfter;     // nullptr: nothing stored
    const char* ClientPassword;  // the POP3 client's password afterwards
  };
  const TCase Cases[] = {
      {"OK, remembered", false, "new secret", false, true, "new secret", "new secret"},
      {"OK, not remembered", false, "new secret", true, true, nullptr, "new secret"},
      {"OK, not remembered, earlier one stays", true, "new secret", true, true, "stored secret", "new secret"},
      {"OK replaces the stored one", true, "new secret", false, true, "new secret", "new secret"},
      {"OK with an empty password", false, "", false, true, "", ""},
      {"Cancel", false, "new secret", false, false, nullptr, ""},
      {"Cancel keeps the stored one", true, "new secret", false, false, "stored secret", "stored secret"},
      {"refused stored password shown again", true, nullptr, false, true, "stored secret", "stored secret"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    if (C.StoredBefore) WriteStoredPassword("00000001", dmResource->ProtectPassword("stored secret"));
    std::string DataBefore;
    StoredData("00000001", DataBefore);
    dmResource->LoadAccount("00000001");

    bool PasswordShownAsStored = false;
    TLogonDriver Driver([&](const TLogonWindows& W) {
      PasswordShownAsStored = WindowText(W.Password()) == (C.StoredBefore ? "stored secret" : "");
      if (C.Typed) SetText(W.Password(), C.Typed);
      if (C.ClearSave) Click(W.SavePassword());
      Click(C.Ok ? W.Ok() : W.Cancel());
    });
    EXPECT_EQ(dmResource->RequestLogon(), C.Ok);
    EXPECT_EQ(Driver.Shown(), 1);
    EXPECT_TRUE(PasswordShownAsStored);
    EXPECT_TRUE(Pop3().Password == C.ClientPassword);
    EXPECT_EQ(Pop3().UserID, "anna");
    // Nothing is written before the server has taken the password.
    std::string Data;
    EXPECT_EQ(StoredData("00000001", Data), C.StoredBefore);
    EXPECT_TRUE(Data == DataBefore);
    if (C.Ok) dmResource->Pop3AuthenticationSucceeded();

    Data.clear();
    bool Stored = StoredData("00000001", Data);
    EXPECT_EQ(Stored, C.StoredAfter != nullptr);
    if (Stored && C.StoredAfter) {
      EXPECT_TRUE(ReadStoredPasswordRecord("00000001").Password == C.StoredAfter);
    }
    // Nothing written when nothing is remembered: not even the same password again.
    if (C.StoredBefore && !(C.Ok && !C.ClearSave)) {
      EXPECT_TRUE(Data == DataBefore);
    }
    EXPECT_FALSE(Driver.LeftOpen());
  }
}

TEST_F(LogonTest, CancelLeavesHandledFalse) {
  dmResource->LoadAccount("00000001");
  TLogonDriver Driver([](const TLogonWindows& W) { Click(W.Cancel()); });
  bool Handled = false;
  dmResource->Pop3Authenticate(Handled);
  // A cancelled dialog is an ordinary answer: no exception is raised, and the flag simply stays
  // false.
  EXPECT_FALSE(Handled);
  EXPECT_EQ(Driver.Shown(), 1);
  EXPECT_EQ(Pop3().UserID, "anna");
}

TEST_F(LogonTest, ChangedUserNameReachesTheClient) {
  dmResource->LoadAccount("00000001");
  TLogonDriver Driver([](const TLogonWindows& W) {
    // The text holds a single backslash; the domain prefix must reach the client as part of the
    // user name, neither split off nor altered.
    SetText(W.UserName(), "DOMAIN\\anna");
    SetText(W.Password(), "x");
    Click(W.Ok());
  });
  EXPECT_TRUE(dmResource->RequestLogon());
  EXPECT_EQ(Pop3().UserID, "DOMAIN\\anna");
}

TEST_F(LogonTest, FailuresLeaveRequestLogon) {
  // A display name that is no string fails before any dialog is shown.
  SetAccountNumber("00000001", "Account Name", 5);
  {
    TLogonDriver Driver([](const TLogonWindows& W) { Click(W.Cancel()); });
    EXPECT_THROW(dmResource->RequestLogon(), ERegistryException);
    EXPECT_EQ(Driver.Shown(), 0);
  }
  // A value name the registry refuses: the store write fails once the
  // server has taken the password, with the new credentials in the client.
  const std::string LongId(20000, 'x');
  dmResource->FAccountId = LongId;
  Pop3().Password.clear();
  TLogonDriver Driver([](const TLogonWindows& W) {
    SetText(W.Password(), "new secret");
    Click(W.Ok());
  });
  EXPECT_TRUE(dmResource->RequestLogon());
  EXPECT_EQ(Driver.Shown(), 1);
  EXPECT_TRUE(Pop3().Password == "new secret");
  try {
    dmResource->Pop3AuthenticationSucceeded();
    ADD_FAILURE() << "the refused write was not reported";
  } catch (const ERegistryException& E) {
    EXPECT_EQ(E.Message().find("new secret"), std::string::npos);
  }
  EXPECT_TRUE(EnumNames(PasswordsKeyPath(), false).empty());
}

// Not a check: holds the dialog open for a screenshot
// (tests/mail/logon-screenshot.sh runs it).
TEST_F(LogonTest, DISABLED_HoldOpenForScreenshot) {
  // GoogleTest skips names starting with DISABLED_ unless asked to run them. The time is in
  // milliseconds, 3000 when unset; text that is no number reads as 0 and closes the dialog at
  // once.
  const char* Hold = std::getenv("MAILVANE_LOGON_HOLD_MS");
  DWORD HoldMs = Hold ? static_cast<DWORD>(std::atoi(Hold)) : 3000;
  // A language file and the language to show it in, for a translated dialog.
  if (const char* File = std::getenv("MAILVANE_LOGON_LNG")) {
    // Copied to where the program looks for its texts, ahead of RequestLogon, so the dialog comes
    // up translated.
    testsupport::WriteFileBytes(LanguageFile, testsupport::ReadFileBytes(File));
    const char* Language = std::getenv("MAILVANE_LOGON_LANGUAGE");
    SetSetting("LanguageID", Language ? Language : "1049");
  }
  dmResource->LoadAccount("00000001");
  TLogonDriver Driver([&](const TLogonWindows& W) {
    SetText(W.Password(), "secret");
    DWORD Until = GetTickCount() + HoldMs;
    MSG Msg;
    // Messages are pumped for the whole wait, since a plain sleep would leave the dialog
    // unpainted. The short sleep when the queue is empty keeps the loop from using a full
    // processor.
    while (GetTickCount() < Until) {
      if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        Sleep(20);
        continue;
      }
      if (!IsDialogMessageA(W.Dialog, &Msg)) {
        TranslateMessage(&Msg);
        DispatchMessageA(&Msg);
      }
    }
    Click(W.Cancel());
  });
  // The script always ends with Cancel, so the answer is false and "secret" is not stored.
  EXPECT_FALSE(dmResource->RequestLogon());
}

TEST_F(LogonTest, AnchoredControlsFollowALargerDialog) {
  TfmLogin* Login = NewLogin();
  // Grows the client area by 40 across and 20 down. The group box stretches both ways, its right
  // edge going from 358 to 398 and its bottom from 168 to 188. The fields inside only widen, 342
  // to 382. The buttons keep their size and move, OK from 203, 176 to 243, 196. Logo and title
  // stay put.
  Login->SetClientSize(366 + 40, 209 + 20);
  const std::pair<TWinControl*, RECT> Cases[] = {
      {Login->imLogo, {8, 8, 56, 56}},
      {Login->laTitle, {64, 8, 288, 56}},
      {Login->gbLogin, {8, 56, 398, 188}},
      {Login->laServerTitle, {8, 16, 108, 37}},
      {Login->laServerName, {112, 16, 382, 37}},
      {Login->edUserName, {112, 40, 382, 61}},
      {Login->edUserPassword, {112, 64, 382, 85}},
      {Login->cbSavePassword, {112, 88, 382, 105}},
      {Login->bnLogin, {243, 196, 318, 221}},
      {Login->bnCancel, {323, 196, 398, 221}},
  };
  for (const auto& [Control, Bounds] : Cases) {
    // Measured without showing the dialog; the caption tells which control is off, as the table
    // has no names.
    EXPECT_EQ(RectText(ClientRectInParent(Control->Handle())), RectText(Bounds)) << Control->Caption();
  }
}
