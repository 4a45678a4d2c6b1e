// The new-mail window in the test process, shown modally as the check cycle
// shows it, and read back and driven through Win32 while its modal loop runs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/DataModuleFixture.h"
#include "notify/fMessage.h"
#include "ui/Timer.h"

namespace notifytest {

// A child window of the window under test, in its parent's client coordinates.
struct TChild {
  HWND Wnd;
  std::string Text;
  RECT Rect;
};

inline std::string WindowText(HWND Wnd) {
  char Text[1024] = "";
  GetWindowTextA(Wnd, Text, sizeof(Text));
  return Text;
}

using testsupport::WindowTextUtf8;

// The direct children of Parent, in creation order (the order of the text).
inline std::vector<TChild> ChildrenOf(HWND Parent) {
  std::vector<TChild> Children;
  for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
    RECT R;
    GetWindowRect(Child, &R);
    MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&R), 2);
    Children.push_back({Child, WindowText(Child), R});
  }
  return Children;
}

// Handles messages for a while; the window's own modal loop is the caller's.
inline void Pump(DWORD Ms) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < Ms;) {
    Application->ProcessMessages();
    Sleep(10);
  }
}

template <class F>
bool PumpUntil(F Condition, DWORD TimeoutMs) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < TimeoutMs;) {
    if (Condition()) return true;
    Application->ProcessMessages();
    Sleep(10);
  }
  return Condition();
}

inline void MouseTo(int X, int Y, DWORD Flags = 0) {
  SetCursorPos(X, Y);
  INPUT In{};
  In.type = INPUT_MOUSE;
  In.mi.dx = MulDiv(X, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  In.mi.dy = MulDiv(Y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  In.mi.dwFlags = Flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &In, sizeof(In));
}

inline POINT CentreOf(HWND Wnd) {
  RECT R;
  GetWindowRect(Wnd, &R);
  return {(R.left + R.right) / 2, (R.top + R.bottom) / 2};
}

// The mouse over the window's centre, as a user points at it.
inline void Hover(HWND Wnd) {
  POINT P = CentreOf(Wnd);
  MouseTo(P.x, P.y);
  Pump(150);
}

// A click at the window's centre, as a user makes it.
inline void Click(HWND Wnd) {
  Hover(Wnd);
  POINT P = CentreOf(Wnd);
  MouseTo(P.x, P.y, MOUSEEVENTF_LEFTDOWN);
  Pump(50);
  MouseTo(P.x, P.y, MOUSEEVENTF_LEFTUP);
  Pump(150);
}

class MessageWindowTest : public DataModuleTest {
 protected:
  void TearDown() override {
    SetEnvironmentVariableA("MAILVANE_RECORD_FILE", nullptr);
    DataModuleTest::TearDown();
  }

  // A fresh window, created as ShowMailNotification creates it.
  TfmMessage* NewWindow() {
    auto* Form = new TfmMessage(Application);
    Form->AfterConstruction();
    return Form;
  }

  // Runs Execute; WhileShown runs once inside its modal loop, as soon as the
  // window is visible. A window still open after TimeoutMs is closed, and
  // that is a failure.
  int ExecuteWith(TfmMessage* Form, int32_t Count, const std::string& Sender, int64_t Size,
                  std::function<void()> WhileShown, DWORD TimeoutMs = 15000) {
    bool Ran = false;
    auto* Probe = new TTimer(Application);
    Probe->SetInterval(50);
    DWORD Started = GetTickCount();
    Probe->SetOnTimer([&](TComponent*) {
      if (!Ran && IsWindowVisible(Form->Handle())) {
        Ran = true;
        if (WhileShown) WhileShown();
      }
      if (Form->Visible() && GetTickCount() - Started > TimeoutMs) {
        ADD_FAILURE() << "the window stayed open";
        Form->Close();
      }
    });
    int Result = Form->Execute(Count, Sender, Size);
    Probe->Free();
    if (Count != 0) {
      EXPECT_TRUE(Ran) << "the window was never shown";
    }
    return Result;
  }

  std::string LogText() { return testsupport::ReadFileBytes(LogName); }

  // Starts the command recorder for every later start through the shell.
  std::string RecordFile() {
    std::string File = ChangeFileExt(ParamStr(0), ".record");
    testsupport::DeleteFileIfExists(File);
    SetEnvironmentVariableA("MAILVANE_RECORD_FILE", File.c_str());
    return File;
  }
  std::string Recorder() const { return testsupport::HostPath(MAILVANE_RECORDER_PATH); }
};

}  // namespace notifytest
