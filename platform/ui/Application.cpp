// The application object: message loop, exception boundary, forms.
#include "ui/Application.h"

#include <algorithm>

#include <commctrl.h>

#include "ui/Forms.h"
#include "ui/WindowClass.h"

TApplication* Application = nullptr;

// ---------------------------------------------------------------------------

namespace {

const char kApplicationClass[] = "TApplication";

LRESULT CALLBACK ApplicationWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Closing the task-bar button's window means closing the program's main form.
  if (Msg == WM_CLOSE && Application) {
    Application->Dispatch(Application, [] {
      if (Application->MainForm()) Application->MainForm()->Close();
    });
    return 0;
  }
  // Logging off or shutting down: the process is about to be ended.
  if (Msg == WM_ENDSESSION && WParam && Application) Application->Terminate();
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  Application = this;
  INITCOMMONCONTROLSEX Controls{sizeof(Controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&Controls);
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  EnsureWindowClass(kApplicationClass, ApplicationWndProc);
  FHandle = CreateWindowExA(
      0, kApplicationClass, "", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr, Instance, nullptr);
}

TApplication::~TApplication() {
  // Forms and data modules go first, in the reverse order of their creation,
  // while the application window they belong to still exists.
  DestroyComponents();
  FMainForm = nullptr;
  if (FHandle) DestroyWindow(FHandle);
  if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(const std::string& Title) {
  FTitle = Title;
  if (FHandle) SetWindowTextA(FHandle, FTitle.c_str());
}

void TApplication::Run() {
  if (!FMainForm) return;
  Dispatch(this, [this] {
    if (ShowMainForm) FMainForm->Show();
  });
  while (!FTerminated) Dispatch(this, [this] { HandleMessage(); });
}

bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  // Keyboard navigation (Tab, Esc, Enter) inside the window that has the focus.
  HWND Top = GetAncestor(Msg.hwnd, GA_ROOT);
  if (Top && Msg.message == WM_KEYDOWN) {
    // Our forms walk Tab and the page keys themselves; the dialog manager
    // skips a tab strip and knows no page keys.
    auto* Form = dynamic_cast<TForm*>(TWinControl::FromHandle(Top));
    bool Handled = false;
    if (Form) Dispatch(Form, [&] { Handled = Form->DialogKey(Msg); });
    if (Handled) return true;
  }
  if (!(Top && IsDialogMessageW(Top, &Msg))) {
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG Msg;
  while (ProcessMessage(Msg)) {
  }
}

void TApplication::HandleMessage() {
  MSG Msg;
  if (!ProcessMessage(Msg)) WaitMessage();
}

void TApplication::Terminate() {
  // Terminated holds from now on, so a cycle that is still unwinding sees it
  // before the quit message comes round.
  FTerminated = true;
  PostQuitMessage(0);
}

void TApplication::HandleException(TComponent* Sender, const Exception& E) {
  if (dynamic_cast<const EAbort*>(&E)) return;
  try {
    if (OnException)
      OnException(Sender, E);
    else
      ShowException(E);
  } catch (...) {
    // The handler is the last stop; nothing may leave it towards the system.
  }
}

void TApplication::ShowException(const Exception& E) {
  std::string Msg = E.Message();
  // Unsigned: a last letter above 127 (Cyrillic, accented) gets its full stop too.
  if (!Msg.empty() && static_cast<unsigned char>(Msg.back()) > '.') Msg += '.';
  MessageBox(Msg, FTitle, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
  HWND Owner = GetActiveWindow();
  return ::MessageBoxA(Owner, Text.c_str(), Caption.c_str(), Flags);
}

int TApplication::UnicodeMessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
  HWND Owner = GetActiveWindow();
  return ::MessageBoxW(Owner, WideFromUtf8(Text).c_str(), WideFromUtf8(Caption).c_str(), Flags);
}

void TApplication::MainFormVisibilityChanged(bool Visible) {
  if (FHandle) ShowWindow(FHandle, Visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// ---------------------------------------------------------------------------

void TDataModule::AfterConstruction() {
  if (OnCreate) Application->Dispatch(this, [this] { OnCreate(this); });
}

void TDataModule::BeforeDestruction() {
  if (OnDestroy) Application->Dispatch(this, [this] { OnDestroy(this); });
}

namespace {

// Handles the window messages waiting now; without an application object
// (a helper thread's own loop) they are dispatched directly.
void DispatchWaitingMessages() {
  if (Application) {
    if (!Application->Terminated()) Application->ProcessMessages();
    if (Application->Terminated()) Abort();
    return;
  }
  MSG Msg;
  while (PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
    if (Msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(Msg.wParam));
      Abort();
    }
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
  }
}

}  // namespace

TWaitEnd WaitHandlingMessages(HANDLE Handle, const std::function<DWORD()>& Remaining) {
  for (;;) {
    DispatchWaitingMessages();
    DWORD Result = MsgWaitForMultipleObjects(1, &Handle, FALSE, Remaining(), QS_ALLINPUT);
    if (Result == WAIT_OBJECT_0) return TWaitEnd::Signalled;
    if (Result == WAIT_OBJECT_0 + 1) continue;
    return Result == WAIT_TIMEOUT ? TWaitEnd::TimedOut : TWaitEnd::Failed;
  }
}
