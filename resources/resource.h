// Resource ids shared by the resource script and the program.
#ifndef MAILVANE_RESOURCE_H
#define MAILVANE_RESOURCE_H

// Resource ids shared by mailvane.rc and the code that loads the resources.
// The shell addresses icons by position, and positions follow the names'
// sort order in the resource directory: 0 MAINICON, 1 SECURITY, 2 UNINSTALL.

#define MAILVANE_ICON_MAIN "MAINICON"
#define MAILVANE_ICON_SECURITY "SECURITY"
#define MAILVANE_ICON_UNINSTALL "UNINSTALL"
#define MAILVANE_ICON_INDEX_UNINSTALL 2

// RCDATA: 256 bytes, KOI8-R byte -> Windows-1251 byte.
#define MAILVANE_RCDATA_KOI8R_TO_CP1251 101

#endif
