// Shapes, panels, bevels and pictures.
#include "ui/ExtCtrls.h"

#include "ui/WindowClass.h"

// The owner-draw style makes the static control ask its parent to draw it with WM_DRAWITEM, and
// the parent reflects that message to HandleReflected below.
TImage::TImage(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  CreateControl("STATIC", WS_VISIBLE | SS_OWNERDRAW, 0, Bounds);
}

namespace {
// The system's large icon at 96 DPI.
const int kDesignIconSize = 32;
}  // namespace

void TImage::LoadIcon(const std::string& ResourceName) {
  // The icon's own picture nearest to the size at this DPI, not a stretched one.
  const int Size = ScaleForDpi(kDesignIconSize);
  auto* Icon =
      static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), ResourceName.c_str(), IMAGE_ICON, Size, Size, 0));
  if (!Icon) RaiseLastOSError();
  FIcon.reset(Icon);
  FIconWidth = Size;
  FIconHeight = Size;
  InvalidateRect(Handle(), nullptr, TRUE);
}

bool TImage::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_DRAWITEM) return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
  auto* Item = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
  // The fill comes first because the icon's transparent parts show whatever is already there;
  // without an icon the control is just its colour.
  FillRect(Item->hDC, &Item->rcItem, ColorBrush());
  if (FIcon) {
    // Centres the icon: a control 48 wide with a 32 wide icon gives (48 - 32) / 2 = 8. An icon
    // larger than the control gives a negative offset and is cropped on both sides.
    int X = (Item->rcItem.right - Item->rcItem.left - FIconWidth) / 2;
    int Y = (Item->rcItem.bottom - Item->rcItem.top - FIconHeight) / 2;
    DrawIconEx(Item->hDC, X, Y, FIcon.get(), FIconWidth, FIconHeight, 0, nullptr, DI_NORMAL);
  }
  Result = TRUE;
  return true;
}

// ---------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  // No SS_NOTIFY: the mouse goes through to what lies under the shape.
  CreateControl("STATIC", WS_VISIBLE | SS_OWNERDRAW, 0, Bounds);
}

bool TGraphicControl::HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_DRAWITEM) return TWinControl::HandleReflected(Msg, WParam, LParam, Result);
  // The parent's background includes this control, drawn at its place.
  PaintParentBackground(reinterpret_cast<DRAWITEMSTRUCT*>(LParam)->hDC);
  Result = TRUE;
  return true;
}

// The shape is part of the parent's background, so its rectangle is invalidated in the parent,
// along with the children lying over it. Does nothing while there is no window to redraw.
void TGraphicControl::Changed() {
  if (!Handle() || !Parent()) return;
  TBounds B = BoundsRect();
  // From position and size to edges: left 10, top 20, width 100, height 50 becomes {10, 20, 110,
  // 70}.
  RECT R{B.Left, B.Top, B.Left + B.Width, B.Top + B.Height};
  RedrawWindow(Parent()->Handle(), &R, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------

TShape::TShape(TWinControl* Parent, const TBounds& Bounds) : TGraphicControl(Parent, Bounds) {}

// The ellipse size rounds the corners and matters only for stRoundRect; PaintGraphic draws every
// other shape as a plain rectangle.
void TShape::SetShape(TShapeType Shape, int EllipseWidth, int EllipseHeight) {
  FShape = Shape;
  FEllipseWidth = EllipseWidth;
  FEllipseHeight = EllipseHeight;
  Changed();
}

void TShape::SetBrushColor(TColor Color) {
  FBrushColor = Color;
  Changed();
}

void TShape::PaintGraphic(HDC DC, const RECT& Rect) {
  TBrushHandle Brush = CreateBrushHandle(FBrushColor);
  HPEN Pen = CreatePen(PS_SOLID, 1, ColorToRGB(FPenColor));
  if (!Pen) RaiseLastOSError();
  HGDIOBJ OldBrush = SelectObject(DC, Brush.get());
  HGDIOBJ OldPen = SelectObject(DC, Pen);
  if (FShape == stRoundRect)
    RoundRect(DC, Rect.left, Rect.top, Rect.right, Rect.bottom, FEllipseWidth, FEllipseHeight);
  else
    Rectangle(DC, Rect.left, Rect.top, Rect.right, Rect.bottom);
  // The old objects go back into the DC first, since a pen or brush must not be deleted while
  // selected. The pen is deleted by hand, the brush by its handle on return.
  SelectObject(DC, OldPen);
  SelectObject(DC, OldBrush);
  DeleteObject(Pen);
}

// ---------------------------------------------------------------------------

TBevel::TBevel(TWinControl* Parent, const TBounds& Bounds) : TGraphicControl(Parent, Bounds) {}

void TBevel::SetShape(TBevelShape Shape) {
  FShape = Shape;
  Changed();
}

void TBevel::SetStyle(TBevelStyle Style) {
  FStyle = Style;
  Changed();
}

void TBevel::PaintGraphic(HDC DC, const RECT& Rect) {
  // The frame and the lines: a groove when lowered, a ridge when raised.
  const UINT Groove = FStyle == bsLowered ? EDGE_ETCHED : EDGE_BUMP;
  RECT R = Rect;
  switch (FShape) {
    case bsBox:
      // A box is a single thin edge, unlike the two-part edge in Groove.
      DrawEdge(DC, &R, FStyle == bsLowered ? BDR_SUNKENOUTER : BDR_RAISEDOUTER, BF_RECT);
      break;
    case bsFrame:
      DrawEdge(DC, &R, Groove, BF_RECT);
      break;
    case bsTopLine:
      // An etched or bump edge is two pixels thick, so the rectangle shrinks to a strip of that
      // size against the chosen side: top 10 gives bottom 12. The other lines do the same at their
      // own side.
      R.bottom = R.top + 2;
      DrawEdge(DC, &R, Groove, BF_TOP);
      break;
    case bsBottomLine:
      R.top = R.bottom - 2;
      DrawEdge(DC, &R, Groove, BF_BOTTOM);
      break;
    case bsLeftLine:
      R.right = R.left + 2;
      DrawEdge(DC, &R, Groove, BF_LEFT);
      break;
    case bsRightLine:
      R.left = R.right - 2;
      DrawEdge(DC, &R, Groove, BF_RIGHT);
      break;
  }
}

// ---------------------------------------------------------------------------

namespace {
const char kPanelClass[] = "MailvanePanel";
}  // namespace

TPanel::TPanel(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Parent) {
  // The class has to be registered before CreateControl can make a window of it.
  EnsureWindowClass(kPanelClass, DefWindowProcW);
  // WS_EX_CONTROLPARENT lets Tab reach the controls inside the panel; WS_CLIPCHILDREN keeps the
  // panel's painting off them.
  CreateControl(kPanelClass, WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, Bounds);
}

void TPanel::SetBevelOuter(TBevelCut Cut) {
  FBevelOuter = Cut;
  InvalidateRect(Handle(), nullptr, TRUE);
}

// The panel draws its caption itself in WM_PAINT, so new text shows only after a repaint.
void TPanel::CaptionChanged() { InvalidateRect(Handle(), nullptr, TRUE); }

LRESULT TPanel::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_ERASEBKGND:
      // Claims the erase as done, because WM_PAINT fills the whole background; erasing here as
      // well would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT Paint;
      HDC DC = BeginPaint(Handle(), &Paint);
      if (!DC) return 0;
      PaintBackground(DC);
      RECT R{};
      GetClientRect(Handle(), &R);
      if (FBevelOuter != bvNone) DrawEdge(DC, &R, FBevelOuter == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
      std::wstring Text = WideCaption();
      if (!Text.empty()) {
        HGDIOBJ Old = SelectObject(DC, PaintFont());
        SetBkMode(DC, TRANSPARENT);
        SetTextColor(DC, ColorToRGB(Font().Color));
        // DT_VCENTER works only together with DT_SINGLELINE, so a caption stays on one line.
        DrawTextW(DC, Text.c_str(), -1, &R, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(DC, Old);
      }
      EndPaint(Handle(), &Paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // The caller supplies the DC in WParam, so BeginPaint and EndPaint have no place here.
      PaintBackground(reinterpret_cast<HDC>(WParam));
      return 0;
    default:
      return TWinControl::WndProc(Msg, WParam, LParam);
  }
}
