// The update window on a desktop without a task bar: this test program ends
// the shell of its own Wine prefix first.
#include "core/DataModuleFixture.h"
#include "notify/fUpdateMessage.h"
#include "notify/uNotify.h"

namespace {

class UpdateNoTaskbarTest : public DataModuleTest {
 protected:
  static void SetUpTestSuite() { testsupport::EndShell(); }
};

TEST_F(UpdateNoTaskbarTest, WindowSitsInTheScreenCornerAndClosesItself) {
  ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), nullptr);
  auto* Form = new TfmUpdateMessage(Application);
  Form->AfterConstruction();
  ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
  bool Inspected = false;
  auto* Probe = new TTimer(Form);
  Probe->SetInterval(300);
  Probe->SetOnTimer([&](TComponent*) {
    Probe->SetEnabled(false);
    RECT R{};
    GetWindowRect(Form->Handle(), &R);
    EXPECT_TRUE(IsWindowVisible(Form->Handle()));
    // The work area is the whole screen: its corner is the screen's.
    EXPECT_EQ(R.left, GetSystemMetrics(SM_CXSCREEN) - 248);
    EXPECT_EQ(R.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(IsWindowVisible(Application->Handle()));
    EXPECT_TRUE(Form->tiClosing->Enabled());
    Inspected = true;
    // Long enough to see it; the closing timer ends the window from here.
    Form->tiClosing->SetInterval(50);
  });
  Probe->SetEnabled(true);
  EXPECT_EQ(Form->Execute({1, 0, 0, 0}, "http://x.test/", 40000), mrCancel);
  EXPECT_TRUE(Inspected);
  Form->Free();
}

}  // namespace
