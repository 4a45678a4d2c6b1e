// Window classes registered once per module.
#include "ui/WindowClass.h"

#include "sys/SysUtils.h"

void EnsureWindowClass(const char* Name, WNDPROC Proc, UINT Style, HBRUSH Background) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA Class{};
  Class.cbSize = sizeof(Class);
  if (GetClassInfoExA(Instance, Name, &Class)) return;
  Class = WNDCLASSEXA{};
  Class.cbSize = sizeof(Class);
  Class.style = Style;
  Class.lpfnWndProc = Proc;
  Class.hInstance = Instance;
  Class.hIcon = LoadIconA(Instance, "MAINICON");
  Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  Class.hbrBackground = Background;
  Class.lpszClassName = Name;
  if (!RegisterClassExA(&Class)) RaiseLastOSError();
}
