// Routines shared by the notification windows: both are borderless rounded
// pop-ups above the task bar with the same font, links at the bottom right
// and a timer that closes them.
#pragma once

#include <string>

#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"

// Height in pixels of the task bar ("Shell_TrayWnd"), from its window
// rectangle; raises EOSError when there is no task bar or its rectangle
// cannot be read.
int GetTaskbarHeight();

// The windows' own font; titles and links vary it.
TFont NotifyFont();
// A pop-up of that client size on top of the others, taking no keyboard
// focus, with ExStyle added; Top is where it stays when its place above the
// task bar cannot be found.
TFormParams NotifyFormParams(int ClientWidth, int ClientHeight, int Top, DWORD ExStyle = 0);
// The rounded background filling the window, and the title across its top.
TShape* NewNotifyShape(TForm* Form, int ClientWidth, int ClientHeight);
TLabel* NewNotifyTitle(TForm* Form, int ClientWidth);
// An underlined link anchored at the bottom right.
TLabel* NewNotifyLink(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption);
// A link lights up while the mouse is over it: another colour, no underline.
void SetLinkHot(TLabel* La, bool Hot);
// Puts Form at the right above the task bar, hides the application's own
// window and starts Closing. Without a task bar it raises EOSError once the
// window is at the right: it keeps its designed top and stays open until a
// link is clicked.
void ShowAboveTaskbar(TForm* Form, TTimer* Closing);
