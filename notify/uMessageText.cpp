// Counts and sizes as the new-mail window words them.
#include "notify/uMessageText.h"

#include "core/uTextIds.h"
#include "sys/SysUtils.h"

namespace {

bool EndsInTwoToFour(int64_t N) {
  int64_t R = N % 10;
  return R >= 2 && R <= 4;
}

}  // namespace

std::string FormatMessageCount(int32_t Count, const TTextSource& Text) {
  // One itself has a form of its own (English has one there and no other);
  // 11 to 14 take the last form whatever their last digit; a negative
  // remainder takes the last form too.
  const int32_t R = Count % 10, Tens = Count % 100;
  TTextId Form = txMessageMany;
  if (Count == 1)
    Form = txMessageOne;
  else if (Tens >= 11 && Tens <= 14)
    Form = txMessageMany;
  else if (R == 1)
    Form = txMessageEndingInOne;
  else if (EndsInTwoToFour(Count))
    Form = txMessageFew;
  return IntToStr(Count) + " " + Text(Form);
}

std::string FormatSize(int64_t Size, const TTextSource& Text) {
  const int64_t Kb = 1024, Mb = Kb * 1024, Gb = Mb * 1024;
  int64_t N = Size;
  int Unit = 0;
  if (Size >= Gb) {
    N = Size / Gb;
    Unit = 3;
  } else if (Size >= Mb) {
    N = Size / Mb;
    Unit = 2;
  } else if (Size >= Kb) {
    N = Size / Kb;
    Unit = 1;
  }
  std::string Suffix = EndsInTwoToFour(N) ? Text(txSizeSuffixFew) : Text(txSizeSuffixMany);
  const int UnitText = Unit == 0 && N != 1 ? txSizeBytesMany : txSizeBytes + Unit;
  return IntToStr(N) + KeepTogether + Text(UnitText) + Suffix;
}

// Call this only after SplitWords; earlier, the restored blanks would let a number part from its
// unit.
std::string RestoreSpaces(const std::string& Text) {
  std::string Result = Text;
  for (char& C : Result)
    if (C == KeepTogether) C = ' ';
  return Result;
}

std::vector<std::string> SplitWords(const std::string& Text) {
  std::vector<std::string> Words;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t Blank = Text.find(' ', Start);
    // Ending one past the blank makes each pass advance, even on a run of blanks.
    std::size_t End = Blank == std::string::npos ? Text.size() : Blank + 1;
    Words.push_back(Text.substr(Start, End - Start));
    Start = End;
  }
  return Words;
}
