// Reading windows and the registry back through Win32, and the program's
// real executable started beside a test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ui/Application.h"
#include "ui/Controls.h"

namespace windowtest {

struct TRect {
  int Left, Top, Width, Height;
  bool operator==(const TRect&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TRect& R) {
  return Out << "{" << R.Left << ", " << R.Top << ", " << R.Width << ", " << R.Height << "}";
}

// The window's rectangle in its parent's client area.
inline TRect RectInParent(HWND Wnd) {
  RECT R;
  GetWindowRect(Wnd, &R);
  MapWindowPoints(nullptr, GetParent(Wnd), reinterpret_cast<POINT*>(&R), 2);
  return {R.left, R.top, R.right - R.left, R.bottom - R.top};
}

inline std::string WindowText(HWND Wnd) {
  char Text[2048] = "";
  GetWindowTextA(Wnd, Text, sizeof(Text));
  return Text;
}

// Where a control of the window under test stands, and what it reads.
struct TPlacement {
  TWinControl* Control;
  TWinControl* Parent;
  TRect Rect;
  const char* Text;  // nullptr: filled in at run time
};

inline void ExpectPlacements(std::initializer_list<TPlacement> Placements) {
  for (const TPlacement& P : Placements) {
    SCOPED_TRACE(WindowText(P.Control->Handle()));
    EXPECT_EQ(GetParent(P.Control->Handle()), P.Parent->Handle());
    EXPECT_EQ(RectInParent(P.Control->Handle()), P.Rect);
    if (P.Text) {
      EXPECT_EQ(WindowText(P.Control->Handle()), P.Text);
    }
  }
}

// Handles this thread's messages until Condition holds or the time is up.
template <class F>
bool PumpUntil(F Condition, DWORD TimeoutMs) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < TimeoutMs;) {
    if (Condition()) return true;
    Application->ProcessMessages();
    Sleep(10);
  }
  return Condition();
}

template <class F>
bool WaitFor(F Condition, DWORD TimeoutMs) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < TimeoutMs; Sleep(50))
    if (Condition()) return true;
  return Condition();
}

// Paints the control (through WM_PRINTCLIENT, on a white ground) into a
// bitmap of its client size and hands each pixel of its top Rows rows to
// Pixel(X, Y, Colour), column by column.
template <class F>
void ForEachPrintedPixel(HWND Wnd, F&& Pixel, int Rows = INT_MAX) {
  RECT R;
  GetClientRect(Wnd, &R);
  HDC Screen = GetDC(nullptr);
  HDC DC = CreateCompatibleDC(Screen);
  HBITMAP Bitmap = CreateCompatibleBitmap(Screen, R.right, R.bottom);
  HGDIOBJ Old = SelectObject(DC, Bitmap);
  FillRect(DC, &R, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SendMessageA(Wnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC), PRF_CLIENT);
  for (int X = 0; X < R.right; ++X)
    for (int Y = 0; Y < Rows && Y < R.bottom; ++Y) Pixel(X, Y, GetPixel(DC, X, Y));
  SelectObject(DC, Old);
  DeleteObject(Bitmap);
  DeleteDC(DC);
  ReleaseDC(nullptr, Screen);
}

// How many pixels of the top Rows rows that the control paints are of Color
// or close to it: the pixels of a caption drawn in that colour, edges
// smoothed or not.
inline int PixelsOfColour(HWND Wnd, int Rows, COLORREF Color) {
  int Count = 0;
  ForEachPrintedPixel(
      Wnd,
      [&](int, int, COLORREF P) {
        if (std::abs(GetRValue(P) - GetRValue(Color)) + std::abs(GetGValue(P) - GetGValue(Color)) +
                std::abs(GetBValue(P) - GetBValue(Color)) <
            48)
          ++Count;
      },
      Rows);
  return Count;
}

// The values of a registry key, all of which must be strings.
inline std::map<std::string, std::string> StringValues(HKEY Root, const std::string& Path) {
  std::map<std::string, std::string> Values;
  for (const std::string& Name : testsupport::ValueNames(Root, Path)) {
    DWORD Type = 0;
    std::string Data;
    testsupport::GetRawValue(Root, Path, Name, Type, Data);
    EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ)) << Name;
    Values[Name] = Data.empty() ? Data : Data.substr(0, Data.size() - 1);
  }
  return Values;
}

struct TBox {
  std::string Caption;
  std::string Text;
};

inline BOOL CALLBACK AddStaticText(HWND Child, LPARAM Param) {
  char Class[64] = "";
  GetClassNameA(Child, Class, sizeof(Class));
  if (lstrcmpiA(Class, "Static") == 0) *reinterpret_cast<std::string*>(Param) += WindowText(Child);
  return TRUE;
}

// The static texts of a dialog window, one after the other.
inline std::string StaticTexts(HWND Box) {
  std::string Texts;
  EnumChildWindows(Box, AddStaticText, reinterpret_cast<LPARAM>(&Texts));
  return Texts;
}

struct TChildSearch {
  std::string Text;
  HWND Found = nullptr;
};

inline BOOL CALLBACK MatchChildText(HWND Child, LPARAM Param) {
  auto* Search = reinterpret_cast<TChildSearch*>(Param);
  if (WindowText(Child) != Search->Text) return TRUE;
  Search->Found = Child;
  return FALSE;
}

// The first child window (at any depth) with this text, or nullptr.
inline HWND FindChildByText(HWND Parent, const std::string& Text) {
  TChildSearch Search{Text};
  EnumChildWindows(Parent, MatchChildText, reinterpret_cast<LPARAM>(&Search));
  return Search.Found;
}

inline BOOL CALLBACK MatchChildUtf8Text(HWND Child, LPARAM Param) {
  auto* Search = reinterpret_cast<TChildSearch*>(Param);
  if (testsupport::WindowTextUtf8(Child) != Search->Text) return TRUE;
  Search->Found = Child;
  return FALSE;
}

// The same for a text in UTF-8, read in Unicode.
inline HWND FindChildByUtf8Text(HWND Parent, const std::string& Text) {
  TChildSearch Search{Text};
  EnumChildWindows(Parent, MatchChildUtf8Text, reinterpret_cast<LPARAM>(&Search));
  return Search.Found;
}

// The visible message box of process Pid, or nullptr.
inline HWND FindBox(DWORD Pid) {
  for (HWND Box = nullptr; (Box = FindWindowExA(nullptr, Box, "#32770", nullptr)) != nullptr;) {
    DWORD Owner = 0;
    GetWindowThreadProcessId(Box, &Owner);
    if (Owner == Pid && IsWindowVisible(Box)) return Box;
  }
  return nullptr;
}

// Waits on a thread of its own for the next message box of this process,
// reads it and presses OK, while the test's thread sits in the box.
class TBoxWatcher {
 public:
  explicit TBoxWatcher(DWORD TimeoutMs = 10000) : FTimeout(TimeoutMs), FThread([this] { Watch(); }) {}
  ~TBoxWatcher() { Stop(); }
  // Stops watching (at once when no box came) and returns what was seen.
  TBox Wait() {
    Stop();
    return FBox;
  }
  bool Seen() const { return FSeen; }

 private:
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  void Watch() {
    for (DWORD Start = GetTickCount(); !FSeen && !FStop && GetTickCount() - Start < FTimeout; Sleep(20)) {
      if (HWND Box = FindBox(GetCurrentProcessId())) {
        FBox = {WindowText(Box), StaticTexts(Box)};
        FSeen = true;
        PostMessageA(Box, WM_COMMAND, IDOK, 0);
      }
    }
  }
  DWORD FTimeout;
  std::atomic<bool> FStop{false}, FSeen{false};
  TBox FBox;
  std::thread FThread;
};

// The program's executable as another process; ended when the holder goes.
class TProgram {
 public:
  TProgram(const std::string& FileName, const std::string& Parameters) {
    std::string CommandLine = "\"" + FileName + "\" " + Parameters;
    STARTUPINFOA Startup{};
    Startup.cb = sizeof(Startup);
    if (!CreateProcessA(FileName.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &FInfo))
      ADD_FAILURE() << "cannot start " << CommandLine << ": " << GetLastError();
  }
  // A program whose name the ANSI code page may not hold.
  TProgram(const std::wstring& FileName, const std::wstring& Parameters) {
    std::wstring CommandLine = L"\"" + FileName + L"\" " + Parameters;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    if (!CreateProcessW(FileName.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &FInfo))
      ADD_FAILURE() << "cannot start a program by its Unicode name: " << GetLastError();
  }
  ~TProgram() {
    if (!FInfo.hProcess) return;
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(FInfo.hProcess, 1);
    WaitForSingleObject(FInfo.hProcess, 5000);
    CloseHandle(FInfo.hProcess);
    CloseHandle(FInfo.hThread);
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  DWORD Id() const { return FInfo.dwProcessId; }
  bool Ended(DWORD TimeoutMs) const {
    return FInfo.hProcess && WaitForSingleObject(FInfo.hProcess, TimeoutMs) == WAIT_OBJECT_0;
  }

 private:
  PROCESS_INFORMATION FInfo{};
};

inline HWND FindResident() { return FindWindowA("TfmMailvane", "Mailvane"); }

// A resident instance of the real executable, ended through its close message.
class TResident {
 public:
  explicit TResident(const std::string& FileName) : FProgram(FileName, "-STARTUP") {
    WaitFor([] { return FindResident() != nullptr; }, 20000);
  }
  ~TResident() { Close(); }
  bool Running() const { return FindResident() != nullptr && !FProgram.Ended(0); }
  void Close() {
    if (HWND Wnd = FindResident()) PostMessageA(Wnd, 0x0500, 0, 0);
    FProgram.Ended(10000);
    WaitFor([] { return FindResident() == nullptr; }, 5000);
  }
  const TProgram& Program() const { return FProgram; }

 private:
  TProgram FProgram;
};

}  // namespace windowtest
