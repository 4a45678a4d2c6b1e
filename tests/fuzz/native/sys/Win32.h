// Stands in for the Windows headers in the native fuzzing build: the few
// types and calls the fuzzed readers touch, served by NativeSystem.cpp with
// the contracts the system documents for them.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using HANDLE = void*;
using HWND = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LCID = DWORD;
using LCTYPE = DWORD;

#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define QS_ALLINPUT 0x04FFu
#define PM_REMOVE 1u
#define WM_QUIT 0x0012u
#define LOCALE_SLANGUAGE 0x0002u
#define LOCALE_SNATIVELANGNAME 0x0004u
#define LOCALE_SNATIVECTRYNAME 0x0008u

// wMonth counts from 1, so a lookup in a zero-based table of month names must subtract one. Each
// field is an unsigned 16-bit WORD, so a larger or negative number has to be refused before it is
// stored here.
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// The two halves of one 64-bit count of 100-nanosecond ticks since the start of 1601, joined as
// high * 2^32 + low.
struct FILETIME {
  DWORD dwLowDateTime, dwHighDateTime;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

void GetLocalTime(SYSTEMTIME* Time);
DWORD GetTickCount();
DWORD GetLastError();
BOOL SystemTimeToFileTime(const SYSTEMTIME* Time, FILETIME* Result);

HANDLE CreateEventA(void* Attributes, BOOL ManualReset, BOOL InitialState, const char* Name);
BOOL SetEvent(HANDLE Event);
BOOL CloseHandle(HANDLE Handle);
// A signalled handle is reported as WAIT_OBJECT_0 plus its index and waiting input as
// WAIT_OBJECT_0 + Count, so with one handle 0 means the event and 1 means messages.
DWORD MsgWaitForMultipleObjects(DWORD Count, HANDLE* Handles, BOOL WaitAll, DWORD Milliseconds, DWORD WakeMask);
BOOL PeekMessageA(MSG* Msg, HWND Window, UINT First, UINT Last, UINT Remove);
BOOL TranslateMessage(const MSG* Msg);
LPARAM DispatchMessageA(const MSG* Msg);
void PostQuitMessage(int ExitCode);

int GetLocaleInfoA(LCID Locale, DWORD Type, char* Buffer, int Size);
int GetLocaleInfoW(LCID Locale, LCTYPE Type, wchar_t* Buffer, int Size);
