// Registers a window class of this module once, on first use.
#pragma once

#include "sys/Win32.h"

// Raises EOSError when the class cannot be registered. Windows of the class
// get the program's icon "MAINICON". The classes are Unicode, so that every
// window keeps its text in UTF-16: Proc passes what it does not handle to
// DefWindowProcW.
void EnsureWindowClass(const char* Name, WNDPROC Proc, UINT Style = 0, HBRUSH Background = nullptr);
