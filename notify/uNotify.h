// Routines shared by the notification windows.
#pragma once

// Height in pixels of the task bar ("Shell_TrayWnd"), from its window
// rectangle; raises EOSError when there is no task bar or its rectangle
// cannot be read.
int GetTaskbarHeight();
