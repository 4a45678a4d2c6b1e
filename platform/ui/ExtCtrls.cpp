#include "ui/ExtCtrls.h"

TImage::TImage(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  CreateControl("STATIC", WS_VISIBLE | SS_OWNERDRAW, 0, Bounds);
}

void TImage::LoadIcon(const std::string& ResourceName) {
  auto* Icon =
      static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), ResourceName.c_str(), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  if (!Icon) RaiseLastOSError();
  FIcon.reset(Icon);
  FIconWidth = GetSystemMetrics(SM_CXICON);
  FIconHeight = GetSystemMetrics(SM_CYICON);
  InvalidateRect(Handle(), nullptr, TRUE);
}

bool TImage::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_DRAWITEM) return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
  auto* Item = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
  FillRect(Item->hDC, &Item->rcItem, ColorBrush());
  if (FIcon) {
    int X = (Item->rcItem.right - Item->rcItem.left - FIconWidth) / 2;
    int Y = (Item->rcItem.bottom - Item->rcItem.top - FIconHeight) / 2;
    DrawIconEx(Item->hDC, X, Y, FIcon.get(), FIconWidth, FIconHeight, 0, nullptr, DI_NORMAL);
  }
  Result = TRUE;
  return true;
}
