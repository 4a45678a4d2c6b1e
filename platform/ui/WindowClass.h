// Registers a window class of this module once, on first use.
#pragma once

#include "sys/Win32.h"

// Raises EOSError when the class cannot be registered. Windows of the class
// get the program's icon "MAINICON".
void EnsureWindowClass(const char* Name, WNDPROC Proc, UINT Style = 0, HBRUSH Background = nullptr);
