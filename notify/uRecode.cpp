// The parts of header decoding that need the system: the recoding table
// among the executable's resources and the code-page conversion.
#include "notify/uDecode.h"

#include <cstring>
#include <vector>

#include "resources/resource.h"
#include "sys/Win32.h"

std::string RecodeByTable(const std::string& Text, int ResourceId) {
  // Read on every call: the table is small and the window is rare.
  unsigned char Table[256] = {};
  HMODULE Module = GetModuleHandleA(nullptr);
  HRSRC Info = FindResourceA(Module, MAKEINTRESOURCEA(ResourceId), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!Info) throw EResNotFound(Format("Resource %d not found", {ResourceId}));
  HGLOBAL Data = LoadResource(Module, Info);
  const void* Bytes = Data ? LockResource(Data) : nullptr;
  if (!Bytes) throw EResNotFound(Format("Resource %d not found", {ResourceId}));
  if (SizeofResource(Module, Info) < sizeof(Table)) throw EReadError("Stream read error");
  std::memcpy(Table, Bytes, sizeof(Table));
  // Resources of a loaded module need no release.
  return RecodeWithTable(Text, Table);
}

std::string RecodeFromKoi8r(const std::string& Text) { return RecodeByTable(Text, MAILVANE_RCDATA_KOI8R_TO_CP1251); }

std::string Utf8ToAnsi(const std::string& Text) {
  if (Text.empty()) return "";
  int Length = static_cast<int>(Text.size());
  int Wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Length, nullptr, 0);
  if (Wide <= 0) return "";
  std::vector<wchar_t> Chars(static_cast<std::size_t>(Wide));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Length, Chars.data(), Wide) != Wide) return "";
  int Ansi = WideCharToMultiByte(CP_ACP, 0, Chars.data(), Wide, nullptr, 0, nullptr, nullptr);
  if (Ansi <= 0) return "";
  std::string Result(static_cast<std::size_t>(Ansi), '\0');
  WideCharToMultiByte(CP_ACP, 0, Chars.data(), Wide, Result.data(), Ansi, nullptr, nullptr);
  return Result;
}

const TCharsetConverters& SystemCharsetConverters() {
  static const TCharsetConverters Converters{RecodeFromKoi8r, Utf8ToAnsi, AnsiSameText};
  return Converters;
}

std::optional<std::string> CodePageToUtf8(unsigned CodePage, const std::string& Text) {
  if (Text.empty()) return std::string();
  // Bad bytes make a UTF-8 name unreadable; the other pages show them as
  // their default character.
  if (CodePage == CP_UTF8) return IsValidUtf8(Text) ? std::optional<std::string>(Text) : std::nullopt;
  // A system without GB18030 still reads its one- and two-byte part, which is GBK.
  if (CodePage == kCodePageGb18030 && !IsValidCodePage(CodePage)) CodePage = kCodePageGbk;
  std::string Result = Utf8FromCodePage(Text, CodePage);
  if (Result.empty()) return std::nullopt;
  return Result;
}

const TUnicodeConverters& SystemUnicodeConverters() {
  static const TUnicodeConverters Converters{RecodeFromKoi8r, CodePageToUtf8};
  return Converters;
}
