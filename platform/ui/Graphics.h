// Colours, fonts and the GDI objects behind them.
//
//   TFont F;                       // "MS Sans Serif", 8 pt, default charset
//   F.Height = -13; F.Style = fsBold; F.Charset = RUSSIAN_CHARSET;
//   TFontHandle H = CreateFontHandle(F, Form->Dpi());   // freed with its last copy
//   COLORREF C = ColorToRGB(clInfoBk);     // system colours resolved now
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "sys/Win32.h"

// An RGB value (0x00BBGGRR) or, with the top bit set, a system colour index.
using TColor = uint32_t;

constexpr TColor SystemColor(int Index) { return 0x80000000u | static_cast<TColor>(Index); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clInfoBk = SystemColor(COLOR_INFOBK);
constexpr TColor clInfoText = SystemColor(COLOR_INFOTEXT);
constexpr TColor clActiveCaption = SystemColor(COLOR_ACTIVECAPTION);
constexpr TColor clHotLight = SystemColor(COLOR_HOTLIGHT);
constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);

COLORREF ColorToRGB(TColor Color);

enum TFontStyle : unsigned { fsRegular = 0, fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Name = "MS Sans Serif";
  // As in LOGFONT: negative is the character height in pixels (at 96 DPI),
  // positive the cell height; 0 takes the height from Size.
  int Height = 0;
  int Size = 8;  // points
  unsigned Style = 0;
  TColor Color = clWindowText;
  BYTE Charset = DEFAULT_CHARSET;

  bool operator==(const TFont&) const = default;
};

using TFontHandle = std::shared_ptr<std::remove_pointer_t<HFONT>>;
using TBrushHandle = std::shared_ptr<std::remove_pointer_t<HBRUSH>>;

// Layouts, fixed sizes and pixel font heights are written for a screen of
// 96 pixels an inch; a window shows them scaled to the DPI it is made for.
constexpr int DesignDpi = 96;
int ScaleToDpi(int Value, int Dpi);
// The DPI that new windows are made for: the system's, which under
// per-monitor awareness is the primary monitor's.
int SystemDpi();

// Raises EOSError when the system cannot make the object. A pixel Height is
// one at 96 DPI and is scaled to Dpi, as a point Size is.
TFontHandle CreateFontHandle(const TFont& Font, int Dpi);
TBrushHandle CreateBrushHandle(TColor Color);
