// For the push tests: the window messages of the test's thread handled
// until something has happened, and a watcher that closes every new-mail
// window as soon as it shows, counting them.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/Forms.h"

namespace pushtest {

// Handles window messages until Done says so or Milliseconds have passed;
// whether Done said so.
inline bool PumpUntil(const std::function<bool()>& Done, DWORD Milliseconds) {
  const DWORD Start = GetTickCount();
  while (!Done()) {
    if (GetTickCount() - Start >= Milliseconds) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Application->ProcessMessages();
  }
  return true;
}

class TMessageWindowCloser {
 public:
  TMessageWindowCloser() : FThread([this] { Run(); }) {}
  ~TMessageWindowCloser() {
    FStop = true;
    FThread.join();
  }
  int Shown() const { return FShown; }
  // Milliseconds from Since to the moment the last window was seen.
  DWORD ShownAt() const { return FShownAt; }

 private:
  void Run() {
    HWND Last = nullptr;
    while (!FStop) {
      HWND Window = FindWindowA("TfmMessage", nullptr);
      if (Window && IsWindowVisible(Window) && Window != Last) {
        FShownAt = GetTickCount();
        ++FShown;
        Last = Window;
        PostMessageA(Window, WM_CLOSE, 0, 0);
      }
      if (Last && !IsWindow(Last)) Last = nullptr;
      Sleep(10);
    }
  }
  std::atomic<bool> FStop{false};
  std::atomic<int> FShown{0};
  std::atomic<DWORD> FShownAt{0};
  std::thread FThread;
};

}  // namespace pushtest
