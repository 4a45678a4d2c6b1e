// Pictures, shapes, panels and bevels.
//
//   auto* im = new TImage(this, {8, 8, 48, 48});
//   im->LoadIcon("SECURITY");              // an icon resource of the executable, centred
//
//   auto* sh = new TShape(this, {0, 0, 200, 80});
//   sh->SetShape(stRoundRect, 10, 10);     // corner ellipse 10 x 10
//   sh->SetBrushColor(clInfoBk);           // 1-pixel black pen
//
//   auto* pa = new TPanel(this, {8, 8, 184, 64});
//   pa->SetBevelOuter(bvNone);
//   auto* la = new TLabel(pa, {0, 0, 50, 13});   // the panel owns it
//   for (TLabel* L : pa->ControlsOf<TLabel>()) ... L->Tag() ...
//
// Shapes and bevels are child windows that their parent draws under its
// other children, so a transparent label over a shape shows the shape.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "ui/Controls.h"

// Shows an icon at its own size, centred in the control.
class TImage : public TWinControl {
 public:
  explicit TImage(TWinControl* Parent, const TBounds& Bounds = {0, 0, 105, 105});

  // Raises EOSError when the executable has no such icon.
  void LoadIcon(const std::string& ResourceName);
  HICON Icon() const { return FIcon.get(); }

 protected:
  ~TImage() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  struct TIconDeleter {
    void operator()(HICON Icon) const { DestroyIcon(Icon); }
  };
  std::unique_ptr<std::remove_pointer_t<HICON>, TIconDeleter> FIcon;
  int FIconWidth = 0, FIconHeight = 0;
};

// Shapes and bevels: drawn by their parent (see PaintGraphic).
class TGraphicControl : public TWinControl {
 public:
  bool IsGraphic() const override { return true; }

 protected:
  TGraphicControl(TWinControl* Parent, const TBounds& Bounds);
  ~TGraphicControl() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
  // Redraws the control's place in the parent, children above it included.
  void Changed();
};

enum TShapeType { stRectangle, stRoundRect };

class TShape : public TGraphicControl {
 public:
  explicit TShape(TWinControl* Parent, const TBounds& Bounds = {0, 0, 65, 65});

  TShapeType Shape() const { return FShape; }
  // The corner ellipse's width and height apply to stRoundRect.
  void SetShape(TShapeType Shape, int EllipseWidth = 0, int EllipseHeight = 0);
  TColor BrushColor() const { return FBrushColor; }
  void SetBrushColor(TColor Color);
  void PaintGraphic(HDC DC, const RECT& Rect) override;

 protected:
  ~TShape() override = default;

 private:
  TShapeType FShape = stRectangle;
  int FEllipseWidth = 0, FEllipseHeight = 0;
  TColor FBrushColor = clWhite;
  TColor FPenColor = clBlack;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };
enum TBevelStyle { bsLowered, bsRaised };

// A 3-D line or frame.
class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TWinControl* Parent, const TBounds& Bounds = {0, 0, 50, 50});
  void SetShape(TBevelShape Shape);
  void SetStyle(TBevelStyle Style);
  void PaintGraphic(HDC DC, const RECT& Rect) override;

 protected:
  ~TBevel() override = default;

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container with a colour and an optional raised or lowered edge;
// its caption, when set, is drawn centred.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* Parent, const TBounds& Bounds = {0, 0, 185, 41});
  void SetBevelOuter(TBevelCut Cut);

 protected:
  ~TPanel() override = default;
  void CaptionChanged() override;
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  TBevelCut FBevelOuter = bvRaised;
};
