// The parts of SysUtils that need no Windows headers, so that they can also
// be built natively for fuzzing.
#include "sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

// Turns values into text and text into values without asking the system: formatting, integer
// parsing, trimming, ASCII case changes, and the splitting of file names and command lines. Both
// Format overloads build a TFormatter that walks the format text once, and Run hands each
// placeholder to Convert, which takes the next argument and passes floating-point ones to
// FormatFloat. Those values go through ToDecimal, RoundDigits and FixedText as decimal digits, in
// that order. Bad formats and arguments raise EConvertError, while TryStrToInt and StrToIntDef
// answer bad input through their result. FormatFloat reads the global FormatSettings, so a change
// there alters later output.
Exception::Exception(std::string Msg) : FMessage(std::move(Msg)) {}

void Abort() { throw EAbort("Operation aborted"); }

TFormatSettings FormatSettings;

// ---------------------------------------------------------------------------
// Format

namespace {

// Widths and precisions beyond this are a broken format text, not a request
// for megabytes of blanks.
constexpr int kMaxFieldSize = 9999;
// The significant digits a number is taken to before it is rounded for
// showing: as many as an 80-bit extended value holds.
constexpr int kMaxFloatDigits = 18;

// One object serves one Run: FPos and FArgIndex start at zero and are not reset. The format text
// and the arguments are only viewed, so both must outlive that call.
class TFormatter {
 public:
  TFormatter(std::string_view Fmt, const TVarRec* Args, std::size_t ArgCount)
      : FFmt(Fmt), FArgs(Args), FArgCount(ArgCount) {}
  std::string Run();

 private:
  [[noreturn]] void InvalidFormat() const {
    throw EConvertError("Format '" + std::string(FFmt) + "' invalid or incompatible with argument");
  }
  [[noreturn]] void NoArgument() const { throw EConvertError("No argument for format '" + std::string(FFmt) + "'"); }
  // This bound check also covers an explicit index, which Run stores without looking at FArgCount.
  const TVarRec& NextArg() {
    if (FArgIndex >= FArgCount) NoArgument();
    return FArgs[FArgIndex++];
  }
  // Digits, saturated just above the field limit; -1 when there are none.
  int ParseDigits();
  // A width or precision: digits or "*"; -1 when absent.
  int ParseField();
  std::string Convert(char Type, int Precision);
  std::string FormatFloat(char Type, double Value, int Precision) const;

  std::string_view FFmt;
  const TVarRec* FArgs;
  std::size_t FArgCount;
  std::size_t FPos = 0;
  std::size_t FArgIndex = 0;
};

int TFormatter::ParseDigits() {
  int Value = -1;
  while (FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9') {
    if (Value < 0) Value = 0;
    // The multiplication starts from at most 9999, so Value cannot pass 99999 however long the run
    // of digits is. "123456" stops growing at 12345, but the last digit is still skipped, and
    // ParseField then rejects the value.
    if (Value <= kMaxFieldSize) Value = Value * 10 + (FFmt[FPos] - '0');
    ++FPos;
  }
  return Value;
}

int TFormatter::ParseField() {
  if (FPos < FFmt.size() && FFmt[FPos] == '*') {
    ++FPos;
    // "*" uses up an argument before the value itself does: "%*d" with 5 and 42 shows 42 in a
    // field of width 5.
    const TVarRec& Arg = NextArg();
    if (Arg.Kind() != TVarRec::TKind::Int64) InvalidFormat();
    int64_t Value = Arg.AsInt64();
    if (Value < 0 || Value > kMaxFieldSize) InvalidFormat();
    return static_cast<int>(Value);
  }
  int Value = ParseDigits();
  if (Value > kMaxFieldSize) InvalidFormat();
  return Value;
}

std::string TFormatter::Run() {
  std::string Result;
  while (FPos < FFmt.size()) {
    std::size_t Percent = FFmt.find('%', FPos);
    if (Percent == std::string_view::npos) {
      Result.append(FFmt.substr(FPos));
      break;
    }
    Result.append(FFmt.substr(FPos, Percent - FPos));
    FPos = Percent + 1;
    if (FPos < FFmt.size() && FFmt[FPos] == '%') {
      Result += '%';
      ++FPos;
      continue;
    }
    // Leading digits may be an index or a width, and only a following ":" tells which. For "%5d"
    // the position goes back to Start, so that ParseField reads the 5 again as a width.
    std::size_t Start = FPos;
    int Index = ParseDigits();
    if (Index >= 0 && FPos < FFmt.size() && FFmt[FPos] == ':') {
      ++FPos;
      // The index moves the shared argument position, so later placeholders go on from there:
      // "%1:s %s" takes arguments 1 and 2, counted from 0.
      FArgIndex = static_cast<std::size_t>(Index);
    } else {
      FPos = Start;
    }
    bool LeftJustify = false;
    if (FPos < FFmt.size() && FFmt[FPos] == '-') {
      LeftJustify = true;
      ++FPos;
    }
    int Width = ParseField();
    int Precision = -1;
    if (FPos < FFmt.size() && FFmt[FPos] == '.') {
      ++FPos;
      Precision = ParseField();
      // A dot needs digits or "*" after it; "%.f" is refused and not read as precision 0.
      if (Precision < 0) InvalidFormat();
    }
    if (FPos >= FFmt.size()) InvalidFormat();
    char Type = FFmt[FPos++];
    // Convert knows lower-case types only, so "%D" and "%d" become the same here.
    if (Type >= 'A' && Type <= 'Z') Type = static_cast<char>(Type - 'A' + 'a');
    std::string Text = Convert(Type, Precision);
    // Width is a minimum counted in bytes; a longer text is never cut. Blanks go in front unless
    // "-" was given, so 42 at width 5 gets three of them.
    if (Width > 0 && Text.size() < static_cast<std::size_t>(Width)) {
      std::string Padding(Width - Text.size(), ' ');
      Text = LeftJustify ? Text + Padding : Padding + Text;
    }
    Result += Text;
  }
  return Result;
}

std::string DigitsOf(uint64_t Value, unsigned Base) {
  // The longest 64-bit value takes 20 decimal or 16 hexadecimal digits, so the buffer suffices for
  // both bases used here.
  char Buffer[24];
  auto [End, Error] = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, static_cast<int>(Base));
  std::string Text(Buffer, End);
  for (char& C : Text) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  return Text;
}

// A MinDigits of zero or less changes nothing, which lets Convert pass the -1 of an absent
// precision straight through.
void ZeroPad(std::string& Digits, int MinDigits) {
  if (MinDigits > 0 && Digits.size() < static_cast<std::size_t>(MinDigits)) {
    Digits.insert(0, MinDigits - Digits.size(), '0');
  }
}

std::string TFormatter::Convert(char Type, int Precision) {
  switch (Type) {
    case 'd':
    case 'u':
    case 'x': {
      const TVarRec& Arg = NextArg();
      if (Arg.Kind() != TVarRec::TKind::Int64) InvalidFormat();
      int64_t Value = Arg.AsInt64();
      bool Negative = false;
      uint64_t Magnitude;
      if (Type == 'd') {
        Negative = Value < 0;
        // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude has
        // no signed form.
        Magnitude = Negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
      } else {
        // A 32-bit argument is narrowed first, so -1 under "%x" gives FFFFFFFF and not sixteen
        // digits.
        Magnitude = Arg.IsInt32() ? static_cast<uint32_t>(Value) : static_cast<uint64_t>(Value);
      }
      std::string Text = DigitsOf(Magnitude, Type == 'x' ? 16 : 10);
      ZeroPad(Text, Precision);
      // The sign is added after the zeros and does not count as a digit: -5 under "%.3d" gives
      // "-005".
      return Negative ? "-" + Text : Text;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n': {
      const TVarRec& Arg = NextArg();
      // Integers are not converted: "%f" with an int argument raises EConvertError.
      if (Arg.Kind() != TVarRec::TKind::Extended) InvalidFormat();
      return FormatFloat(Type, Arg.AsExtended(), Precision);
    }
    case 's': {
      const TVarRec& Arg = NextArg();
      if (Arg.Kind() != TVarRec::TKind::String) InvalidFormat();
      std::string_view Text = Arg.AsString();
      // For strings the precision is a maximum length in bytes.
      if (Precision >= 0 && Text.size() > static_cast<std::size_t>(Precision)) Text = Text.substr(0, Precision);
      return std::string(Text);
    }
    default:
      InvalidFormat();
  }
}

// A finite value as decimal digits: Value = D1.D2D3... * 10^Exponent, with
// no trailing zeros; zero is the single digit "0".
struct TDecimal {
  std::string Digits;
  // The power of ten of the first digit: 1234.5 is "12345" with Exponent 3, and 0.05 is "5" with
  // Exponent -2.
  int Exponent = 0;
  // Holds only after StripTrailingZeros; ToDecimal delivers zero as eighteen "0" digits.
  bool IsZero() const { return Digits == "0"; }
};

// The value is first taken to its 18 significant digits and those are then
// rounded half away from zero, so 2.25 shows as 2.3 with one decimal, as a
// reader of the decimal text expects, not 2.2 from the binary value.
TDecimal ToDecimal(double Value) {
  // The sign is dropped here and put back by FormatFloat. A precision of 17 after the point gives
  // 18 digits in all.
  char Buffer[64];
  auto [End, Error] = std::to_chars(Buffer, Buffer + sizeof(Buffer), std::fabs(Value), std::chars_format::scientific,
                                    kMaxFloatDigits - 1);
  std::string_view Text(Buffer, End - Buffer);
  std::size_t E = Text.find('e');
  TDecimal Result;
  for (char C : Text.substr(0, E)) {
    if (C != '.') Result.Digits += C;
  }
  std::string_view ExpText = Text.substr(E + 1);
  // std::from_chars accepts a minus sign but no plus, and would leave Exponent at 0 for "+05".
  if (!ExpText.empty() && ExpText[0] == '+') ExpText.remove_prefix(1);
  std::from_chars(ExpText.data(), ExpText.data() + ExpText.size(), Result.Exponent);
  return Result;
}

void StripTrailingZeros(TDecimal& D) {
  while (!D.Digits.empty() && D.Digits.back() == '0') D.Digits.pop_back();
  // Nothing but zeros is left, so the old exponent means nothing and is reset; otherwise FixedText
  // would place the single "0" by it.
  if (D.Digits.empty()) {
    D.Digits.assign(1, '0');
    D.Exponent = 0;
  }
}

// Keeps Count significant digits (none when Count is not positive).
void RoundDigits(TDecimal& D, int Count) {
  if (Count >= static_cast<int>(D.Digits.size()) || D.IsZero()) {
    StripTrailingZeros(D);
    return;
  }
  // With Count 0 the first digit alone decides: 0.006 to two decimals keeps no digit but rounds up
  // to 0.01. A negative Count means the value is below a tenth of the last shown place, so it
  // becomes zero.
  bool Up = Count >= 0 && D.Digits[Count] >= '5';
  D.Digits.resize(Count < 0 ? 0 : Count);
  if (Up) {
    std::size_t I = D.Digits.size();
    while (I > 0 && D.Digits[I - 1] == '9') D.Digits[--I] = '0';
    // The carry ran through every kept digit, or none was kept. 9.999 to two decimals goes from
    // "999" to "000" to "1000", and the exponent rises to 1, giving 10.00.
    if (I == 0) {
      D.Digits.insert(0, 1, '1');
      ++D.Exponent;
    } else {
      ++D.Digits[I - 1];
    }
  }
  StripTrailingZeros(D);
}

// Positions outside the stored digits read as "0", which supplies both the zeros after the point
// in 0.01 and the trailing zeros stripped earlier.
char DigitAt(const TDecimal& D, int Index) {
  return Index >= 0 && Index < static_cast<int>(D.Digits.size()) ? D.Digits[Index] : '0';
}

std::string FixedText(const TDecimal& D, int Decimals, char Decimal, char Thousands) {
  std::string Text;
  for (int I = 0; I <= D.Exponent; ++I) {
    // A separator goes in where a multiple of three digits is still to come, this one included.
    // For 1234567 the exponent is 6, so it falls before I = 1 and I = 4: 1,234,567. A NUL
    // separator turns grouping off.
    if (I > 0 && Thousands && (D.Exponent - I) % 3 == 2) Text += Thousands;
    Text += DigitAt(D, I);
  }
  // A negative exponent skips the loop above, so the "0" before the point is added here.
  if (Text.empty()) Text.assign(1, '0');
  if (Decimals > 0) {
    Text += Decimal;
    for (int I = 1; I <= Decimals; ++I) Text += DigitAt(D, D.Exponent + I);
  }
  return Text;
}

std::string TFormatter::FormatFloat(char Type, double Value, int Precision) const {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  const char Decimal = FormatSettings.DecimalSeparator ? FormatSettings.DecimalSeparator : '.';
  TDecimal D = ToDecimal(Value);
  std::string Text;
  if (Type == 'f' || Type == 'n') {
    int Decimals = Precision < 0 ? 2 : std::min(Precision, kMaxFloatDigits);
    // Exponent + 1 digits stand before the point. RoundDigits may raise the exponent, so FixedText
    // must come after it.
    RoundDigits(D, D.Exponent + 1 + Decimals);
    Text = FixedText(D, Decimals, Decimal, Type == 'n' ? FormatSettings.ThousandSeparator : '\0');
  } else {
    int Digits = Precision < 0 ? 15 : std::clamp(Precision, 1, kMaxFloatDigits);
    RoundDigits(D, Digits);
    // The exponent is tested after rounding: 999.9 under "%.3g" becomes "1" with exponent 3, which
    // is no longer below 3, and shows as 1E3.
    if (Type == 'g' && D.Exponent < Digits && (D.IsZero() || std::fabs(Value) >= 0.00001)) {
      // Only the decimals that carry digits are shown: 1234.5 has 5 - 1 - 3 = 1. For 1200 the
      // count is negative and becomes 0.
      Text = FixedText(D, std::max(0, static_cast<int>(D.Digits.size()) - 1 - D.Exponent), Decimal, '\0');
    } else if (Type == 'g') {
      Text = D.Digits.substr(0, 1);
      if (D.Digits.size() > 1) Text += Decimal + D.Digits.substr(1);
      Text += 'E' + std::to_string(D.Exponent);
    } else {
      // %e keeps every requested digit and a signed exponent of three digits.
      std::string Mantissa = D.Digits;
      // Puts back the zeros that rounding stripped, so 1.5 under "%.3e" shows as 1.50E+000.
      Mantissa.resize(Digits, '0');
      Text = Mantissa.substr(0, 1);
      if (Digits > 1) Text += Decimal + Mantissa.substr(1);
      std::string ExpDigits = std::to_string(std::abs(D.Exponent));
      ZeroPad(ExpDigits, 3);
      Text += std::string("E") + (D.Exponent < 0 ? '-' : '+') + ExpDigits;
    }
  }
  // A value that rounds to nothing shows no sign.
  return std::signbit(Value) && !D.IsZero() ? "-" + Text : Text;
}

}  // namespace

std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args) {
  return TFormatter(Fmt, Args.begin(), Args.size()).Run();
}

std::string Format(std::string_view Fmt, const std::vector<TVarRec>& Args) {
  return TFormatter(Fmt, Args.data(), Args.size()).Run();
}

// ---------------------------------------------------------------------------
// Numbers and texts

std::string IntToStr(int64_t Value) { return Format("%d", {static_cast<long long>(Value)}); }

// Works on all 64 bits, so a negative Value gives sixteen digits whatever Digits says.
std::string IntToHex(int64_t Value, int Digits) {
  std::string Text = DigitsOf(static_cast<uint64_t>(Value), 16);
  ZeroPad(Text, Digits);
  return Text;
}

// Value is written only on success. Blanks are skipped in front only; one at the end makes the
// text invalid.
bool TryStrToInt(const std::string& S, int32_t& Value) {
  std::size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  bool Hex = false;
  if (I < S.size() && S[I] == '$') {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  // Refuses an empty text, a lone sign and a prefix with no digits, such as "$" or "0x".
  if (I >= S.size()) return false;
  // Hexadecimal may use all 32 bits and wraps into the negative, decimal
  // must fit the signed range.
  const uint64_t Limit = Hex ? 0xFFFFFFFFull : (Negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t Magnitude = 0;
  for (; I < S.size(); ++I) {
    char C = S[I];
    unsigned Digit;
    if (C >= '0' && C <= '9') {
      Digit = C - '0';
    } else if (Hex && C >= 'a' && C <= 'f') {
      Digit = C - 'a' + 10;
    } else if (Hex && C >= 'A' && C <= 'F') {
      Digit = C - 'A' + 10;
    } else {
      return false;
    }
    Magnitude = Magnitude * (Hex ? 16 : 10) + Digit;
    // Checking after each digit keeps Magnitude far from the 64-bit limit, so a long text cannot
    // wrap round into range.
    if (Magnitude > Limit) return false;
  }
  uint32_t Bits = static_cast<uint32_t>(Magnitude);
  // Unsigned negation turns 0x80000000 into -2147483648 without signed overflow.
  if (Negative) Bits = 0u - Bits;
  Value = static_cast<int32_t>(Bits);
  return true;
}

int32_t StrToInt(const std::string& S) {
  int32_t Value;
  if (!TryStrToInt(S, Value)) throw EConvertError("'" + S + "' is not a valid integer value");
  return Value;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  int32_t Value;
  return TryStrToInt(S, Value) ? Value : Default;
}

// The comparison is unsigned, so bytes above 127 are kept where char is signed. A text of blanks
// only gives an empty one.
std::string Trim(const std::string& S) {
  std::size_t First = 0, Last = S.size();
  while (First < Last && static_cast<unsigned char>(S[First]) <= ' ') ++First;
  while (Last > First && static_cast<unsigned char>(S[Last - 1]) <= ' ') --Last;
  return S.substr(First, Last - First);
}

std::string UpperCase(const std::string& S) {
  std::string Result = S;
  for (char& C : Result) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  return Result;
}

std::string LowerCase(const std::string& S) {
  std::string Result = S;
  for (char& C : Result) {
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  }
  return Result;
}

// ---------------------------------------------------------------------------
// File names

namespace {

bool IsPathDelimiter(char C) { return C == '\\' || C == '/'; }

// Position just after the last directory or drive delimiter, 0 when none.
std::size_t NameStart(const std::string& FileName) {
  std::size_t I = FileName.find_last_of("\\/:");
  return I == std::string::npos ? 0 : I + 1;
}

// Position of the extension's dot in the last path component, npos when none.
std::size_t ExtensionStart(const std::string& FileName) {
  // Delimiters are searched together with the dot, so a dot in a folder name does not count: in
  // "a.b\c" the backslash is found last and there is no extension.
  std::size_t I = FileName.find_last_of(".\\/:");
  return I != std::string::npos && FileName[I] == '.' ? I : std::string::npos;
}

}  // namespace

std::string ExtractFilePath(const std::string& FileName) { return FileName.substr(0, NameStart(FileName)); }

// For "C:\dir\a.txt" End is 7 and drops to 6, giving "C:\dir". A separator that follows another
// separator also stays.
std::string ExtractFileDir(const std::string& FileName) {
  std::size_t End = NameStart(FileName);
  // The separator after a drive or of a root stays: "C:\" is a directory, "C:" is not the same one.
  if (End > 1 && IsPathDelimiter(FileName[End - 1]) && !IsPathDelimiter(FileName[End - 2]) &&
      FileName[End - 2] != ':') {
    --End;
  }
  return FileName.substr(0, End);
}

std::string ExtractFileName(const std::string& FileName) { return FileName.substr(NameStart(FileName)); }

std::string ExtractFileExt(const std::string& FileName) {
  std::size_t Dot = ExtensionStart(FileName);
  return Dot == std::string::npos ? std::string() : FileName.substr(Dot);
}

// Without an extension the count is npos, so the whole name is kept and Extension is appended.
// Extension must bring its own dot.
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension) {
  return FileName.substr(0, ExtensionStart(FileName)) + Extension;
}

// A closing slash counts as well as a backslash; an empty text becomes a lone backslash.
std::string IncludeTrailingPathDelimiter(const std::string& S) {
  return !S.empty() && IsPathDelimiter(S.back()) ? S : S + '\\';
}

// Removes one delimiter at most and makes no exception for a root: "C:\" becomes "C:", unlike in
// ExtractFileDir.
std::string ExcludeTrailingPathDelimiter(const std::string& S) {
  return !S.empty() && IsPathDelimiter(S.back()) ? S.substr(0, S.size() - 1) : S;
}

// ---------------------------------------------------------------------------
// The command line

std::vector<std::string> SplitCommandLine(const std::string& CommandLine) {
  // The text ends at a NUL, as the system's command line does.
  std::string_view Line(CommandLine.c_str());
  auto IsBlank = [](char C) { return static_cast<unsigned char>(C) <= ' '; };
  std::vector<std::string> Params;
  std::size_t I = 0;
  while (true) {
    while (I < Line.size() && IsBlank(Line[I])) ++I;
    if (I >= Line.size()) break;
    std::string Param;
    bool Quoted = false;
    for (; I < Line.size() && (Quoted || !IsBlank(Line[I])); ++I) {
      // Quotes switch grouping on and off anywhere in a parameter, so a"b c"d gives the single
      // parameter ab cd. An unclosed quote runs to the end of the line.
      if (Line[I] == '"') {
        Quoted = !Quoted;
      } else {
        Param += Line[I];
      }
    }
    // Added even when empty, so that "" on the command line still counts as a parameter and later
    // ones keep their index.
    Params.push_back(std::move(Param));
  }
  return Params;
}
