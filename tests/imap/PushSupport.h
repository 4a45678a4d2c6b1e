// For the push tests: the window messages of the test's thread handled
// until something has happened, a watcher that closes every new-mail window
// as it shows, counting them, a probe of how soon the test's thread answers,
// and a rescue for a test that would hang.
#pragma once

#include <windows.h>

#include <algorithm>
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
  // OnShown is called with the number of each window as it shows (from 1),
  // which is then closed HoldFor ms later.
  explicit TMessageWindowCloser(std::function<void(int)> OnShown = nullptr, DWORD HoldFor = 0)
      : FOnShown(std::move(OnShown)), FHoldFor(HoldFor), FThread([this] { Run(); }) {}
  ~TMessageWindowCloser() {
    FStop = true;
    FThread.join();
  }
  int Shown() const { return FShown; }
  // When the last window was seen (system ticks).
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
        if (FOnShown) FOnShown(FShown);
        if (FHoldFor) Sleep(FHoldFor);
        PostMessageA(Window, WM_CLOSE, 0, 0);
      }
      if (Last && !IsWindow(Last)) Last = nullptr;
      Sleep(10);
    }
  }
  std::function<void(int)> FOnShown;
  DWORD FHoldFor;
  std::atomic<bool> FStop{false};
  std::atomic<int> FShown{0};
  std::atomic<DWORD> FShownAt{0};
  std::thread FThread;
};

// How long the test's window thread takes to answer a message sent from
// another thread, at the worst, while the probe runs.
class TAnswerProbe {
 public:
  TAnswerProbe() {
    FWindow = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    FThread = std::thread([this] { Run(); });
  }
  ~TAnswerProbe() {
    Stop();
    DestroyWindow(FWindow);
  }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  DWORD Worst() const { return FWorst; }

 private:
  void Run() {
    while (!FStop) {
      const DWORD Sent = GetTickCount();
      DWORD_PTR Result = 0;
      SendMessageTimeoutA(FWindow, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &Result);
      FWorst = std::max<DWORD>(FWorst, GetTickCount() - Sent);
      Sleep(20);
    }
  }
  HWND FWindow = nullptr;
  std::atomic<bool> FStop{false};
  std::atomic<DWORD> FWorst{0};
  std::thread FThread;
};

// Runs Rescue on a thread of its own once Milliseconds have passed, and
// every second after, until the test is over: a regression that would hang
// the test fails it instead.
class TRescue {
 public:
  TRescue(DWORD Milliseconds, std::function<void()> Rescue)
      : FDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)), FThread([this, Milliseconds, Rescue] {
          for (DWORD Wait = Milliseconds; WaitForSingleObject(FDone, Wait) == WAIT_TIMEOUT; Wait = 1000) Rescue();
        }) {}
  ~TRescue() {
    SetEvent(FDone);
    FThread.join();
    CloseHandle(FDone);
  }

 private:
  HANDLE FDone;
  std::thread FThread;
};

}  // namespace pushtest
