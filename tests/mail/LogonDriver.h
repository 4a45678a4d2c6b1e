// Drives the modal logon dialog from inside its own message loop: a timer on
// the test's thread waits until the dialog is shown and then runs a script
// against its windows, so the script's checks run on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sys/Win32.h"

namespace logontest {

// The dialog's windows as a user meets them, found through Win32 alone.
struct TLogonWindows {
  HWND Dialog = nullptr;
  std::vector<HWND> TabOrder;  // every control that Tab reaches, from the first
  HWND UserName() const { return TabOrder.size() > 0 ? TabOrder[0] : nullptr; }
  HWND Password() const { return TabOrder.size() > 1 ? TabOrder[1] : nullptr; }
  HWND SavePassword() const { return TabOrder.size() > 2 ? TabOrder[2] : nullptr; }
  HWND Ok() const { return TabOrder.size() > 3 ? TabOrder[3] : nullptr; }
  HWND Cancel() const { return TabOrder.size() > 4 ? TabOrder[4] : nullptr; }
};

inline std::string WindowText(HWND Wnd) {
  int Length = GetWindowTextLengthA(Wnd);
  std::string Text(static_cast<std::size_t>(Length) + 1, '\0');
  Text.resize(static_cast<std::size_t>(GetWindowTextA(Wnd, Text.data(), Length + 1)));
  return Text;
}

inline std::string ClassOf(HWND Wnd) {
  char Name[64] = "";
  GetClassNameA(Wnd, Name, sizeof(Name));
  return Name;
}

inline void SetText(HWND Wnd, const std::string& Text) {
  SendMessageA(Wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
}

// The same in UTF-16, as a user types letters of any script.
inline std::wstring WindowTextW(HWND Wnd) {
  int Length = GetWindowTextLengthW(Wnd);
  std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
  Text.resize(static_cast<std::size_t>(GetWindowTextW(Wnd, Text.data(), Length + 1)));
  return Text;
}

inline void SetTextW(HWND Wnd, const std::wstring& Text) {
  SendMessageW(Wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
}

inline void Click(HWND Button) { SendMessageA(Button, BM_CLICK, 0, 0); }

inline bool IsChecked(HWND Box) { return SendMessageA(Box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

inline TLogonWindows FindLogonWindows(HWND Dialog) {
  TLogonWindows W;
  W.Dialog = Dialog;
  HWND First = GetNextDlgTabItem(Dialog, nullptr, FALSE);
  for (HWND Item = First; Item && W.TabOrder.size() < 16;) {
    W.TabOrder.push_back(Item);
    Item = GetNextDlgTabItem(Dialog, Item, FALSE);
    if (Item == First) break;
  }
  return W;
}

// One script per dialog; the dialogs shown while the driver lives get the
// scripts in turn. A dialog that a script leaves open is cancelled after a
// few seconds, so a broken script fails its test instead of hanging it.
class TLogonDriver {
 public:
  using TScript = std::function<void(const TLogonWindows&)>;

  explicit TLogonDriver(std::vector<TScript> Scripts) : FScripts(std::move(Scripts)) {
    Current() = this;
    FTimer = SetTimer(nullptr, 0, 50, &TLogonDriver::Tick);
  }
  explicit TLogonDriver(TScript Script) : TLogonDriver(std::vector<TScript>{std::move(Script)}) {}
  ~TLogonDriver() {
    KillTimer(nullptr, FTimer);
    Current() = nullptr;
  }
  TLogonDriver(const TLogonDriver&) = delete;
  TLogonDriver& operator=(const TLogonDriver&) = delete;

  // How many dialogs were met (and given a script).
  int Shown() const { return FShown; }
  bool LeftOpen() const { return FLeftOpen; }

 private:
  static TLogonDriver*& Current() {
    static TLogonDriver* Driver = nullptr;
    return Driver;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (TLogonDriver* Driver = Current()) Driver->Step();
  }
  void Step() {
    HWND Dialog = FindWindowA("TfmLogin", nullptr);
    if (!Dialog || !IsWindowVisible(Dialog)) {
      FHandled = nullptr;
      return;
    }
    if (Dialog == FHandled) {
      if (GetTickCount() - FHandledAt > 5000) {
        FLeftOpen = true;
        PostMessageA(Dialog, WM_CLOSE, 0, 0);
      }
      return;
    }
    if (FRunning) return;
    FRunning = true;
    FHandled = Dialog;
    FHandledAt = GetTickCount();
    int Index = FShown++;
    if (Index < static_cast<int>(FScripts.size())) {
      FScripts[Index](FindLogonWindows(Dialog));
    } else {
      ADD_FAILURE() << "logon dialog number " << Index + 1 << " was not expected";
      PostMessageA(Dialog, WM_CLOSE, 0, 0);
    }
    FRunning = false;
  }

  std::vector<TScript> FScripts;
  UINT_PTR FTimer = 0;
  int FShown = 0;
  HWND FHandled = nullptr;
  DWORD FHandledAt = 0;
  bool FRunning = false;
  bool FLeftOpen = false;
};

}  // namespace logontest
