// Forms: top-level windows, created once with their final style.
//
//   TfmLogin::TfmLogin(TComponent* Owner)
//       : TForm(Owner, "TfmLogin", [] {
//           TFormParams P;
//           P.BorderStyle = TBorderStyle::bsDialog;
//           P.BorderIcons = biSystemMenu;
//           P.ClientWidth = 366;
//           P.ClientHeight = 209;
//           P.Position = TPosition::poScreenCenter;
//           return P;
//         }()) {
//     bnLogin = new TButton(this, {203, 176, 75, 25});
//     bnLogin->SetDefault(true);
//     bnLogin->SetModalResult(mrOk);
//   }
//   ...
//   int Result = Form->ShowModal();   // mrOk, mrCancel, ...
//
// The form owns its controls (see ui/Controls.h). Handlers that throw are
// reported through Application and the window procedure answers 0, so a
// throwing OnCloseQuery never lets the window be destroyed.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "ui/Application.h"
#include "ui/Controls.h"

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum class TPosition { poDesigned, poScreenCenter };

// Everything that fixes a form's window when it is made.
struct TFormParams {
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
  // Added to what the border style needs: WS_EX_TOPMOST, WS_EX_TOOLWINDOW,
  // WS_EX_LAYERED, WS_EX_NOACTIVATE, ...
  DWORD ExStyle = 0;
  // In the design's units (pixels at 96 DPI), as the controls' rectangles.
  int ClientWidth = 320;
  int ClientHeight = 240;
  TPosition Position = TPosition::poDesigned;
  // Screen position of the window with poDesigned, in real pixels.
  int Left = 0;
  int Top = 0;
  TFont Font;
  TColor Color = clBtnFace;
  // With WS_EX_LAYERED: pixels of this colour are transparent (a colour key);
  // without a key a layered form is drawn opaque.
  bool TransparentColor = false;
  TColor TransparentColorValue = clFuchsia;
};

class TButton;
class TPageControl;

// A top-level window whose window class name is the form's class name, so
// other processes can find it by that name.
class TForm : public TWinControl {
 public:
  TForm(TComponent* Owner, const char* ClassName, const TFormParams& Params = TFormParams());
  ~TForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  const std::string& ClassName() const { return FClassName; }
  void SetPosition(TPosition Position) { FPosition = Position; }
  // In real pixels.
  void SetClientSize(int Width, int Height);

  void Show();
  void Hide();
  void SetVisible(bool Visible) override;
  // Asks OnCloseQuery; the main form's close ends the application, a modal
  // form's sets ModalResult to mrCancel, any other form hides.
  void Close();
  // OnCloseQuery's answer (true without a handler).
  bool CloseQuery();

  // Shows the form with every other window of the program disabled and
  // handles messages until ModalResult is set (and OnCloseQuery agrees) or
  // the application terminates (then mrCancel). An exception of OnShow
  // leaves ShowModal, with the form hidden and the other windows enabled.
  TModalResult ShowModal();
  bool Modal() const { return FModal; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Result) { FModalResult = Result; }

  // The control that gets the focus when the form is shown or activated.
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);

  // Enter presses the default button, Esc the cancel button (set by the buttons).
  TButton* DefaultButton() const { return FDefaultButton; }
  TButton* CancelButton() const { return FCancelButton; }
  void SetDefaultButton(TButton* Button);
  void SetCancelButton(TButton* Button);

  // The tooltip window of the form's hints, made on first use.
  HWND ToolTip();

  // Keyboard navigation of the message loop, before the dialog manager's:
  // Tab and Shift+Tab through the controls (a page control's tab strip
  // among them), and Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp
  // through the pages of the page control, as in property sheets. True
  // when Msg was one of those keys and has been handled.
  bool DialogKey(const MSG& Msg);
  // The control that Tab (or Shift+Tab) reaches from From, which may itself
  // be unreachable by now (disabled, hidden); nullptr when there is none.
  HWND NextTabStop(HWND From, bool Backward) const;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  // Runs just before the window becomes visible.
  TNotifyEvent OnShow;
  std::function<void(TComponent* Sender, bool& CanClose)> OnCloseQuery;

 protected:
  // Messages of the form's window; the default handles closing, keyboard
  // navigation and the reflection to controls.
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  friend class TButton;
  friend class TWinControl;
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void FocusFirst();
  // The window moved to a monitor of another DPI (or its DPI changed):
  // everything is laid out again for it, in the window rectangle suggested.
  void ChangeDpi(int NewDpi, const RECT& Suggested);
  void NextControl(WPARAM WParam, LPARAM LParam);
  // From had the focus and can take it no longer: it goes on to the next
  // control, or to the form, so that the keyboard keeps working.
  void FocusNextAfter(HWND From);
  // The page control that the page keys switch: the one holding the
  // focus, else the form's first one that the user can reach.
  TPageControl* PageKeyTarget() const;
  // The button that Enter presses and that wears the default frame: a
  // focused push button of the form while it has the focus, as in dialogs,
  // otherwise the default button.
  TButton* ActingDefaultButton() const;
  // A control of the form is being freed: nothing may point at it any longer.
  void ControlGone(TWinControl* Control);
  std::string FClassName;
  int FDpi;
  TPosition FPosition;
  bool FShown = false;
  bool FModal = false;
  TModalResult FModalResult = mrNone;
  TWinControl* FActiveControl = nullptr;
  TButton* FDefaultButton = nullptr;
  TButton* FCancelButton = nullptr;
  // A label's access key moved the focus to its control: the dialog
  // manager's following "next control" step is not wanted.
  bool FSkipNextTab = false;
  HWND FToolTip = nullptr;
};

// A form made for one occasion (a dialog, an announcement), owned by the
// application and freed on every path out of the scope that holds it. A
// failing create event is the application's to report, as for CreateForm.
template <class T>
class TFormHolder {
 public:
  TFormHolder() : FForm(new T(Application)) { FForm->AfterConstruction(); }
  ~TFormHolder() { FForm->Free(); }
  TFormHolder(const TFormHolder&) = delete;
  TFormHolder& operator=(const TFormHolder&) = delete;
  T* operator->() const { return FForm; }

 private:
  T* FForm;
};

template <class T>
void TApplication::CreateForm(T*& Reference) {
  T* Instance = new T(this);
  Reference = Instance;
  Instance->AfterConstruction();
  if constexpr (std::is_base_of_v<TForm, T>) {
    if (!FMainForm) FMainForm = Instance;
  }
}
