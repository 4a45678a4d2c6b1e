// Components, the application object, data modules and forms.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "sys/SysUtils.h"
#include "sys/Win32.h"

// A component may own others; an owner frees what it owns, the last created
// first. Free a component with Free() so that its destroy event runs while
// the whole object still exists.
class TComponent {
 public:
  explicit TComponent(TComponent* Owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  void DestroyComponents();

  // Run once the most derived constructor has finished / before any destructor runs.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  void Free();

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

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
  // Reference before its create event runs; the first form becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    T* Instance = new T(this);
    Reference = Instance;
    Instance->AfterConstruction();
    if constexpr (std::is_base_of_v<TForm, T>) {
      if (!FMainForm) FMainForm = Instance;
    }
  }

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
  // point from the system (window procedures, timers).
  template <class F>
  void Dispatch(TComponent* Sender, F&& Fn) noexcept;
  void ShowException(const Exception& E);
  int MessageBox(const std::string& Text, const std::string& Caption, UINT Flags);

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

template <class F>
void TApplication::Dispatch(TComponent* Sender, F&& Fn) noexcept {
  try {
    Fn();
  } catch (const Exception& E) {
    HandleException(Sender, E);
  } catch (const std::exception& E) {
    HandleException(Sender, Exception(E.what()));
  } catch (...) {
    HandleException(Sender, Exception("Unknown exception"));
  }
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

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum class TPosition { poDesigned, poScreenCenter };

// A top-level window whose window class name is the form's class name, so
// other processes can find it by that name.
class TForm : public TComponent {
 public:
  TForm(TComponent* Owner, const char* ClassName);
  ~TForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  const std::string& ClassName() const { return FClassName; }
  HWND Handle() const { return FHandle; }

  std::string Caption() const;
  void SetCaption(const std::string& Caption);
  void SetBorderStyle(TBorderStyle Style);
  void SetBorderIcons(unsigned Icons);
  void SetPosition(TPosition Position) { FPosition = Position; }
  void SetClientSize(int Width, int Height);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetBounds(int Left, int Top, int Width, int Height);
  int Width() const;
  int Height() const;

  bool Visible() const;
  void Show();
  void Hide();
  // Asks OnCloseQuery; the main form's close ends the application, any other form hides.
  void Close();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  std::function<void(TComponent* Sender, bool& CanClose)> OnCloseQuery;

 protected:
  // Messages of the form's window; the default handles closing and passes
  // everything else to the system.
  virtual LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam);

 private:
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void ApplyStyle();
  std::string FClassName;
  HWND FHandle = nullptr;
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  unsigned FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = TPosition::poDesigned;
  bool FShown = false;
};
