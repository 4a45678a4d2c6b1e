// Standard controls: labels, edit boxes, check boxes, radio buttons, push
// buttons and group boxes. Each is a real child window of its parent, which
// owns it (see ui/Controls.h).
//
//   auto* gb = new TGroupBox(this, {8, 56, 350, 112});
//   gb->SetCaption(" Logon ");
//   auto* la = new TLabel(gb, {8, 40, 100, 21});
//   la->SetCaption("&User Name:");
//   la->SetLayout(tlCenter);
//   auto* ed = new TEdit(gb, {112, 40, 230, 21});
//   la->SetFocusControl(ed);                  // Alt+U focuses ed
//   ed->SetPasswordChar('*');
//   auto* bn = new TButton(this, {203, 176, 75, 25});
//   bn->SetDefault(true);                     // Enter
//   bn->SetModalResult(mrOk);                 // closes a modal form with mrOk
//   bn->OnClick = [](TComponent*) { ... };
//
// Setting a value from code (SetChecked, SetText) fires no event.
#pragma once

#include <optional>
#include <string>

#include "ui/Controls.h"

class TForm;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A static control that draws its own text: alignment, vertical layout, word
// wrap and colours work together. The window text is the caption, as a
// screen reader reads it. Fixed size unless AutoSize is set.
class TLabel : public TWinControl {
 public:
  explicit TLabel(TWinControl* Parent, const TBounds& Bounds = {0, 0, 65, 13});

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The size follows the text in the label's font (with WordWrap only the height).
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // No background of its own: the parent shows through.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  // "&" marks an access key unless ShowAccelChar is off.
  void SetShowAccelChar(bool Value);
  // A caption too wide for the label ends in an ellipsis.
  bool EndEllipsis() const { return FEndEllipsis; }
  void SetEndEllipsis(bool Value);
  // The caption is read right to left (a paragraph in Arabic or Hebrew):
  // its words keep their order from the right, whatever scripts it mixes.
  bool RightToLeftReading() const { return FRightToLeftReading; }
  void SetRightToLeftReading(bool Value);
  // A one-line text too long for the label loses its middle to "...", as a
  // path does that keeps its drive and its last name ("C:\\Users\\...\\Mailvane").
  bool PathEllipsis() const { return FPathEllipsis; }
  void SetPathEllipsis(bool Value);
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Control) { FFocusControl = Control; }

  TNotifyEvent OnClick;

 protected:
  ~TLabel() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
  void FontChanged() override;
  void CaptionChanged() override;
  virtual void Paint(HDC DC, const RECT& Rect);

 private:
  UINT TextFlags() const;
  void Changed();
  // Measures (DT_CALCRECT) or draws the caption.
  void DrawCaption(HDC DC, RECT& R, UINT Flags) const;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FWordWrap = false;
  bool FAutoSize = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
  bool FPathEllipsis = false;
  bool FEndEllipsis = false;
  bool FRightToLeftReading = false;
  TWinControl* FFocusControl = nullptr;
};

// What a new label starts with, for forms that create many: a label without
// a font of its own draws in the system's GUI font.
struct TLabelArgs {
  TBounds Bounds{};
  std::string Caption{};
  std::optional<TFont> Font{};
  TTextLayout Layout = tlTop;
  unsigned Anchors = akLeft | akTop;
};
TLabel* NewLabel(TWinControl* Parent, const TLabelArgs& Args);

class TEdit : public TWinControl {
 public:
  explicit TEdit(TWinControl* Parent, const TBounds& Bounds = {0, 0, 121, 21});

  // Every character shown as this one; 0 shows the text.
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value);

  TNotifyEvent OnChange;

 protected:
  ~TEdit() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  char FPasswordChar = 0;
};

// Check boxes and radio buttons: OnClick when the user changes them.
class TButtonControl : public TWinControl {
 public:
  bool Checked() const;
  void SetChecked(bool Value);
  TNotifyEvent OnClick;

 protected:
  TButtonControl(TWinControl* Parent, DWORD Style, const TBounds& Bounds);
  ~TButtonControl() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
};

class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TWinControl* Parent, const TBounds& Bounds = {0, 0, 97, 17});

 protected:
  ~TCheckBox() override = default;
};

// Radio buttons with the same parent form one group: checking one clears the others.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TWinControl* Parent, const TBounds& Bounds = {0, 0, 113, 17});

 protected:
  ~TRadioButton() override = default;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TWinControl* Parent, const TBounds& Bounds = {0, 0, 75, 25});

  // Enter presses the default button of the form, Esc its cancel button.
  bool Default() const;
  void SetDefault(bool Value);
  bool Cancel() const;
  void SetCancel(bool Value);
  // Given to the form when the button is pressed; a modal form then closes.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  // What a press does: the modal result, then OnClick.
  void Click();

  TNotifyEvent OnClick;

 protected:
  ~TButton() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  friend class TForm;
  void UpdateDefaultStyle();
  TForm* FForm;
  TModalResult FModalResult = 0;
};

// A frame with a caption; the parent of the controls inside it.
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl* Parent, const TBounds& Bounds = {0, 0, 185, 105});

 protected:
  ~TGroupBox() override = default;
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  void FontChanged() override;

 private:
  bool FClassic = false;
};
