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
// focus, with ExStyle added; Top is where it stays when its place in the
// corner of the work area cannot be found.
TFormParams NotifyFormParams(int ClientWidth, int ClientHeight, int Top, DWORD ExStyle = 0);
// The rounded background filling the window, and the title across its top.
TShape* NewNotifyShape(TForm* Form, int ClientWidth, int ClientHeight);
TLabel* NewNotifyTitle(TForm* Form, int ClientWidth);
// An underlined link anchored at the bottom right.
TLabel* NewNotifyLink(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption);
// A link lights up while the mouse is over it: another colour, no underline.
void SetLinkHot(TLabel* La, bool Hot);
// Puts Form in the bottom right corner of the primary display's work area
// (above the task bar when that is at the bottom), hides the application's
// own window and starts Closing. When the work area cannot be read it raises
// EOSError: the window keeps its designed place and stays open until a link
// is clicked.
void ShowAboveTaskbar(TForm* Form, TTimer* Closing);

// What both notification windows are made of: the rounded background, the
// title, a "Cancel" link, the panel their text goes in and the timer that
// closes them. The window is placed above the task bar while it becomes
// visible, and its closing timer starts then.
class TNotifyForm : public TForm {
 public:
  TShape* shClient;
  TLabel* laTitle;
  TLabel* laCancel;
  TPanel* paText;
  TTimer* tiClosing;

  void FormDestroy(TComponent* Sender);
  void FormShow(TComponent* Sender);
  void tiClosingTimer(TComponent* Sender);
  void laCancelClick(TComponent* Sender);
  void LinkMouseEnter(TComponent* Sender);
  void LinkMouseLeave(TComponent* Sender);
  // The window went by its closing timer, not by the user's choice.
  bool ClosedByTimer() const { return FClosedByTimer; }

 protected:
  TNotifyForm(TComponent* Owner, const char* ClassName, const TFormParams& Params);
  // A link at the bottom right that lights up under the mouse.
  TLabel* NewLink(const TBounds& Bounds, const std::string& Caption, TNotifyEvent OnClick);
  // laCancel, then the text panel: in this order they follow the window's
  // own links.
  void NewCancelAndPanel(const TBounds& CancelBounds, const TBounds& PanelBounds);
  // The closing interval, the plain shape where layered windows are missing,
  // and the texts of the title and of "Cancel"; for the create event.
  void LocalizeFrame();
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  bool FClosedByTimer = false;
};
