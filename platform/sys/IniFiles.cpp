// Profile files read through the system's own reader.
#include "sys/IniFiles.h"

#include <algorithm>
#include <limits>

#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

DWORD BufferLength(std::size_t BufferSize) {
  return static_cast<DWORD>(std::min<std::size_t>(BufferSize, std::numeric_limits<DWORD>::max()));
}

}  // namespace

std::string ReadProfileString(const std::string& FileName, const std::string& Section, const std::string& Key,
                              const std::string& Default, std::size_t BufferSize) {
  if (BufferSize == 0) return std::string();
  std::string Buffer(BufferSize, '\0');
  DWORD Length = GetPrivateProfileStringA(Section.c_str(), Key.c_str(), Default.c_str(), Buffer.data(),
                                          BufferLength(BufferSize), FileName.c_str());
  Buffer.resize(std::min<std::size_t>(Length, BufferSize - 1));
  return Buffer;
}

std::vector<std::string> ReadProfileSectionNames(const std::string& FileName, std::size_t BufferSize) {
  std::vector<std::string> Names;
  if (BufferSize == 0) return Names;
  std::string Buffer(BufferSize, '\0');
  DWORD Length = GetPrivateProfileSectionNamesA(Buffer.data(), BufferLength(BufferSize), FileName.c_str());
  // A list cut short by the buffer comes back as BufferSize - 2 characters,
  // its last name cut too or not: that name is left out, so a cut never
  // turns into a name that the file does not hold.
  const bool Cut = BufferSize >= 2 && Length == BufferSize - 2;
  std::size_t End = std::min<std::size_t>(Length, BufferSize);
  for (std::size_t Start = 0; Start < End;) {
    std::size_t Stop = Buffer.find('\0', Start);
    if (Stop == std::string::npos || Stop > End) Stop = End;
    Names.push_back(Buffer.substr(Start, Stop - Start));
    Start = Stop + 1;
  }
  if (Cut && !Names.empty()) Names.pop_back();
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
