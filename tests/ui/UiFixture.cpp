// An application object for each window-layer test.
#include "UiFixture.h"

namespace {
// A test that ended the application leaves its quit message behind; the
// next modal loop (a message box among them) would end at once.
void DropQuitMessage() {
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}
}  // namespace

void UiTest::SetUp() {
  DropQuitMessage();
  App = std::make_unique<TApplication>();
  App->SetTitle("UiTest");
  App->OnException = [this](TComponent*, const Exception& E) { Errors.push_back(E.Message()); };
}

void UiTest::TearDown() {
  App.reset();
  DropQuitMessage();
}

TForm* UiTest::NewForm(const TFormParams& Params, const char* ClassName) {
  auto* Form = new TForm(App.get(), ClassName, Params);
  Form->AfterConstruction();
  return Form;
}

void UiTest::Pump() {
  // Twice: a handled message may post the next one.
  App->ProcessMessages();
  App->ProcessMessages();
}

std::string ClassOf(HWND Wnd) {
  char Name[256] = "";
  GetClassNameA(Wnd, Name, sizeof(Name));
  return Name;
}

std::string TextOf(HWND Wnd) {
  char Text[1024] = "";
  GetWindowTextA(Wnd, Text, sizeof(Text));
  return Text;
}

RECT ClientRectOf(HWND Wnd) {
  RECT R{};
  GetClientRect(Wnd, &R);
  return R;
}

RECT RectInParent(HWND Wnd) {
  RECT R{};
  GetWindowRect(Wnd, &R);
  MapWindowPoints(HWND_DESKTOP, GetParent(Wnd), reinterpret_cast<POINT*>(&R), 2);
  return R;
}

LONG StyleOf(HWND Wnd) { return GetWindowLongA(Wnd, GWL_STYLE); }
LONG ExStyleOf(HWND Wnd) { return GetWindowLongA(Wnd, GWL_EXSTYLE); }

COLORREF PaintedPixel(HWND Wnd, int X, int Y) {
  RECT R = ClientRectOf(Wnd);
  HDC Screen = GetDC(nullptr);
  HDC DC = CreateCompatibleDC(Screen);
  HBITMAP Bitmap = CreateCompatibleBitmap(Screen, R.right, R.bottom);
  HGDIOBJ Old = SelectObject(DC, Bitmap);
  SendMessageA(Wnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC), PRF_CLIENT | PRF_ERASEBKGND);
  COLORREF Pixel = GetPixel(DC, X, Y);
  SelectObject(DC, Old);
  DeleteObject(Bitmap);
  DeleteDC(DC);
  ReleaseDC(nullptr, Screen);
  return Pixel;
}
