#include "core/uData.h"

// Temporary: only the first step of uninstalling is built, ending a running
// resident instance; the autostart value and the entry among the installed
// programs come with the installation code.
void TdmResource::Uninstall(bool) {
  if (HWND Resident = FindResidentWindow()) SendMessageA(Resident, WM_RESIDENTCLOSE, 0, 0);
}
