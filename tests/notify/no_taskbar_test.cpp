// The new-mail window when there is no task bar: the shell has gone (in this
// test program's own Wine prefix the test ends it).
#include "MessageWindowFixture.h"
#include "notify/uNotify.h"

using namespace notifytest;

namespace {

class NoTaskbarTest : public MessageWindowTest {
 protected:
  static void SetUpTestSuite() { testsupport::EndShell(); }
};

TEST_F(NoTaskbarTest, WindowSitsInTheScreenCornerAndClosesItself) {
  ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), nullptr);
  TfmMessage* Form = NewWindow();
  ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
  int Result = ExecuteWith(Form, 1, " Support Desk <support@example.com>", 10, [&] {
    RECT R;
    GetWindowRect(Form->Handle(), &R);
    // The work area is the whole screen: its corner is the screen's.
    EXPECT_EQ(R.left, GetSystemMetrics(SM_CXSCREEN) - 293);
    EXPECT_EQ(R.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(IsWindowVisible(Application->Handle()));
    EXPECT_TRUE(Form->tiClosing->Enabled());
    EXPECT_EQ(ChildrenOf(Form->paText->Handle()).at(1).Text, "Support ");
    Form->tiClosing->SetInterval(50);
  });
  EXPECT_EQ(Result, mrCancel);
  EXPECT_EQ(LogText().find("EOSError"), std::string::npos) << LogText();
  Form->Free();
}

TEST_F(NoTaskbarTest, GetTaskbarHeightRaises) { EXPECT_THROW(GetTaskbarHeight(), EOSError); }

}  // namespace
