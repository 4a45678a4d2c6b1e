#include "ui/Forms.h"

#include <algorithm>

#include "ui/WindowClass.h"

TApplication* Application = nullptr;

// ---------------------------------------------------------------------------

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) {
    auto& Siblings = FOwner->FComponents;
    Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
  }
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) FComponents.back()->Free();
}

void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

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
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  Application = this;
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
  if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  // Keyboard navigation (Tab, Esc, Enter) inside the window that has the focus.
  HWND Top = GetAncestor(Msg.hwnd, GA_ROOT);
  if (!(Top && IsDialogMessageA(Top, &Msg))) {
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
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
  if (!Msg.empty() && Msg.back() > '.') Msg += '.';
  MessageBox(Msg, FTitle, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
  HWND Owner = GetActiveWindow();
  return ::MessageBoxA(Owner, Text.c_str(), Caption.c_str(), Flags);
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

// ---------------------------------------------------------------------------

namespace {

DWORD StyleOf(TBorderStyle Border, unsigned Icons) {
  DWORD Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  switch (Border) {
    case TBorderStyle::bsNone:
      return Style | WS_POPUP;
    case TBorderStyle::bsSingle:
      Style |= WS_CAPTION | WS_BORDER;
      break;
    case TBorderStyle::bsSizeable:
      Style |= WS_CAPTION | WS_THICKFRAME;
      break;
    case TBorderStyle::bsDialog:
      Style |= WS_CAPTION | DS_MODALFRAME | WS_DLGFRAME;
      break;
    case TBorderStyle::bsToolWindow:
      Style |= WS_CAPTION | WS_BORDER;
      break;
  }
  if (Icons & biSystemMenu) {
    Style |= WS_SYSMENU;
    // A dialog border has no room for the sizing boxes.
    if (Border != TBorderStyle::bsDialog && Border != TBorderStyle::bsToolWindow) {
      if (Icons & biMinimize) Style |= WS_MINIMIZEBOX;
      if (Icons & biMaximize) Style |= WS_MAXIMIZEBOX;
    }
  }
  return Style;
}

DWORD ExStyleOf(TBorderStyle Border) {
  switch (Border) {
    case TBorderStyle::bsDialog:
      return WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    case TBorderStyle::bsToolWindow:
      return WS_EX_TOOLWINDOW;
    default:
      return 0;
  }
}

}  // namespace

TForm::TForm(TComponent* Owner, const char* ClassName) : TComponent(Owner), FClassName(ClassName) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  EnsureWindowClass(FClassName.c_str(), StaticWndProc, CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  HWND OwnerWindow = Application ? Application->Handle() : nullptr;
  FHandle = CreateWindowExA(ExStyleOf(FBorderStyle), FClassName.c_str(), "", StyleOf(FBorderStyle, FBorderIcons),
                            CW_USEDEFAULT, CW_USEDEFAULT, 320, 240, OwnerWindow, nullptr, Instance, this);
  if (!FHandle) RaiseLastOSError();
}

TForm::~TForm() {
  if (FHandle) {
    SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

void TForm::AfterConstruction() {
  if (OnCreate) Application->Dispatch(this, [this] { OnCreate(this); });
}

void TForm::BeforeDestruction() {
  if (OnDestroy) Application->Dispatch(this, [this] { OnDestroy(this); });
}

LRESULT CALLBACK TForm::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* Create = reinterpret_cast<CREATESTRUCTA*>(LParam);
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
  }
  auto* Form = reinterpret_cast<TForm*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
  if (!Form || !Application) return DefWindowProcA(Wnd, Msg, WParam, LParam);
  if (Msg == WM_NCCREATE) Form->FHandle = Wnd;
  LRESULT Result = 0;
  bool Done = false;
  Application->Dispatch(Form, [&] {
    Result = Form->WndProc(Msg, WParam, LParam);
    Done = true;
  });
  return Done ? Result : DefWindowProcA(Wnd, Msg, WParam, LParam);
}

LRESULT TForm::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_CLOSE) {
    Close();
    return 0;
  }
  return DefWindowProcA(FHandle, Msg, WParam, LParam);
}

std::string TForm::Caption() const {
  int Length = GetWindowTextLengthA(FHandle);
  std::string Text(static_cast<size_t>(Length) + 1, '\0');
  Text.resize(static_cast<size_t>(GetWindowTextA(FHandle, Text.data(), Length + 1)));
  return Text;
}

void TForm::SetCaption(const std::string& Caption) { SetWindowTextA(FHandle, Caption.c_str()); }

void TForm::ApplyStyle() {
  // Keep the client area: the design gives client sizes, not window sizes.
  int Width = ClientWidth(), Height = ClientHeight();
  DWORD Visible = GetWindowLongA(FHandle, GWL_STYLE) & WS_VISIBLE;
  SetWindowLongA(FHandle, GWL_STYLE, static_cast<LONG>(StyleOf(FBorderStyle, FBorderIcons) | Visible));
  SetWindowLongA(FHandle, GWL_EXSTYLE, static_cast<LONG>(ExStyleOf(FBorderStyle)));
  SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  SetClientSize(Width, Height);
}

void TForm::SetBorderStyle(TBorderStyle Style) {
  FBorderStyle = Style;
  ApplyStyle();
}

void TForm::SetBorderIcons(unsigned Icons) {
  FBorderIcons = Icons;
  ApplyStyle();
}

void TForm::SetClientSize(int Width, int Height) {
  RECT R{0, 0, Width, Height};
  AdjustWindowRectEx(&R, static_cast<DWORD>(GetWindowLongA(FHandle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(FHandle, GWL_EXSTYLE)));
  SetWindowPos(FHandle, nullptr, 0, 0, R.right - R.left, R.bottom - R.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::ClientWidth() const {
  RECT R{};
  GetClientRect(FHandle, &R);
  return R.right - R.left;
}

int TForm::ClientHeight() const {
  RECT R{};
  GetClientRect(FHandle, &R);
  return R.bottom - R.top;
}

void TForm::SetBounds(int Left, int Top, int Width, int Height) {
  SetWindowPos(FHandle, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {
RECT WindowRectOf(HWND Wnd) {
  RECT R{};
  GetWindowRect(Wnd, &R);
  return R;
}
}  // namespace

int TForm::Width() const {
  RECT R = WindowRectOf(FHandle);
  return R.right - R.left;
}
int TForm::Height() const {
  RECT R = WindowRectOf(FHandle);
  return R.bottom - R.top;
}

bool TForm::Visible() const { return IsWindowVisible(FHandle) != FALSE; }

void TForm::Show() {
  if (!FShown && FPosition == TPosition::poScreenCenter) {
    SetBounds((GetSystemMetrics(SM_CXSCREEN) - Width()) / 2, (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2, Width(),
              Height());
  }
  FShown = true;
  if (Application && Application->MainForm() == this) Application->MainFormVisibilityChanged(true);
  ShowWindow(FHandle, SW_SHOW);
  SetForegroundWindow(FHandle);
  if (OnShow) OnShow(this);
}

void TForm::Hide() {
  ShowWindow(FHandle, SW_HIDE);
  if (Application && Application->MainForm() == this) Application->MainFormVisibilityChanged(false);
}

void TForm::Close() {
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  if (!CanClose) return;
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}
