// The application object and data modules.
//
// Every entry point from the system (window procedures, timers) runs through
// Application->Dispatch, which hands an exception to the application's
// handler instead of letting it reach Windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sys/Classes.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TExceptionEvent = std::function<void(TComponent* Sender, const Exception& E)>;

class TForm;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Title);
  // The hidden top-level window that carries the program's task-bar button.
  HWND Handle() const { return FHandle; }
  TForm* MainForm() const { return FMainForm; }

  bool ShowMainForm = true;
  TExceptionEvent OnException;

  // Creates a form or data module owned by the application and stores it in
  // Reference before its create event runs; the first form becomes the main
  // form. Defined in ui/Forms.h.
  template <class T>
  void CreateForm(T*& Reference);

  // Without a main form Run returns at once; otherwise it shows the main
  // form (when ShowMainForm) and handles messages until Terminated.
  void Run();
  void ProcessMessages();
  void HandleMessage();  // waits for one message
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // An exception that reached the message loop: EAbort is dropped, others go
  // to OnException, or to the standard error box when none is set. Never throws.
  void HandleException(TComponent* Sender, const Exception& E);
  // Calls F and hands any exception to HandleException; for every entry
  // point from the system (window procedures, timers). True when F returned.
  template <class F>
  bool Dispatch(TComponent* Sender, F&& Fn) noexcept;
  void ShowException(const Exception& E);
  // Texts in the ANSI code page; UnicodeMessageBox takes them in UTF-8.
  int MessageBox(const std::string& Text, const std::string& Caption, UINT Flags);
  int UnicodeMessageBox(const std::string& Text, const std::string& Caption, UINT Flags);

  // The main form was shown or hidden: the application window's task-bar
  // button follows it.
  void MainFormVisibilityChanged(bool Visible);

 private:
  bool ProcessMessage(MSG& Msg);
  std::string FTitle;
  HWND FHandle = nullptr;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
};

extern TApplication* Application;

// How a wait on a handle ended.
enum class TWaitEnd { Signalled, TimedOut, Failed };
// Waits for Handle while the window messages go on being handled, as the
// message loop would handle them, so that a blocking step of the single
// thread never stops the program answering; Remaining gives the
// milliseconds left each time (INFINITE for no limit). A close request that
// arrives meanwhile ends the wait with the silent EAbort.
TWaitEnd WaitHandlingMessages(HANDLE Handle, const std::function<DWORD()>& Remaining);

template <class F>
bool TApplication::Dispatch(TComponent* Sender, F&& Fn) noexcept {
  try {
    Fn();
    return true;
  } catch (const Exception& E) {
    HandleException(Sender, E);
  } catch (const std::exception& E) {
    HandleException(Sender, Exception(E.what()));
  } catch (...) {
    HandleException(Sender, Exception("Unknown exception"));
  }
  return false;
}

// A non-visual container for operations and timers, with create and destroy events.
class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
  void AfterConstruction() override;
  void BeforeDestruction() override;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
};
