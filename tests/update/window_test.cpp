// The update window under a real display, read back through Win32.
#include <functional>

#include "BytesStream.h"
#include "core/DataModuleFixture.h"
#include "notify/fUpdateMessage.h"
#include "update/uUpdatePage.h"

using testsupport::WriteFileBytes;

namespace {

// A failed call leaves the buffer as it was set, so a window without text and a bad handle both
// read as "". Texts longer than 511 characters come back cut.
std::string WindowText(HWND Wnd) {
  char Buffer[512] = "";
  GetWindowTextA(Wnd, Buffer, sizeof(Buffer));
  return Buffer;
}

RECT ScreenRect(HWND Wnd) {
  RECT R{};
  GetWindowRect(Wnd, &R);
  return R;
}

// A stand-in task bar of a known height when the desktop has none, with the
// work area the shell leaves above it.
class TFakeTaskbar {
 public:
  // Both parts follow from Height: on a screen 768 high with a bar of 40, the work area ends at
  // 728 and the bar's window starts there.
  explicit TFakeTaskbar(int Height)
      : FWorkArea({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - Height}) {
    WNDCLASSA Class{};
    Class.lpfnWndProc = DefWindowProcA;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.lpszClassName = "Shell_TrayWnd";
    // The result is ignored on purpose of reuse: the class stays registered after the first bar,
    // later calls in the same process fail, and CreateWindowExA finds the earlier registration.
    RegisterClassA(&Class);
    // Without WS_VISIBLE the bar is never drawn; it only exists with its class name and rectangle.
    FWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "Shell_TrayWnd", "", WS_POPUP, 0, GetSystemMetrics(SM_CYSCREEN) - Height,
                           GetSystemMetrics(SM_CXSCREEN), Height, nullptr, nullptr, Class.hInstance, nullptr);
  }
  // The window goes first, in the body; FWorkArea is destroyed after it, as members are.
  ~TFakeTaskbar() { DestroyWindow(FWnd); }
  // A copy would destroy the same window a second time.
  TFakeTaskbar(const TFakeTaskbar&) = delete;
  TFakeTaskbar& operator=(const TFakeTaskbar&) = delete;

 private:
  testsupport::TWorkArea FWorkArea;
  HWND FWnd;
};

}  // namespace

// Each test gets a fresh form that has been built but not executed. Tests that change settings or
// the language must free it and build another, because the form takes them up while it is being
// built.
class UpdateWindowTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    Form = new TfmUpdateMessage(Application);
    Form->AfterConstruction();
  }
  // Form may be null here: a test that frees it for good must also clear the pointer, or it would
  // be freed twice. It goes before the base fixture is torn down.
  void TearDown() override {
    if (Form) Form->Free();
    DataModuleTest::TearDown();
  }

  // Runs Execute; Inspect sees the shown window inside its modal loop and
  // closes it unless Close is false (then the closing timer must).
  int ExecuteAndInspect(const TVersionNumber& Version, const std::string& Page, TDateTime Published,
                        std::function<void()> Inspect, bool Close = true) {
    auto* Probe = new TTimer(Form);
    Probe->SetInterval(100);
    // Capturing the parameters by reference works because Execute below does not return before the
    // window has closed, so they outlive the callback's one run.
    Probe->SetOnTimer([&, Probe](TComponent*) {
      // Switched off before Inspect runs, since Inspect may pump messages itself; the next tick,
      // 100 ms later, would otherwise enter this callback again.
      Probe->SetEnabled(false);
      Inspect();
      // A failed ASSERT inside Inspect returns from Inspect alone, so this line and the closing
      // below still run and Execute can end. Inspected therefore tells that the callback ran, not
      // that its checks passed.
      Inspected = true;
      if (Close) Form->laCancelClick(Form->laCancel);
    });
    Probe->SetEnabled(true);
    return Form->Execute(Version, Page, Published);
  }

  TfmUpdateMessage* Form = nullptr;
  // Stays true once set; a test that calls ExecuteAndInspect repeatedly must reset it between the
  // calls.
  bool Inspected = false;
};

TEST(UpdateWindowTexts, WebAddressesAndDates) {
  struct TCase {
    std::string Address;
    bool Web;
  };
  const TCase Cases[] = {
      {"http://www.example.test/news.html", true},
      {"https://www.example.test/", true},
      {"HTTP://WWW.EXAMPLE.TEST/", true},
      {"HtTpS://x", true},
      {"", false},
      {"http:", false},
      {"http:/x", false},
      {"ftp://www.example.test/", false},
      {"file:///C:/windows/system32/calc.exe", false},
      {"C:\\Program Files\\setup.exe", false},
      {"mailto:someone@example.test", false},
      {" http://leading.blank/", false},
      {"javascript:alert(1)", false},
      // The scheme is what counts, even with nothing after it.
      {"http://", true},
      {"https:/", false},
      {"http://www.example.test/page%20two.html", true},
      {"http://www.example.test/\xe3\xee\xe4.html", true},
      // What would add arguments to the browser's command line.
      {"http://x.test/\" --new-window file:///C:/", false},
      {"http://x.test/ -flag", false},
      {"http://x.test/\tx", false},
      {"http://x.test/\r\nx", false},
      {"http://x.test/\x7f", false},
      {std::string("http://x.test/\0.exe", 19), false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(IsWebAddress(C.Address), C.Web) << C.Address;

  EXPECT_EQ(FormatPublished(EncodeDate(2004, 3, 5) + EncodeTime(14, 7, 0, 0)), "05.03.2004, 14:07");
  // Seconds are cut off, not rounded: 59.999 seconds past midnight still shows 00:00.
  EXPECT_EQ(FormatPublished(EncodeDate(2026, 12, 31) + EncodeTime(0, 0, 59, 999)), "31.12.2026, 00:00");
  EXPECT_EQ(FormatPublished(EncodeDate(1999, 1, 1) + EncodeTime(23, 59, 0, 0)), "01.01.1999, 23:59");
}

TEST_F(UpdateWindowTest, ShowsTheReleaseWithItsDetailLinkAboveTheTaskbar) {
  const int TaskbarHeight = 40;
  // Must exist before Execute, as the expected position of the window depends on the bar's height.
  TFakeTaskbar Taskbar(TaskbarHeight);
  // tests/update/screenshot.sh keeps the window up for its picture.
  const DWORD Hold = GetEnvironmentVariableA("MAILVANE_SCREENSHOT_HOLD_MS", nullptr, 0) ? 4000 : 0;
  // The program's task-bar button is there until the window hides it.
  ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
  int Result = ExecuteAndInspect({1, 2, 3, 4}, "http://www.example.test/1.2.3.4.html",
                                 EncodeDate(2004, 3, 5) + EncodeTime(14, 7, 0, 0), [&] {
                                   HWND Wnd = Form->Handle();
                                   EXPECT_TRUE(IsWindowVisible(Wnd));
                                   EXPECT_TRUE(GetWindowLongA(Wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
                                   // It takes no keyboard focus from the user's work.
                                   EXPECT_TRUE(GetWindowLongA(Wnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
                                   EXPECT_NE(GetForegroundWindow(), Wnd);
                                   EXPECT_FALSE(GetWindowLongA(Wnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME));
                                   // Fuchsia is see-through: the corners outside the rounded shape.
                                   COLORREF Key = 0;
                                   DWORD Flags = 0;
                                   // The checks below need a valid Key and Flags, so a failure
                                   // here leaves the lambda; the probe still closes the window.
                                   ASSERT_TRUE(GetLayeredWindowAttributes(Wnd, &Key, nullptr, &Flags));
                                   EXPECT_TRUE(Flags & LWA_COLORKEY);
                                   EXPECT_EQ(Key, RGB(255, 0, 255));
                                   RECT R = ScreenRect(Wnd);
                                   EXPECT_EQ(R.right - R.left, 247);
                                   EXPECT_EQ(R.bottom - R.top, 159);
                                   // The window is 247 wide, which leaves one pixel free at the
                                   // right: on a screen 1024 wide it spans 776 to 1023.
                                   EXPECT_EQ(R.left, GetSystemMetrics(SM_CXSCREEN) - 248);
                                   // The bottom edge meets the top of the bar: on a screen 768
                                   // high the top is 768 - 159 - 40 = 569 and the bottom 728.
                                   EXPECT_EQ(R.top, GetSystemMetrics(SM_CYSCREEN) - 159 - TaskbarHeight);
                                   EXPECT_FALSE(IsWindowVisible(Application->Handle()));
                                   EXPECT_TRUE(Form->tiClosing->Enabled());

                                   EXPECT_EQ(WindowText(Form->laTitle->Handle()), "Notification");
                                   EXPECT_EQ(WindowText(Form->laInformation->Handle()),
                                             "A new version has been published on the developer's site.");
                                   EXPECT_EQ(WindowText(Form->laVersionTitle->Handle()), "New version:");
                                   EXPECT_EQ(WindowText(Form->laVersion->Handle()), "1.2.3.4");
                                   EXPECT_EQ(WindowText(Form->laPublishDateTitle->Handle()), "Published:");
                                   EXPECT_EQ(WindowText(Form->laPublishDate->Handle()), "05.03.2004, 14:07");
                                   EXPECT_EQ(WindowText(Form->laCancel->Handle()), "Cancel");
                                   EXPECT_EQ(WindowText(Form->laDetail->Handle()), "Details ...");
                                   EXPECT_TRUE(IsWindowVisible(Form->laDetail->Handle()));
                                   EXPECT_TRUE(IsWindowEnabled(Form->laDetail->Handle()));

                                   // The links sit at the bottom right of the window.
                                   RECT Detail = ScreenRect(Form->laDetail->Handle());
                                   RECT Cancel = ScreenRect(Form->laCancel->Handle());
                                   // Measured from the window's corner, so the numbers hold for
                                   // any screen size.
                                   EXPECT_EQ(Detail.left - R.left, 103);
                                   EXPECT_EQ(Detail.top - R.top, 135);
                                   EXPECT_EQ(Cancel.left - R.left, 191);
                                   // The link ends at 191 + 48 = 239, 8 pixels short of the
                                   // window's right edge.
                                   EXPECT_EQ(Cancel.right - Cancel.left, 48);
                                   RECT Version = ScreenRect(Form->laVersion->Handle());
                                   EXPECT_EQ(Version.left - R.left, 8 + 104);
                                   EXPECT_EQ(Version.top - R.top, 40 + 48);
                                   // With Hold at 0 the condition is false at once. Otherwise
                                   // messages are pumped here, because the modal loop is waiting
                                   // for this callback and the window would not repaint.
                                   for (DWORD Start = GetTickCount(); GetTickCount() - Start < Hold; Sleep(20)) {
                                     Application->ProcessMessages();
                                   }
                                 });
  EXPECT_TRUE(Inspected);
  EXPECT_EQ(Result, mrCancel);
  EXPECT_EQ(Form->PageAddress(), "http://www.example.test/1.2.3.4.html");
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

// An empty page and one that IsWebAddress refuses must look the same to the user: no detail link,
// and a closing link that reads "Close" instead of "Cancel".
TEST_F(UpdateWindowTest, WithoutAWebAddressOnlyCloseIsOffered) {
  for (const char* Page : {"", "C:\\Temp\\setup.exe", "file:///C:/setup.exe", "http://x.test/\" -flag"}) {
    SCOPED_TRACE(Page);
    // The first pass frees the form from SetUp, later ones that of the pass before, so no caption
    // or hidden link carries over.
    if (Form) Form->Free();
    Form = new TfmUpdateMessage(Application);
    Form->AfterConstruction();
    ExecuteAndInspect({1, 1, 0, 25}, Page, EncodeDate(2026, 6, 30) + EncodeTime(18, 45, 0, 0), [&] {
      EXPECT_FALSE(IsWindowVisible(Form->laDetail->Handle()));
      EXPECT_FALSE(IsWindowEnabled(Form->laDetail->Handle()));
      EXPECT_EQ(WindowText(Form->laCancel->Handle()), "Close");
      EXPECT_EQ(WindowText(Form->laVersion->Handle()), "1.1.0.25");
      EXPECT_EQ(WindowText(Form->laPublishDate->Handle()), "30.06.2026, 18:45");
    });
    EXPECT_TRUE(Inspected);
    EXPECT_EQ(Form->PageAddress(), "");
    // Without the reset, the first pass would satisfy the check for all later ones.
    Inspected = false;
  }
}

TEST_F(UpdateWindowTest, TextsComeFromTheLanguageFile) {
  if (Form) Form->Free();
  // The setting is decimal while the file's section is named in four hexadecimal digits: 1049 is
  // 0x0419, hence [0419] below.
  SetSetting("LanguageID", "1049");
  WriteFileBytes(LanguageFile,
                 "[0419]\r\n200=Title ru\r\n202=Cancel ru\r\n204=Close ru\r\n205=Detail ru\r\n213=Info ru\r\n"
                 "214=Version ru\r\n215=Published ru\r\n");
  // Built only after the setting and the file are in place, since the texts are already checked
  // before Execute.
  Form = new TfmUpdateMessage(Application);
  Form->AfterConstruction();
  EXPECT_EQ(WindowText(Form->laTitle->Handle()), "Title ru");
  EXPECT_EQ(WindowText(Form->laDetail->Handle()), "Detail ru");
  EXPECT_EQ(WindowText(Form->laCancel->Handle()), "Cancel ru");
  EXPECT_EQ(WindowText(Form->laInformation->Handle()), "Info ru");
  EXPECT_EQ(WindowText(Form->laVersionTitle->Handle()), "Version ru");
  EXPECT_EQ(WindowText(Form->laPublishDateTitle->Handle()), "Published ru");
  // The closing link read "Cancel ru" until now; Execute changes it because the page is empty. The
  // date 40000 is a day count from 1899-12-30, which gives 2009-07-06.
  ExecuteAndInspect({1, 0, 0, 0}, "", 40000, [&] { EXPECT_EQ(WindowText(Form->laCancel->Handle()), "Close ru"); });
  EXPECT_TRUE(Inspected);
}

TEST_F(UpdateWindowTest, ClosingIntervalComesFromTheSettings) {
  EXPECT_EQ(Form->tiClosing->Interval(), 30000u);
  // The countdown starts with Execute, not when the form is built.
  EXPECT_FALSE(Form->tiClosing->Enabled());
  Form->Free();
  SetSetting("ClosingInterval", "20000");
  Form = new TfmUpdateMessage(Application);
  Form->AfterConstruction();
  EXPECT_EQ(Form->tiClosing->Interval(), 20000u);
}

TEST_F(UpdateWindowTest, ClosingTimerClosesTheWindow) {
  TFakeTaskbar Taskbar(30);
  // The settings allow 20 s at the least; the test does not wait that long.
  Form->tiClosing->SetInterval(200);
  DWORD Start = GetTickCount();
  // The probe fires after 100 ms and the closing timer after 200 ms, so the inspection comes
  // first. An interval at or below the probe's could close the window uninspected.
  ExecuteAndInspect(
      {1, 0, 0, 0}, "http://x.test/", 40000, [&] { EXPECT_TRUE(Form->tiClosing->Enabled()); }, false);
  EXPECT_TRUE(Inspected);
  EXPECT_GE(GetTickCount() - Start, 200u);
  // Closing also stops the timer, so it cannot fire on a hidden window.
  EXPECT_FALSE(Form->tiClosing->Enabled());
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

// The handlers are called directly, so neither a shown window nor a real mouse is needed. Leaving
// must restore both the colour and the underline.
TEST_F(UpdateWindowTest, LinksLightUpUnderTheMouse) {
  for (TLabel* Link : {Form->laDetail, Form->laCancel}) {
    Link->OnMouseEnter(Link);
    EXPECT_EQ(Link->Font().Color, clHotLight);
    EXPECT_FALSE(Link->Font().Style & fsUnderline);
    Link->OnMouseLeave(Link);
    EXPECT_EQ(Link->Font().Color, clInfoText);
    EXPECT_TRUE(Link->Font().Style & fsUnderline);
  }
}

TEST_F(UpdateWindowTest, CancelLinkClosesTheWindowWhenClicked) {
  TFakeTaskbar Taskbar(30);
  ExecuteAndInspect(
      {1, 0, 0, 0}, "http://x.test/", 40000,
      [&] {
        HWND Link = Form->laCancel->Handle();
        // Posted, not sent: the press and the release wait in the queue until Inspect has
        // returned, and the modal loop then delivers them in order as a real click. The point (5,
        // 5) is relative to the link.
        PostMessageA(Link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageA(Link, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      },
      false);
  EXPECT_TRUE(Inspected);
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

TEST_F(UpdateWindowTest, AnnouncementReadsTheLocalUpdateFile) {
  // The fixture's form must be gone, as the searches by class name below would find it instead of
  // the announcement's own window.
  Form->Free();
  Form = nullptr;
  const std::string FileName = dmResource->GetUpdateFileName();
  testsupport::DeleteFileIfExists(FileName);
  // No file, or a damaged one: nothing is shown.
  EXPECT_THROW(dmResource->ShowUpdateNotification(), EFOpenError);
  // Only the first 19 bytes are written, so reading runs out of data in the middle of the record.
  WriteFileBytes(FileName, bytes::Update(2, 0, 1, 7, 40000, "http://x.test/").substr(0, 19));
  EXPECT_THROW(dmResource->ShowUpdateNotification(), EReadError);
  EXPECT_EQ(FindWindowA("TfmUpdateMessage", nullptr), nullptr);

  TFakeTaskbar Taskbar(30);
  WriteFileBytes(FileName, bytes::Update(2, 0, 1, 7, EncodeDate(2026, 12, 24) + EncodeTime(9, 5, 0, 0), ""));
  std::string Version, Date, Cancel;
  // ExecuteAndInspect cannot serve here, because the form is created inside
  // ShowUpdateNotification. The probe belongs to Application instead and finds the window by its
  // class.
  auto* Probe = new TTimer(Application);
  Probe->SetInterval(100);
  Probe->SetOnTimer([&](TComponent*) {
    HWND Wnd = FindWindowA("TfmUpdateMessage", nullptr);
    // Keeps the timer running, so the search repeats every 100 ms until the window is up.
    if (!Wnd || !IsWindowVisible(Wnd)) return;
    Probe->SetEnabled(false);
    auto* Shown = dynamic_cast<TfmUpdateMessage*>(TWinControl::FromHandle(Wnd));
    ASSERT_NE(Shown, nullptr);
    // The texts are copied out now, since the form no longer exists when ShowUpdateNotification
    // returns.
    Version = WindowText(Shown->laVersion->Handle());
    Date = WindowText(Shown->laPublishDate->Handle());
    Cancel = WindowText(Shown->laCancel->Handle());
    Shown->laCancelClick(Shown->laCancel);
  });
  Probe->SetEnabled(true);
  dmResource->ShowUpdateNotification();
  // Freed while the variables its callback refers to are still alive.
  Probe->Free();
  EXPECT_EQ(Version, "2.0.1.7");
  EXPECT_EQ(Date, "24.12.2026, 09:05");
  EXPECT_EQ(Cancel, "Close");
  // The window is freed with the announcement.
  EXPECT_EQ(FindWindowA("TfmUpdateMessage", nullptr), nullptr);
  testsupport::DeleteFileIfExists(FileName);
}

namespace {

// What the shell runs for "http:" addresses, in this test program's own
// Wine prefix.
void SetWebCommand(const std::string& Command) {
  HKEY Key;
  // On failure the ASSERT leaves only this function; the calling test carries on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &Key, nullptr),
            ERROR_SUCCESS);
  // The null name sets the key's default value, and the size counts the terminating zero, as
  // REG_SZ expects.
  RegSetValueExA(Key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Command.c_str()),
                 static_cast<DWORD>(Command.size() + 1));
  RegCloseKey(Key);
}

}  // namespace

TEST_F(UpdateWindowTest, DetailLinkOpensThePageAndCloses) {
  TFakeTaskbar Taskbar(30);
  const std::string Opened = testsupport::MakeTempDir("upd") + "opened.txt";
  char System[MAX_PATH];
  GetSystemDirectoryA(System, MAX_PATH);
  // The shell puts the address in place of %1, so this "browser" merely writes what it was given
  // into the file Opened.
  SetWebCommand("\"" + std::string(System) + "\\cmd.exe\" /c echo %1>\"" + Opened + "\"");
  ExecuteAndInspect(
      {1, 0, 0, 0}, "http://www.example.test/news.html", 40000, [&] { Form->laDetail->OnClick(Form->laDetail); },
      false);
  EXPECT_TRUE(Inspected);
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
  std::string Text;
  // The command runs in a process of its own and may finish after the window has closed, so the
  // file is polled for up to 10 seconds.
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < 10000 && Text.empty(); Sleep(50)) {
    Text = testsupport::ReadFileBytes(Opened);
  }
  // Trim removes the line break that echo adds.
  EXPECT_EQ(Trim(Text), "http://www.example.test/news.html");
  testsupport::DeleteFileIfExists(Opened);
}

TEST_F(UpdateWindowTest, DetailLinkThatCannotOpenLeavesTheWindowOpen) {
  TFakeTaskbar Taskbar(30);
  // The program does not exist, so opening the page has to fail.
  SetWebCommand("\"C:\\no such directory\\browser.exe\" \"%1\"");
  ExecuteAndInspect({1, 0, 0, 0}, "http://www.example.test/news.html", 40000, [&] {
    // As a click delivers it: the failure goes to the application's handler.
    Application->Dispatch(Form->laDetail, [&] { Form->laDetail->OnClick(Form->laDetail); });
    EXPECT_TRUE(IsWindowVisible(Form->Handle()));
    // mrNone means the modal loop goes on; the probe then closes the window, as Close keeps its
    // default.
    EXPECT_EQ(Form->ModalResult(), mrNone);
  });
  EXPECT_TRUE(Inspected);
  // The failure must reach the log together with the address; if it does not, the whole log is
  // printed.
  EXPECT_NE(testsupport::ReadFileBytes(LogName).find("news.html"), std::string::npos)
      << testsupport::ReadFileBytes(LogName);
}
