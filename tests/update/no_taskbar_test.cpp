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

TEST_F(UpdateNoTaskbarTest, WindowStaysAtItsDesignedTopUntilALinkIsClicked) {
  ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), nullptr);
  auto* Form = new TfmUpdateMessage(Application);
  Form->AfterConstruction();
  Form->tiClosing->SetInterval(50);
  ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
  bool Inspected = false;
  auto* Probe = new TTimer(Form);
  Probe->SetInterval(300);
  Probe->SetOnTimer([&](TComponent*) {
    Probe->SetEnabled(false);
    RECT R{};
    GetWindowRect(Form->Handle(), &R);
    EXPECT_TRUE(IsWindowVisible(Form->Handle()));
    EXPECT_EQ(R.left, GetSystemMetrics(SM_CXSCREEN) - 248);
    EXPECT_EQ(R.top, 370);
    EXPECT_TRUE(IsWindowVisible(Application->Handle()));
    // The closing timer never started, so the window is still there.
    EXPECT_FALSE(Form->tiClosing->Enabled());
    Inspected = true;
    PostMessageA(Form->laCancel->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(Form->laCancel->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  });
  Probe->SetEnabled(true);
  EXPECT_EQ(Form->Execute({1, 0, 0, 0}, "http://x.test/", 40000), mrCancel);
  EXPECT_TRUE(Inspected);
  EXPECT_NE(testsupport::ReadFileBytes(LogName).find("EOSError"), std::string::npos);
  Form->Free();
}

}  // namespace
