// The resident's notification-area icon: when it is there, what its tooltip
// says, and what a click and its menu do, against the prefix's real shell.
#include "MessageWindowFixture.h"

#include <cstdlib>

#include <shellapi.h>

#include "mail/uAccounts.h"
#include "notify/uNotify.h"
#include "notify/uTray.h"
#include "ui/TrayIcon.h"

namespace notifytest {
namespace {

TEST(TrayTip, IsOneBoundedLineForTheShell) {
  const struct {
    std::string In;
    std::string Out;
  } Cases[] = {
      {"plain", "plain"},
      {"two\r\nlines\tand\x01"
       "bell",
       "two  lines and bell"},
      {std::string(TTrayIcon::MaxTip, 'x'), std::string(TTrayIcon::MaxTip, 'x')},
      {std::string(TTrayIcon::MaxTip + 1, 'x'), std::string(TTrayIcon::MaxTip - 3, 'x') + "..."},
      {std::string("nul\0inside", 10), "nul inside"},
  };
  for (const auto& Case : Cases) {
    const std::string Tip = TTrayIcon::CleanTip(Case.In);
    EXPECT_EQ(Tip, Case.Out);
    EXPECT_LE(Tip.size(), TTrayIcon::MaxTip);
  }
  EXPECT_EQ(OneLine("  -ERR\r\n  go away \x7f "), "-ERR go away");
}

// Whether the shell holds the icon of a window, asked the way any process can.
bool ShellHasIcon(HWND Window) {
  NOTIFYICONDATAA Data{};
  Data.cbSize = NOTIFYICONDATAA_V2_SIZE;
  Data.hWnd = Window;
  Data.uID = 1;
  return Shell_NotifyIconA(NIM_MODIFY, &Data) != FALSE;
}

class TrayTest : public MessageWindowTest {
 protected:
  void SetUp() override {
    MessageWindowTest::SetUp();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    testsupport::SetStringValue(HKEY_CURRENT_USER, AccountKeyPath("00000001"), "Account Name", "Work mail");
    dmResource->StartTray();
    // Between two cycles of the resident instance.
    dmResource->tiChecking->SetInterval(3600000);
    dmResource->tiChecking->SetEnabled(true);
  }
  void TearDown() override {
    dmResource->StopTray();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    MessageWindowTest::TearDown();
  }
  TTrayIcon* Icon() { return dmResource->FTray->Icon(); }

  // One new message of the account, announced as the check cycle does; the
  // window closes by the user's Cancel or by its timer.
  void Announce(bool ByTimer) {
    dmResource->FNewCount = 2;
    dmResource->FNewSize = 100;
    dmResource->FFirstSender = " a@example.com";
    dmResource->FNewAccounts = {"00000001"};
    auto* Probe = new TTimer(Application);
    Probe->SetInterval(100);
    Probe->SetOnTimer([&](TComponent*) {
      HWND Window = FindWindowA("TfmMessage", nullptr);
      if (!Window || !IsWindowVisible(Window)) return;
      Probe->SetEnabled(false);
      // The timer's own close is waited for: 20 s is the shortest setting.
      if (!ByTimer) PostMessageA(Window, WM_CLOSE, 0, 0);
    });
    dmResource->ShowMailNotification();
    Probe->Free();
  }
};

TEST_F(TrayTest, MissedMailShowsTheIconAndAClickOpensTheMailProgram) {
  Announce(false);
  EXPECT_FALSE(Icon()->Visible()) << "closed by the user: nothing was missed";

  SetSetting("FileName", Recorder());
  const std::string Record = RecordFile();
  Announce(true);
  ASSERT_TRUE(Icon()->Visible());
  EXPECT_TRUE(ShellHasIcon(Icon()->Handle()));
  const std::string Tip = Icon()->Tip();
  EXPECT_NE(Tip.find("Missed new mail: 2 in Work mail since "), std::string::npos) << Tip;

  // A second missed window adds to the first.
  Announce(true);
  EXPECT_NE(Icon()->Tip().find("Missed new mail: 4 "), std::string::npos) << Icon()->Tip();

  // Inside a running check the icon waits: a click would hold the check.
  dmResource->tiChecking->SetEnabled(false);
  Icon()->Click();
  EXPECT_TRUE(Icon()->Visible());
  dmResource->tiChecking->SetEnabled(true);

  Icon()->Click();
  EXPECT_FALSE(Icon()->Visible());
  EXPECT_FALSE(ShellHasIcon(Icon()->Handle()));
  EXPECT_TRUE(PumpUntil([&] { return !testsupport::ReadFileBytes(Record).empty(); }, 10000))
      << "the mail program was not started";
}

TEST_F(TrayTest, AFailingAccountWarnsUntilItsNextCheckSucceeds) {
  dmResource->NoteAccountResult("00000001", "Authentication failed.\r\n-ERR [AUTH] no");
  dmResource->UpdateTray();
  ASSERT_TRUE(Icon()->Visible());
  EXPECT_TRUE(ShellHasIcon(Icon()->Handle()));
  EXPECT_EQ(Icon()->Tip(), "Checking Work mail failed: Authentication failed. -ERR [AUTH] no");

  dmResource->NoteAccountResult("00000001", "");
  dmResource->UpdateTray();
  EXPECT_FALSE(Icon()->Visible());
  EXPECT_FALSE(ShellHasIcon(Icon()->Handle()));
}

// Nothing need be associated with the log's extension: the log then opens
// in Notepad.
TEST_F(TrayTest, TheErrorLogOpensInNotepadWithoutAnAssociation) {
  testsupport::DeleteKeyTree(HKEY_CLASSES_ROOT, ".err");
  const std::string Log = GetErrorLogFileName();
  testsupport::WriteFileBytes(Log, "a failure\r\n");
  dmResource->OpenErrorLog();
  const std::string Name = ChangeFileExt(ExtractFileName(Log), "");
  HWND Notepad = nullptr;
  EXPECT_TRUE(PumpUntil(
      [&] {
        Notepad = FindWindowA("Notepad", nullptr);
        return Notepad && WindowText(Notepad).find(Name) != std::string::npos;
      },
      15000))
      << (Notepad ? WindowText(Notepad) : "no Notepad");
  if (Notepad) {
    DWORD Pid = 0;
    GetWindowThreadProcessId(Notepad, &Pid);
    HANDLE Process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
    PostMessageA(Notepad, WM_CLOSE, 0, 0);
    if (Process) {
      WaitForSingleObject(Process, 10000);
      CloseHandle(Process);
    }
  }
}

TEST_F(TrayTest, AccountsThatAreGoneStopFailing) {
  for (const char* Id : {"00000001", "00000002"}) dmResource->NoteAccountResult(Id, "Timeout");
  dmResource->UpdateTray();
  EXPECT_EQ(Icon()->Tip(), "1 more failed; Checking Work mail failed: Timeout");
  TStringList Left;
  Left.Add("00000002");
  dmResource->FTray->KeepAccounts(Left);
  dmResource->UpdateTray();
  EXPECT_EQ(Icon()->Tip(), "Checking 00000002 failed: Timeout");
}

TEST_F(TrayTest, TheSettingOffShowsNothing) {
  for (const char* Value : {"0"}) {
    SetSetting("TrayIcon", Value);
    dmResource->NoteAccountResult("00000001", "Timeout");
    dmResource->UpdateTray();
    EXPECT_FALSE(Icon()->Visible()) << Value;
  }
  for (const char* Value : {"1", "", "yes", "2"}) {
    SetSetting("TrayIcon", Value);
    dmResource->UpdateTray();
    EXPECT_TRUE(Icon()->Visible()) << Value;
  }
  SetDwordSetting("TrayIcon", 0);
  EXPECT_TRUE(dmResource->GetTrayIcon()) << "only the text 0 turns it off";
}

TEST_F(TrayTest, TheIconComesBackWhenTheShellRestarts) {
  dmResource->NoteAccountResult("00000001", "Timeout");
  dmResource->UpdateTray();
  ASSERT_TRUE(ShellHasIcon(Icon()->Handle()));
  // What a new shell finds is what the broadcast makes the program add.
  NOTIFYICONDATAA Data{};
  Data.cbSize = NOTIFYICONDATAA_V2_SIZE;
  Data.hWnd = Icon()->Handle();
  Data.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &Data));
  EXPECT_FALSE(ShellHasIcon(Icon()->Handle()));
  SendMessageA(Icon()->Handle(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
  EXPECT_TRUE(ShellHasIcon(Icon()->Handle()));
}

TEST_F(TrayTest, CheckNowWaitsWhileACycleRuns) {
  // A cycle switches the timer off: no second cycle starts inside it.
  dmResource->tiChecking->SetEnabled(false);
  dmResource->CheckNow();
  EXPECT_FALSE(dmResource->tiChecking->Enabled());
}

TEST_F(TrayTest, StoppingRemovesTheIcon) {
  dmResource->NoteAccountResult("00000001", "Timeout");
  dmResource->UpdateTray();
  HWND Window = Icon()->Handle();
  ASSERT_TRUE(ShellHasIcon(Window));
  dmResource->StopTray();
  EXPECT_FALSE(ShellHasIcon(Window));
  dmResource->StartTray();
}

// Shows the icon with missed mail and a failing account, and opens its menu
// beside the shell's tray for tests/notify/tray-screenshot.sh.
TEST_F(TrayTest, DISABLED_HoldForScreenshot) {
  const char* Hold = std::getenv("MAILVANE_TRAY_HOLD_MS");
  const DWORD HoldMs = Hold ? static_cast<DWORD>(std::atoi(Hold)) : 3000;
  dmResource->FNewCount = 3;
  dmResource->FNewAccounts = {"00000001"};
  dmResource->NoteMissedMail();
  testsupport::SetStringValue(HKEY_CURRENT_USER, AccountKeyPath("00000002"), "Account Name", "Home");
  dmResource->NoteAccountResult("00000002", "Authentication failed.");
  dmResource->UpdateTray();
  RECT Tray{};
  GetWindowRect(FindWindowA("Shell_TrayWnd", nullptr), &Tray);
  // The pointer rests on the icon, at the right end of the task bar, until its tooltip shows.
  SetCursorPos(Tray.right - 8, (Tray.top + Tray.bottom) / 2);
  Pump(HoldMs / 2);
  auto* Closer = new TTimer(Application);
  Closer->SetInterval(HoldMs);
  Closer->SetOnTimer([](TComponent* Sender) {
    static_cast<TTimer*>(Sender)->SetEnabled(false);
    EndMenu();
  });
  Icon()->PopupMenu(Tray.right - 8, Tray.top);
  Closer->Free();
  EXPECT_TRUE(Icon()->Visible());
}

}  // namespace
}  // namespace notifytest
