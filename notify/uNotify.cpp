#include "notify/uNotify.h"

#include "core/uData.h"

int GetTaskbarHeight() {
  HWND Taskbar = FindWindowA("Shell_TrayWnd", nullptr);
  if (!Taskbar) RaiseLastOSError();
  RECT R{};
  if (!GetWindowRect(Taskbar, &R)) RaiseLastOSError();
  return R.bottom - R.top;
}

void TdmResource::OpenMailProgram() { ExecuteFile(GetMailProgram(), SW_SHOWMAXIMIZED); }

// Temporary: the notification windows are not built yet; nothing is shown.
void TdmResource::ShowMailNotification() {}

