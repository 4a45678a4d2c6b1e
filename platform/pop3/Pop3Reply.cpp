// POP3 replies read into status, fields and header summaries.
#include "pop3/Pop3Reply.h"

namespace pop3reply {

namespace {

// Takes reply and header lines apart as plain text, keeping no state between calls. Field does the
// splitting for the status checks, unique ids and capability lookups; what is not found comes back
// as an empty string or false.
char AsciiUpper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

bool StartsWithNoCase(const std::string& S, const std::string& Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (std::size_t I = 0; I < Prefix.size(); ++I) {
    if (AsciiUpper(S[I]) != AsciiUpper(Prefix[I])) return false;
  }
  return true;
}

}  // namespace

std::string Field(const std::string& Line, std::size_t Index) {
  std::size_t Start = 0;
  // For "+OK 1 abc" and Index 2, Start moves from 0 to 4 to 6, which yields "abc".
  for (std::size_t I = 0; I < Index; ++I) {
    std::size_t Blank = Line.find(' ', Start);
    if (Blank == std::string::npos) return "";
    Start = Blank + 1;
  }
  std::size_t End = Line.find(' ', Start);
  return Line.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
}

bool IsPositive(const std::string& Line) { return Field(Line, 0).find("+OK") != std::string::npos; }

// A bare "+OK" that still has its line end fails here but passes IsPositive, since the line end
// belongs to the field.
bool IsExactlyPositive(const std::string& Line) { return Field(Line, 0) == "+OK"; }

std::string ResponseCode(const std::string& Reply) {
  const std::string Line = WithoutLineEnd(Reply);
  const std::size_t Open = Line.find(' ');
  if (Open == std::string::npos || Open + 1 >= Line.size() || Line[Open + 1] != '[') return "";
  const std::size_t Close = Line.find(']', Open + 2);
  if (Close == std::string::npos) return "";
  std::string Code = Line.substr(Open + 2, Close - Open - 2);
  for (char& C : Code) C = AsciiUpper(C);
  return Code;
}

// Value is left untouched on failure.
bool TryParseDecimal(const std::string& Text, int32_t& Value) {
  std::size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  if (I >= Text.size()) return false;
  // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
  const uint64_t Limit = Negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t Magnitude = 0;
  for (; I < Text.size(); ++I) {
    char C = Text[I];
    if (C < '0' || C > '9') return false;
    Magnitude = Magnitude * 10 + static_cast<unsigned>(C - '0');
    // Checking after each digit keeps Magnitude far from overflowing, however long the text is.
    if (Magnitude > Limit) return false;
  }
  Value = Negative ? static_cast<int32_t>(-static_cast<int64_t>(Magnitude)) : static_cast<int32_t>(Magnitude);
  return true;
}

std::string WithoutLineEnd(const std::string& Line) {
  std::size_t End = Line.size();
  // The order matters: "a\r\n" becomes "a", but "a\n\r" loses only its CR.
  if (End > 0 && Line[End - 1] == '\n') --End;
  if (End > 0 && Line[End - 1] == '\r') --End;
  return Line.substr(0, End);
}

std::string UniqueIdOf(const std::string& Reply) { return Field(Reply, 2); }

namespace {

bool IsFoldBlank(char C) { return C == ' ' || C == '\t'; }

// Where the value of a field named Name begins on Line (one past the colon),
// or npos. The name is matched without regard to ASCII case, and blanks may
// stand before the colon as older mail programs wrote them.
std::size_t ValueStart(const std::string& Line, const std::string& Name) {
  if (!StartsWithNoCase(Line, Name)) return std::string::npos;
  std::size_t I = Name.size();
  while (I < Line.size() && IsFoldBlank(Line[I])) ++I;
  return I < Line.size() && Line[I] == ':' ? I + 1 : std::string::npos;
}

// The last field named Name with its continuation lines joined on: a line
// that begins with a blank belongs to the field above it, and unfolding takes
// away only the line break between them.
std::string UnfoldedField(const std::vector<std::string>& HeaderLines, const std::string& Name) {
  std::string Value;
  bool InField = false;
  for (const std::string& Line : HeaderLines) {
    if (!Line.empty() && IsFoldBlank(Line[0])) {
      if (InField) Value += Line;
      continue;
    }
    std::size_t Start = ValueStart(Line, Name);
    InField = Start != std::string::npos;
    if (InField) Value = Line.substr(Start);
  }
  return Value;
}

}  // namespace

std::string FromOf(const std::vector<std::string>& HeaderLines) { return UnfoldedField(HeaderLines, "From"); }

std::string HeaderValue(const std::vector<std::string>& HeaderLines, const std::string& Name) {
  std::string Value = UnfoldedField(HeaderLines, Name);
  std::size_t Start = 0;
  while (Start < Value.size() && IsFoldBlank(Value[Start])) ++Start;
  return Value.substr(Start);
}

bool HasCapability(const std::vector<std::string>& CapaLines, const std::string& Name) {
  for (const std::string& Line : CapaLines) {
    std::string First = Field(Line, 0);
    // Equal lengths rule out mere prefixes, while parameters after a blank are ignored: "SASL
    // PLAIN" matches "SASL".
    if (First.size() == Name.size() && StartsWithNoCase(First, Name)) return true;
  }
  return false;
}

bool DeletesWhatIsRead(const std::vector<std::string>& CapaLines) {
  for (const std::string& Line : CapaLines) {
    const std::string First = Field(Line, 0);
    if (!StartsWithNoCase(First, "EXPIRE")) continue;
    // "EXPIRE 0" or "EXPIRE 0 USER"; "EXPIRE 10" keeps what was read ten days.
    const std::string Days = First.size() == 6 ? Field(Line, 1) : First.substr(6);
    if (!Days.empty() && Days.find_first_not_of('0') == std::string::npos) return true;
  }
  return false;
}

}  // namespace pop3reply
