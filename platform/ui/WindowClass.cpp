// Window classes registered once per module.
#include "ui/WindowClass.h"

#include <string>

#include "sys/SysUtils.h"

// Looks the name up in this module and registers it only when absent, so a repeated call returns
// early and the Proc, Style and Background of the first call stay in force.
void EnsureWindowClass(const char* Name, WNDPROC Proc, UINT Style, HBRUSH Background) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  const std::wstring WideName = WideFromUtf8(Name);
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof(Class);
  if (GetClassInfoExW(Instance, WideName.c_str(), &Class)) return;
  // Cleared again so that nothing from the lookup reaches the registration.
  Class = WNDCLASSEXW{};
  Class.cbSize = sizeof(Class);
  Class.style = Style;
  Class.lpfnWndProc = Proc;
  Class.hInstance = Instance;
  Class.hIcon = LoadIconA(Instance, "MAINICON");
  Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  Class.hbrBackground = Background;
  Class.lpszClassName = WideName.c_str();
  if (!RegisterClassExW(&Class)) RaiseLastOSError();
}
