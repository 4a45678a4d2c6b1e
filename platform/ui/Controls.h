// The base of every window: forms and the controls on them.
//
// Ownership, the one rule for every window: a control is created with new,
// given its parent window (a form, group box, panel or tab sheet), and the
// parent owns it. The parent frees its controls, the last created first,
// before its own window goes; nothing else deletes a control except Free()
// (which also takes it out of its parent). Controls are never plain members:
// their destructors are protected so that the compiler refuses one.
//
//   auto* la = new TLabel(gbLogin, {8, 16, 100, 21});   // left, top, width, height
//   la->SetCaption("Server:");
//   la->SetAnchors(akLeft | akTop | akRight);            // follows the parent's right edge
//
// The rectangle a control is created with, like a form's client size and a
// font's pixel height, is in the design's units: pixels at 96 DPI, scaled to
// the DPI of the control's form (see Dpi()). Everything read back or set
// later (Width(), SetBounds, ...) is in the window's real pixels.
//
// Tab order is creation order (controls with a tab stop: edit boxes, check
// boxes, buttons). A parent reflects WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*,
// WM_HSCROLL, WM_VSCROLL and WM_DRAWITEM to the control they came from
// (HandleReflected), so each control handles its own notifications.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/Application.h"
#include "ui/Graphics.h"

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
// alClient: the control fills its parent's client area and follows its size.
enum class TAlign { alNone, alClient };
enum class TCursor { crDefault, crArrow, crHandPoint, crIBeam, crHourGlass };

// What a modal form returns; a button hands its value to the form.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = IDOK;
constexpr TModalResult mrCancel = IDCANCEL;
constexpr TModalResult mrAbort = IDABORT;
constexpr TModalResult mrRetry = IDRETRY;
constexpr TModalResult mrIgnore = IDIGNORE;
constexpr TModalResult mrYes = IDYES;
constexpr TModalResult mrNo = IDNO;

struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

class TForm;

class TWinControl : public TComponent {
 public:
  HWND Handle() const { return FHandle; }
  TWinControl* Parent() const { return FParent; }
  // The form the control sits on (the form itself for a form).
  TForm* ParentForm() const;
  // The object behind one of our windows, or nullptr.
  static TWinControl* FromHandle(HWND Wnd);

  // The DPI the control's form is laid out for, and a length of the design
  // (pixels at 96 DPI) in this control's pixels.
  int Dpi() const;
  int ScaleForDpi(int DesignValue) const { return ScaleToDpi(DesignValue, Dpi()); }

  // Position and size relative to the parent's client area (for a form: the
  // screen, the whole window).
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  TBounds BoundsRect() const;
  void SetBounds(int Left, int Top, int Width, int Height);
  void SetBounds(const TBounds& B) { SetBounds(B.Left, B.Top, B.Width, B.Height); }
  void SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
  void SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }
  int ClientWidth() const;
  int ClientHeight() const;

  unsigned Anchors() const { return FAnchors; }
  void SetAnchors(unsigned Anchors);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Align);

  bool Visible() const;
  virtual void SetVisible(bool Visible);
  bool Enabled() const;
  void SetEnabled(bool Enabled);

  // The caption in the ANSI code page: characters it lacks read as "?".
  std::string Caption() const;
  // Caption is in the ANSI code page; Utf8 shows any letter, whatever the
  // system's code page.
  void SetCaption(const std::string& Caption);
  void SetUnicodeCaption(const std::string& Utf8);
  // The caption as the window keeps it, for drawing it, and in UTF-8.
  std::wstring WideCaption() const;
  std::string UnicodeCaption() const { return Utf8FromWide(WideCaption()); }
  std::string Text() const { return Caption(); }
  void SetText(const std::string& Text) { SetCaption(Text); }

  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Tag) { FTag = Tag; }

  bool TabStop() const;
  void SetFocus();
  bool Focused() const;

  // Font and colour are the parent's, and follow it, until one is set.
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Font);
  HFONT FontHandle() const { return FFontHandle.get(); }
  TColor Color() const { return FColor; }
  void SetColor(TColor Color);

  // The mouse pointer over the control.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Cursor) { FCursor = Cursor; }
  // A tooltip with the hint text while the mouse rests on the control.
  // ShowHint is the parent's until it is set (set it on the form for all).
  // The hint is UTF-8.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Hint);
  bool ShowHint() const;
  void SetShowHint(bool ShowHint);

  // The controls whose parent this is, in creation order.
  std::vector<TWinControl*> Controls() const;
  template <class T>
  std::vector<T*> ControlsOf() const {
    std::vector<T*> Result;
    for (TWinControl* C : Controls())
      if (auto* Match = dynamic_cast<T*>(C)) Result.push_back(Match);
    return Result;
  }

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  // Fills the client area with the control's colour and draws the shapes
  // on it; a transparent child calls it on its parent to show what lies
  // under it.
  virtual void PaintBackground(HDC DC);
  // Shapes and bevels: drawn by their parent's background (Rect is the
  // control's rectangle in the parent's client area), under every other child.
  virtual bool IsGraphic() const { return false; }
  virtual void PaintGraphic(HDC, const RECT&) {}

 protected:
  // For forms: Parent is nullptr and the window is made by the form.
  TWinControl(TComponent* Owner, TWinControl* Parent);
  ~TWinControl() override;

  // After either caption setter: a control that shows its caption other
  // than as its window text brings that up to date.
  virtual void CaptionChanged() {}

  // Makes the child window of a system class (BUTTON, EDIT, STATIC, ...)
  // and takes over its messages. Called once, by the control's constructor.
  // Every window is a Unicode window: it keeps its text in UTF-16 whatever
  // the system's code page, and ANSI texts reach it through that code page.
  // Bounds are design units unless InPixels (a rectangle the parent worked out).
  void CreateControl(const char* ClassName, DWORD Style, DWORD ExStyle, const TBounds& Bounds, bool InPixels = false);
  // A form's own window: tie it to this object (at WM_NCCREATE).
  void AttachHandle(HWND Wnd);

  // Every message of the window; the default reflects notifications to the
  // child they came from, keeps anchored children in place and passes the
  // rest on to the window's own procedure.
  virtual LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT DefaultHandler(UINT Msg, WPARAM WParam, LPARAM LParam);
  // A notification of this control, reflected by its parent. True when
  // handled. The default answers WM_CTLCOLOR* with the control's colours.
  virtual bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);
  // The brush of Color(), made on first use.
  HBRUSH ColorBrush();
  // The font to draw the control's own text with: its font, or the
  // system's GUI font while it has none.
  HGDIOBJ PaintFont() const { return FFontHandle ? FFontHandle.get() : GetStockObject(DEFAULT_GUI_FONT); }
  virtual void FontChanged() {}
  // The height of the window for a control of this height (a drop-down
  // list's window also holds its list).
  virtual int WindowHeightFor(int Height) const { return Height; }
  // Draws the parent's background (with its shapes) into DC, which paints
  // this control's client area.
  void PaintParentBackground(HDC DC);

 private:
  friend class TForm;
  static LRESULT CALLBACK SubclassProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id,
                                       DWORD_PTR RefData);
  // Called with each message from the system: dispatches and answers 0 after an exception.
  LRESULT Receive(UINT Msg, WPARAM WParam, LPARAM LParam);
  void Detach();
  void RememberAnchorBase();
  // The form's DPI changed: the controls below take their rectangles scaled
  // from Old to the new DPI, and their fonts made anew for it.
  void CollectBounds(std::vector<std::pair<TWinControl*, TBounds>>& All);
  void RecreateFontsForDpi();
  void AlignChildren();
  void ParentFontChanged(const TFont& Font, const TFontHandle& Handle);
  void ParentColorChanged(TColor Color);
  void UpdateToolTip();
  static UINT NewControlId();

  HWND FHandle = nullptr;
  TWinControl* FParent;
  bool FSubclassed = false;
  unsigned FAnchors = akLeft | akTop;
  // Design rectangle and the parent's client size when it was set.
  TBounds FAnchorRect;
  int FAnchorParentWidth = 0, FAnchorParentHeight = 0;
  intptr_t FTag = 0;
  TFont FFont;
  TFontHandle FFontHandle;
  TColor FColor = clBtnFace;
  TBrushHandle FBrush;
  bool FParentFont = true;
  bool FParentColor = true;
  TAlign FAlign = TAlign::alNone;
  TCursor FCursor = TCursor::crDefault;
  bool FMouseInside = false;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  bool FToolAdded = false;
};
