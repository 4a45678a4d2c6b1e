// A timer that calls OnTimer on the window-message thread.
#pragma once

#include <cstdint>

#include "sys/Win32.h"
#include "ui/Forms.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  uint32_t Interval() const { return FInterval; }
  // Setting the interval of a running timer starts its count anew.
  void SetInterval(uint32_t Interval);
  void SetOnTimer(TNotifyEvent Handler);

 private:
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void UpdateTimer();
  HWND FWindow = nullptr;
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};
