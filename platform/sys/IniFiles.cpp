// Profile files read as their own bytes, and the names of locales.
#include "sys/IniFiles.h"

#include <algorithm>
#include <string_view>

#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

// Blanks as the profile services know them, the old end-of-file mark among them.
bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\v' || C == '\f' || C == '\x1a'; }

std::string_view TrimLeft(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  return S;
}

std::string_view TrimRight(std::string_view S) {
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

std::string_view Trim(std::string_view S) { return TrimRight(TrimLeft(S)); }

// Names and values go on as C strings: a NUL in the file ends them.
std::string_view UpToNul(std::string_view S) { return S.substr(0, S.find('\0')); }

bool SameName(std::string_view A, std::string_view B) {
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

// Each line of Text without its blanks, blank lines left out, until Line
// answers false.
template <class F>
void ForEachLine(std::string_view Text, F Line) {
  while (!Text.empty()) {
    const std::size_t End = std::min(Text.find_first_of("\r\n"), Text.size());
    const std::string_view Trimmed = Trim(Text.substr(0, End));
    Text.remove_prefix(End);
    while (!Text.empty() && (Text.front() == '\r' || Text.front() == '\n')) Text.remove_prefix(1);
    if (!Trimmed.empty() && !Line(Trimmed)) return;
  }
}

// A line "[name]" names a section; without a closing "]" it is none.
bool IsSection(std::string_view Line, std::string_view& Name) {
  if (Line.front() != '[') return false;
  const std::size_t Close = Line.rfind(']');
  if (Close == std::string_view::npos) return false;
  Name = UpToNul(Trim(Line.substr(1, Close - 1)));
  return true;
}

std::string Unquoted(std::string_view Value, std::size_t BufferSize) {
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  return std::string(Value.substr(0, BufferSize - 1));
}

}  // namespace

std::string ProfileString(std::string_view Text, const std::string& Section, const std::string& Key,
                          const std::string& Default, std::size_t BufferSize) {
  if (BufferSize == 0) return std::string();
  const std::string_view Wanted = Trim(UpToNul(Section)), WantedKey = Trim(UpToNul(Key));
  // The lines above the first section make one without a name.
  bool Inside = Wanted.empty(), Found = false;
  std::string_view Value;
  ForEachLine(Text, [&](std::string_view Line) {
    std::string_view Name;
    if (IsSection(Line, Name)) {
      // Only the first section of the name is read.
      if (Inside) return false;
      Inside = SameName(Name, Wanted);
      return true;
    }
    if (!Inside || Line.front() == ';') return true;
    const std::size_t Equals = Line.find('=');
    // A key without "=" has no value: the default stands for it.
    if (Equals == std::string_view::npos) return true;
    if (!SameName(UpToNul(TrimRight(Line.substr(0, Equals))), WantedKey)) return true;
    Value = UpToNul(TrimLeft(Line.substr(Equals + 1)));
    Found = true;
    return false;
  });
  // Trailing blanks of the default go as a value's would; leading ones stay.
  return Unquoted(Found ? Value : UpToNul(TrimRight(Default)), BufferSize);
}

std::vector<std::string> ProfileSectionNames(std::string_view Text, std::size_t BufferSize) {
  std::vector<std::string> Names;
  std::size_t Bytes = 0;
  ForEachLine(Text, [&](std::string_view Line) {
    std::string_view Name;
    // A section without a name is not listed.
    if (IsSection(Line, Name) && !Name.empty()) {
      Names.emplace_back(Name);
      Bytes += Name.size() + 1;
    }
    return true;
  });
  if (Bytes + 1 <= BufferSize) return Names;
  // The services cut a list that does not fit to BufferSize - 2 bytes; a
  // name that does not end inside them is left out, so a cut never turns
  // into a name that the file does not hold.
  std::size_t Kept = 0, Used = 0;
  while (Kept < Names.size() && BufferSize >= 2 && Used + Names[Kept].size() + 1 <= BufferSize - 2)
    Used += Names[Kept++].size() + 1;
  Names.resize(Kept);
  return Names;
}

std::string LanguageNameFromLocaleID(unsigned long LocaleID) {
  int Length = GetLocaleInfoA(LocaleID, LOCALE_SLANGUAGE, nullptr, 0);
  if (Length > 0) {
    std::string Name(Length, '\0');
    Length = GetLocaleInfoA(LocaleID, LOCALE_SLANGUAGE, Name.data(), Length);
    if (Length > 0) {
      Name.resize(Length - 1);
      return Name;
    }
  }
  return "<unknown>";
}

namespace {

std::wstring LocaleText(unsigned long LocaleID, LCTYPE Type) {
  int Length = GetLocaleInfoW(LocaleID, Type, nullptr, 0);
  if (Length <= 0) return std::wstring();
  std::wstring Text(static_cast<std::size_t>(Length), L'\0');
  Length = GetLocaleInfoW(LocaleID, Type, Text.data(), Length);
  Text.resize(Length > 0 ? static_cast<std::size_t>(Length - 1) : 0);
  return Text;
}

}  // namespace

std::string NativeLanguageName(unsigned long LocaleID) {
  // The whole display name is known to systems since Windows 7; before, the
  // language and the country make it up.
  const LCTYPE NativeDisplayName = 0x73;
  std::wstring Name = LocaleText(LocaleID, NativeDisplayName);
  if (Name.empty()) {
    Name = LocaleText(LocaleID, LOCALE_SNATIVELANGNAME);
    const std::wstring Country = LocaleText(LocaleID, LOCALE_SNATIVECTRYNAME);
    if (!Name.empty() && !Country.empty()) Name += L" (" + Country + L")";
  }
  return Name.empty() ? "<unknown>" : Utf8FromWide(Name);
}
