// The resident window, its requests and the check cycle.
#include "DataModuleFixture.h"
#include "core/fMailvane.h"

namespace {

// Adds the resident window to the data module fixture. The base SetUp must run first, because it
// makes the App that creates the form.
class ResidentTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    App->CreateForm(fmMailvane);
  }
  void TearDown() override {
    DataModuleTest::TearDown();
    // The global pointer outlives the test, so it is cleared once the application object is gone.
    fmMailvane = nullptr;
  }
};

std::string ClassNameOf(HWND Wnd) {
  char Name[256] = "";
  GetClassNameA(Wnd, Name, sizeof(Name));
  return Name;
}

}  // namespace

// Looks the window up as another process would and checks that it is the form just created, hidden
// and without a caption bar.
TEST_F(ResidentTest, HiddenWindowIsFoundByClassAndTitle) {
  HWND Wnd = dmResource->FindResidentWindow();
  ASSERT_NE(Wnd, nullptr);
  EXPECT_EQ(Wnd, fmMailvane->Handle());
  EXPECT_EQ(ClassNameOf(Wnd), "TfmMailvane");
  EXPECT_EQ(fmMailvane->Caption(), "Mailvane");
  EXPECT_FALSE(IsWindowVisible(Wnd));
  EXPECT_EQ(fmMailvane->ClientWidth(), 120);
  EXPECT_EQ(fmMailvane->ClientHeight(), 101);
  EXPECT_EQ(GetWindowLongA(Wnd, GWL_STYLE) & WS_CAPTION, 0);
  // The status window has the same title but another class.
  HWND Status = FindWindowA("TfmMain", "Mailvane");
  ASSERT_NE(Status, nullptr);
  EXPECT_NE(Status, Wnd);
}

TEST_F(ResidentTest, CreatingTheWindowStartsTheTimer) {
  EXPECT_TRUE(dmResource->tiChecking->Enabled());
  EXPECT_EQ(dmResource->tiChecking->Interval(), 60000u);
}

TEST_F(ResidentTest, ReloadMessageAppliesTheStoredInterval) {
  SetSetting("CheckingInterval", "45000");
  // Storing a value does not touch the running timer; the interval changes only with the reload
  // message.
  EXPECT_EQ(dmResource->tiChecking->Interval(), 60000u);
  SendMessageA(dmResource->FindResidentWindow(), WM_RESIDENTRELOAD, 0, 0);
  EXPECT_EQ(dmResource->tiChecking->Interval(), 45000u);
  // A value below the lower limit is raised to it, so 5 gives 30000.
  SetSetting("CheckingInterval", "5");
  SendMessageA(dmResource->FindResidentWindow(), WM_RESIDENTRELOAD, 0, 0);
  EXPECT_EQ(dmResource->tiChecking->Interval(), 30000u);
  EXPECT_TRUE(dmResource->tiChecking->Enabled());
}

TEST_F(ResidentTest, ReloadWithABadValueIsLoggedAndKeepsTheOldInterval) {
  // A REG_DWORD where the program expects a string makes the read fail. The error ends up in the
  // log instead of leaving the message handler, and the timer stays at its 60000 default.
  SetDwordSetting("CheckingInterval", 45000);
  SendMessageA(dmResource->FindResidentWindow(), WM_RESIDENTRELOAD, 0, 0);
  EXPECT_EQ(dmResource->tiChecking->Interval(), 60000u);
  EXPECT_NE(testsupport::ReadFileBytes(LogName).find("Invalid data type for 'CheckingInterval'"), std::string::npos);
}

TEST_F(ResidentTest, CloseMessageOfTheMainWindowEndsTheApplication) {
  // In the program the resident window is the main window; here the status
  // window came first, so close that one's way: the main form.
  SendMessageA(dmResource->FindResidentWindow(), WM_RESIDENTCLOSE, 0, 0);
  // Closing the resident window does not end the application here, since it is not the main form;
  // WM_CLOSE to the main form does.
  EXPECT_FALSE(App->Terminated());
  EXPECT_FALSE(IsWindowVisible(fmMailvane->Handle()));
  SendMessageA(App->MainForm()->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(App->Terminated());
}

TEST_F(ResidentTest, CycleRestartsTheTimerAfterAFailure) {
  ASSERT_TRUE(dmResource->IsConnected()) << "the cycle below needs a connection";
  // The wrong value type makes the cycle throw part way. The exception must reach the caller, and
  // the timer must still be running afterwards, or one failure would end all later checks.
  SetDwordSetting("UpdateChecked", 1);
  EXPECT_THROW(dmResource->tiCheckingTimer(dmResource->tiChecking), ERegistryException);
  EXPECT_TRUE(dmResource->tiChecking->Enabled());

  // A cycle that succeeds; the publisher's site is not reachable from here.
  SetSetting("UpdateChecked", "0");
  dmResource->tiCheckingTimer(dmResource->tiChecking);
  EXPECT_TRUE(dmResource->tiChecking->Enabled());
}

// Counterpart of the test above: once the application is terminating, neither a failed nor a
// successful cycle may start the timer again.
TEST_F(ResidentTest, CycleLeavesTheTimerOffWhenTerminating) {
  SetDwordSetting("UpdateChecked", 1);
  App->Terminate();
  EXPECT_ANY_THROW(dmResource->tiCheckingTimer(dmResource->tiChecking));
  EXPECT_FALSE(dmResource->tiChecking->Enabled());
  // Switched on by hand, so that the second cycle has to turn the timer off itself and cannot pass
  // on the state the first one left.
  dmResource->tiChecking->SetEnabled(true);
  SetSetting("UpdateChecked", "0");
  dmResource->tiCheckingTimer(dmResource->tiChecking);
  EXPECT_FALSE(dmResource->tiChecking->Enabled());
}

TEST_F(ResidentTest, DestroyingTheWindowStopsTheTimer) {
  fmMailvane->Free();
  // The form is gone, so the pointer is cleared before anything can use it.
  fmMailvane = nullptr;
  EXPECT_FALSE(dmResource->tiChecking->Enabled());
  EXPECT_EQ(dmResource->FindResidentWindow(), nullptr);
}

TEST(MailSound, ModeChoosesTheSoundAndItsKind) {
  // The test program itself serves as the sound file: the expected name shows that the file has to
  // exist, not that it has to hold a sound.
  const std::string Existing = ParamStr(0);
  const std::string Missing = ChangeFileExt(ParamStr(0), ".nowhere.wav");
  struct TCase {
    int32_t Mode;
    std::string File;
    std::string Name;
    DWORD Flags;
  };
  // A missing or empty file name gives no sound in file mode, and so do modes outside the known
  // ones, such as 3 and -1.
  const TCase Cases[] = {
      {smNone, Existing, "", 0},
      {smScheme, Existing, "MailBeep", 0x12001},
      {smFile, Existing, Existing, 0x22001},
      {smFile, Missing, "", 0x22001},
      {smFile, "", "", 0x22001},
      {3, Existing, "", 0},
      {-1, Existing, "", 0},
  };
  for (const auto& C : Cases) {
    TMailSound Sound = ChooseMailSound(C.Mode, C.File);
    EXPECT_EQ(Sound.Name, C.Name) << "mode " << C.Mode << " " << C.File;
    // Flags matter only when there is something to play, so those of the rows with an empty name
    // are not compared.
    if (!Sound.Name.empty()) {
      EXPECT_EQ(Sound.Flags, C.Flags) << "mode " << C.Mode;
    }
  }
}
