// An application object for each test, whose exceptions are collected
// instead of shown, and helpers that read windows back through Win32.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/Forms.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A form owned by the application; freed with it at the end of the test.
  TForm* NewForm(const TFormParams& Params = TFormParams(), const char* ClassName = "TUiTestForm");
  // Handles the messages that are waiting (posted input among them).
  void Pump();

  std::unique_ptr<TApplication> App;
  std::vector<std::string> Errors;
};

std::string ClassOf(HWND Wnd);
std::string TextOf(HWND Wnd);
RECT ClientRectOf(HWND Wnd);
// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND Wnd);
LONG StyleOf(HWND Wnd);
LONG ExStyleOf(HWND Wnd);
// The colour of one pixel of what the control paints (through WM_PRINTCLIENT).
COLORREF PaintedPixel(HWND Wnd, int X, int Y);
