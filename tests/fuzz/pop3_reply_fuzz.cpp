// The POP3 reply readers over any lines: fields, status, numbers, line ends,
// header values and capabilities. Each result is checked against what the
// line itself says, not against a second copy of the reader.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pop3/Pop3Reply.h"

using namespace pop3reply;

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// The decimal reading of Text by the C library, for texts of sign and digits.
bool ReferenceDecimal(const std::string& Text, int32_t& Value) {
  std::size_t Digits = Text.size() > 0 && (Text[0] == '+' || Text[0] == '-') ? 1 : 0;
  if (Digits == Text.size()) return false;
  for (std::size_t I = Digits; I < Text.size(); ++I)
    if (Text[I] < '0' || Text[I] > '9') return false;
  errno = 0;
  long long Read = std::strtoll(Text.c_str(), nullptr, 10);
  if (errno == ERANGE || Read < INT32_MIN || Read > INT32_MAX) return false;
  Value = static_cast<int32_t>(Read);
  return true;
}

void CheckLine(const std::string& Line) {
  // The fields joined by single blanks give the line back.
  std::string Joined;
  std::size_t Blanks = 0;
  for (char C : Line) Blanks += C == ' ';
  for (std::size_t I = 0; I <= Blanks; ++I) {
    std::string F = Field(Line, I);
    if (F.find(' ') != std::string::npos) Fail();
    Joined += (I ? " " : "") + F;
  }
  if (Joined != Line || !Field(Line, Blanks + 1).empty()) Fail();
  if (UniqueIdOf(Line) != Field(Line, 2)) Fail();

  if (IsExactlyPositive(Line) && !IsPositive(Line)) Fail();
  if (IsPositive(Line) && Field(Line, 0).find("+OK") == std::string::npos) Fail();

  const std::string Bare = WithoutLineEnd(Line);
  const std::string Cut = Line.substr(Bare.size());
  if (Line.compare(0, Bare.size(), Bare) != 0) Fail();
  if (Cut != "" && Cut != "\n" && Cut != "\r" && Cut != "\r\n") Fail();
  if (Cut.empty() && !Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Fail();

  for (const std::string& Text : {Line, Field(Line, 1)}) {
    int32_t Value = 12345, Expected = 0;
    const bool Parsed = TryParseDecimal(Text, Value);
    if (Parsed != ReferenceDecimal(Text, Expected)) Fail();
    if (Parsed && Value != Expected) Fail();
    if (!Parsed && Value != 12345) Fail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::string> Lines;
  for (std::size_t At = 0; At < Text.size();) {
    std::size_t End = Text.find('\n', At);
    End = End == std::string::npos ? Text.size() : End + 1;
    Lines.push_back(Text.substr(At, End - At));
    At = End;
  }
  std::vector<std::string> Bare;
  for (const std::string& Line : Lines) {
    CheckLine(Line);
    Bare.push_back(WithoutLineEnd(Line));
  }

  // The From value is the text after the colon of the last line that names
  // the field (any case, blanks before the colon), with the lines that begin
  // with a blank right below it joined on as they are.
  const std::string From = FromOf(Bare);
  if (From.find('\n') != std::string::npos) Fail();
  std::string Expected;
  for (std::size_t I = 0; I < Bare.size(); ++I) {
    const std::string& Line = Bare[I];
    if (Line.size() < 4 || (Line[0] | 0x20) != 'f' || (Line[1] | 0x20) != 'r' || (Line[2] | 0x20) != 'o' ||
        (Line[3] | 0x20) != 'm')
      continue;
    const std::size_t Colon = Line.find_first_not_of(" \t", 4);
    if (Colon == std::string::npos || Line[Colon] != ':') continue;
    Expected = Line.substr(Colon + 1);
    for (std::size_t J = I + 1; J < Bare.size() && !Bare[J].empty() && (Bare[J][0] == ' ' || Bare[J][0] == '\t'); ++J)
      Expected += Bare[J];
  }
  if (From != Expected) Fail();

  for (const char* Name : {"Subject", "Message-ID", ""}) {
    const std::string Value = HeaderValue(Bare, Name);
    if (!Value.empty() && (Value[0] == ' ' || Value[0] == '\t')) Fail();
  }
  // A capability is found only as a whole first field.
  if (HasCapability(Bare, "STLS")) {
    bool Named = false;
    for (const std::string& Line : Bare) {
      std::string First = Field(Line, 0);
      Named = Named || (First.size() == 4 && (First[0] | 0x20) == 's' && (First[1] | 0x20) == 't' &&
                        (First[2] | 0x20) == 'l' && (First[3] | 0x20) == 's');
    }
    if (!Named) Fail();
  }
  return 0;
}
