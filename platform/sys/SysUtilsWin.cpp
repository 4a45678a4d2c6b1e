// The parts of SysUtils that ask the system: error texts, the user's locale,
// files and the command line.
#include <algorithm>

#include "sys/SysUtils.h"
#include "sys/Win32.h"

std::string SysErrorMessage(uint32_t Code) {
  char Buffer[1024];
  DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0, Buffer,
                                sizeof(Buffer), nullptr);
  // The system's texts end in a full stop and a line break; the message
  // template puts the text last, so both go, as they always did.
  while (Length > 0 && (static_cast<unsigned char>(Buffer[Length - 1]) <= ' ' || Buffer[Length - 1] == '.')) {
    --Length;
  }
  return std::string(Buffer, Length);
}

namespace {

char LocaleChar(LCTYPE Type, char Default) {
  char Buffer[8];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, Type, Buffer, sizeof(Buffer)) > 0 && Buffer[0] != '\0') return Buffer[0];
  return Default;
}

}  // namespace

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(uint32_t Code) {
  if (Code == 0) throw EOSError("A call to an OS function failed", 0);
  // The code prints signed, so HRESULT-style codes come out negative as they did.
  throw EOSError(Format("System Error.  Code: %d.\r\n%s", {static_cast<int32_t>(Code), SysErrorMessage(Code)}), Code);
}

void GetLocaleFormatSettings() {
  FormatSettings.DecimalSeparator = LocaleChar(LOCALE_SDECIMAL, '.');
  FormatSettings.ThousandSeparator = LocaleChar(LOCALE_STHOUSAND, ',');
}

int AnsiCompareText(const std::string& A, const std::string& B) {
  // Explicit lengths, so that text after an embedded NUL still counts.
  int Result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), static_cast<int>(A.size()), B.data(),
                              static_cast<int>(B.size()));
  if (Result == 0) {
    // Only bad parameters make the system refuse; fall back to the bytes.
    int Bytes = LowerCase(A).compare(LowerCase(B));
    return Bytes < 0 ? -1 : Bytes > 0 ? 1 : 0;
  }
  return Result - CSTR_EQUAL;
}

bool AnsiSameText(const std::string& A, const std::string& B) { return AnsiCompareText(A, B) == 0; }

std::string AnsiUpperCase(const std::string& S) {
  std::string Result = S;
  if (!Result.empty()) CharUpperBuffA(Result.data(), static_cast<DWORD>(Result.size()));
  return Result;
}

bool FileExists(const std::string& FileName) {
  // A name with a NUL inside would silently name another file.
  if (FileName.empty() || FileName.find('\0') != std::string::npos) return false;
  DWORD Attributes = GetFileAttributesA(FileName.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int ParamCount() {
  int Count = static_cast<int>(SplitCommandLine(GetCommandLineA()).size()) - 1;
  return Count < 0 ? 0 : Count;
}

namespace {

// The text in the ANSI code page; false when a character has no form there.
bool ToAnsi(const std::wstring& Text, std::string& Result) {
  Result.clear();
  if (Text.empty()) return true;
  const int Length = static_cast<int>(Text.size());
  // A UTF-8 code page holds every character and takes neither flag.
  const bool Utf8 = GetACP() == CP_UTF8;
  const DWORD Flags = Utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL UsedDefault = FALSE;
  BOOL* Defaulted = Utf8 ? nullptr : &UsedDefault;
  int Size = WideCharToMultiByte(CP_ACP, Flags, Text.data(), Length, nullptr, 0, nullptr, Defaulted);
  if (Size <= 0 || UsedDefault) return false;
  Result.resize(static_cast<std::size_t>(Size));
  Size = WideCharToMultiByte(CP_ACP, Flags, Text.data(), Length, Result.data(), Size, nullptr, Defaulted);
  if (Size <= 0 || UsedDefault) return false;
  Result.resize(static_cast<std::size_t>(Size));
  return true;
}

}  // namespace

std::wstring WideFromCodePage(const std::string& Text, unsigned CodePage) {
  if (Text.empty()) return std::wstring();
  const int Length = static_cast<int>(Text.size());
  int Size = MultiByteToWideChar(CodePage, 0, Text.data(), Length, nullptr, 0);
  if (Size <= 0) return std::wstring();
  std::wstring Result(static_cast<std::size_t>(Size), L'\0');
  Size = MultiByteToWideChar(CodePage, 0, Text.data(), Length, Result.data(), Size);
  Result.resize(static_cast<std::size_t>(std::max(Size, 0)));
  return Result;
}

std::wstring WideFromUtf8(const std::string& Utf8) { return WideFromCodePage(Utf8, CP_UTF8); }

std::string Utf8FromWide(const std::wstring& Text) {
  if (Text.empty()) return std::string();
  const int Length = static_cast<int>(Text.size());
  int Size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Length, nullptr, 0, nullptr, nullptr);
  if (Size <= 0) return std::string();
  std::string Result(static_cast<std::size_t>(Size), '\0');
  Size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Length, Result.data(), Size, nullptr, nullptr);
  Result.resize(static_cast<std::size_t>(std::max(Size, 0)));
  return Result;
}

std::string Utf8FromCodePage(const std::string& Text, unsigned CodePage) {
  return CodePage == CP_UTF8 ? Text : Utf8FromWide(WideFromCodePage(Text, CodePage));
}

std::string Utf8FromAnsi(const std::string& Text) { return Utf8FromCodePage(Text, CP_ACP); }

unsigned AnsiCodePageOfLocale(unsigned long LocaleId) {
  DWORD CodePage = 0;
  if (GetLocaleInfoA(LocaleId, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&CodePage),
                     sizeof(CodePage) / sizeof(char)) == 0)
    return CP_ACP;
  return CodePage != 0 && IsValidCodePage(CodePage) ? CodePage : CP_ACP;
}

std::wstring ModuleFileNameW() {
  // The command line may name the program relatively or without its
  // extension; the module's own name is always complete.
  std::wstring Name(MAX_PATH, L'\0');
  while (true) {
    DWORD Length = GetModuleFileNameW(nullptr, Name.data(), static_cast<DWORD>(Name.size()));
    if (Length == 0) return std::wstring();
    if (Length < Name.size()) {
      Name.resize(Length);
      return Name;
    }
    if (Name.size() >= 32768) return std::wstring();
    Name.resize(Name.size() * 2);
  }
}

namespace {

// The short form of an existing file or folder in ANSI; empty when there is none.
std::string ShortAnsiName(const std::wstring& FileName) {
  DWORD Size = GetShortPathNameW(FileName.c_str(), nullptr, 0);
  if (Size == 0) return std::string();
  std::wstring Short(Size, L'\0');
  Size = GetShortPathNameW(FileName.c_str(), Short.data(), Size);
  if (Size == 0 || Size >= Short.size()) return std::string();
  Short.resize(Size);
  std::string Result;
  return ToAnsi(Short, Result) ? Result : std::string();
}

}  // namespace

std::string AnsiFileName(const std::wstring& FileName) {
  std::string Result;
  if (ToAnsi(FileName, Result)) return Result;
  // The ANSI form would hold "?" in place of the missing characters and name
  // no file at all. Only the folder is shortened when the file's own name has
  // an ANSI form: the program's name (its autostart value) stays as it is.
  const std::wstring::size_type Slash = FileName.find_last_of(L"\\/");
  std::string Name;
  if (Slash != std::wstring::npos && Slash > 0 && ToAnsi(FileName.substr(Slash + 1), Name)) {
    const std::string Folder = ShortAnsiName(FileName.substr(0, Slash));
    if (Folder.empty() || GetFileAttributesW(FileName.c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
    return Folder + "\\" + Name;
  }
  return ShortAnsiName(FileName);
}

std::string ParamStr(int Index) {
  if (Index == 0) return AnsiFileName(ModuleFileNameW());
  std::vector<std::string> Params = SplitCommandLine(GetCommandLineA());
  if (Index < 0 || static_cast<std::size_t>(Index) >= Params.size()) return std::string();
  return Params[Index];
}
