// Colours and the fonts made from them.
#include "ui/Graphics.h"

#include "sys/SysUtils.h"

// Turns the colour and font descriptions used by the controls into what GDI takes. Colours with
// the top bit set are looked up at the time of the call, by the index in their low byte:
// 0x80000005 becomes GetSysColor(5). Fonts and brushes come back in shared handles with their own
// deleter, and a failed creation throws before there is a handle to wrap.
COLORREF ColorToRGB(TColor Color) {
  if (Color & 0x80000000u) return GetSysColor(static_cast<int>(Color & 0xFFu));
  return static_cast<COLORREF>(Color & 0xFFFFFFu);
}

int ScaleToDpi(int Value, int Dpi) { return Dpi == DesignDpi ? Value : MulDiv(Value, Dpi, DesignDpi); }

int SystemDpi() {
  // Newer systems tell the DPI of a per-monitor aware process directly;
  // older ones have only the screen's.
  using TGetDpiForSystem = UINT(WINAPI*)();
  static const auto GetDpiForSystem = reinterpret_cast<TGetDpiForSystem>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForSystem")));
  int Dpi = 0;
  if (GetDpiForSystem) Dpi = static_cast<int>(GetDpiForSystem());
  if (Dpi <= 0) {
    HDC Screen = GetDC(nullptr);
    Dpi = Screen ? GetDeviceCaps(Screen, LOGPIXELSY) : DesignDpi;
    if (Screen) ReleaseDC(nullptr, Screen);
  }
  return Dpi > 0 ? Dpi : DesignDpi;
}

TFontHandle CreateFontHandle(const TFont& Font, int Dpi) {
  LOGFONTA Log{};
  Log.lfHeight = Font.Height != 0 ? ScaleToDpi(Font.Height, Dpi) : -MulDiv(Font.Size, Dpi, 72);
  Log.lfWeight = (Font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
  Log.lfItalic = (Font.Style & fsItalic) ? TRUE : FALSE;
  Log.lfUnderline = (Font.Style & fsUnderline) ? TRUE : FALSE;
  Log.lfStrikeOut = (Font.Style & fsStrikeOut) ? TRUE : FALSE;
  Log.lfCharSet = Font.Charset;
  Log.lfOutPrecision = OUT_DEFAULT_PRECIS;
  Log.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  Log.lfQuality = DEFAULT_QUALITY;
  Log.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  lstrcpynA(Log.lfFaceName, Font.Name.c_str(), LF_FACESIZE);
  HFONT Handle = CreateFontIndirectA(&Log);
  if (!Handle) RaiseLastOSError();
  return TFontHandle(Handle, [](HFONT H) { DeleteObject(H); });
}

TBrushHandle CreateBrushHandle(TColor Color) {
  HBRUSH Handle = CreateSolidBrush(ColorToRGB(Color));
  if (!Handle) RaiseLastOSError();
  return TBrushHandle(Handle, [](HBRUSH H) { DeleteObject(H); });
}
