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
  // Only the last digit counts, and a negative remainder takes the last form.
  int32_t R = Count % 10;
  // The three forms must have consecutive text ids from txMessageOne on: 21 takes the first, 23
  // the second, 25 the third.
  int Form = R == 1 ? 0 : EndsInTwoToFour(Count) ? 1 : 2;
  return IntToStr(Count) + " " + Text(txMessageOne + Form);
}

std::string FormatSize(int64_t Size, const TTextSource& Text) {
  const int64_t Kb = 1024, Mb = Kb * 1024, Gb = Mb * 1024;
  int64_t N = Size;
  int Unit = 0;
  // Largest unit first, so an exact boundary moves up: 1024 becomes 1 with Unit 1, while 1023
  // stays in bytes.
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
  // The ending follows the scaled number, not Size: 3072 gives N = 3 and so the "few" suffix.
  std::string Suffix = EndsInTwoToFour(N) ? Text(txSizeSuffixFew) : Text(txSizeSuffixMany);
  return IntToStr(N) + KeepTogether + Text(txSizeBytes + Unit) + Suffix;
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
