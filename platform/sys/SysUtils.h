// Exceptions, Format and the small string, number and file-name routines
// that the program's code was written against.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Exceptions. Every class knows its own name: the error log records it.

class Exception : public std::exception {
 public:
  explicit Exception(std::string Msg);
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string Msg) { FMessage = std::move(Msg); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// The silent exception: the application's handler drops it without a trace.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAbort"; }
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A failed operating-system call; ErrorCode is the system's error number.
class EOSError : public Exception {
 public:
  EOSError(std::string Msg, uint32_t Code) : Exception(std::move(Msg)), ErrorCode(Code) {}
  const char* ClassName() const noexcept override { return "EOSError"; }
  uint32_t ErrorCode;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EListError"; }
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EStreamError"; }
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EFCreateError"; }
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EFOpenError"; }
};

class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EReadError"; }
};

class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EWriteError"; }
};

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ERegistryException"; }
};

// The system's text for an error code (socket errors included), without
// the full stop and line break it ends in; empty when the system has none.
std::string SysErrorMessage(uint32_t Code);
// Raises EAbort with the message "Operation aborted".
[[noreturn]] void Abort();
// Raises EOSError for GetLastError(): "System Error.  Code: %d.\r\n%s".
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t Code);

// ---------------------------------------------------------------------------
// Format: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d u x e f g n s and "%%"; width and precision may be "*". A placeholder
// that does not fit its argument, or has none, raises EConvertError, never
// undefined behaviour.

// An argument views its text: the text must outlive the Format call.
class TVarRec {
 public:
  enum class TKind { Int64, Extended, String };

  TVarRec(int V) : FKind(TKind::Int64), FInt(V), FIs32(true) {}
  TVarRec(unsigned V) : FKind(TKind::Int64), FInt(static_cast<int32_t>(V)), FIs32(true) {}
  TVarRec(long V) : FKind(TKind::Int64), FInt(V), FIs32(true) {}
  TVarRec(unsigned long V) : FKind(TKind::Int64), FInt(static_cast<int32_t>(V)), FIs32(true) {}
  TVarRec(long long V) : FKind(TKind::Int64), FInt(V) {}
  TVarRec(unsigned long long V) : FKind(TKind::Int64), FInt(static_cast<int64_t>(V)) {}
  TVarRec(double V) : FKind(TKind::Extended), FFloat(V) {}
  TVarRec(const char* V) : FKind(TKind::String), FString(V ? V : "") {}
  TVarRec(const std::string& V) : FKind(TKind::String), FString(V) {}
  TVarRec(std::string_view V) : FKind(TKind::String), FString(V) {}

  TKind Kind() const { return FKind; }
  int64_t AsInt64() const { return FInt; }
  // 32-bit integers print as 32-bit unsigned under %u and %x, so that -1 reads
  // 4294967295 whether it came in as int32_t or int64_t.
  bool IsInt32() const { return FIs32; }
  double AsExtended() const { return FFloat; }
  std::string_view AsString() const { return FString; }

 private:
  TKind FKind;
  int64_t FInt = 0;
  bool FIs32 = false;
  double FFloat = 0;
  std::string_view FString;
};

std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args);
std::string Format(std::string_view Fmt, const std::vector<TVarRec>& Args);

// Locale-dependent characters used by Format and FormatDateTime.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};
extern TFormatSettings FormatSettings;
// Fills FormatSettings from the user's locale.
void GetLocaleFormatSettings();

// ---------------------------------------------------------------------------
// Numbers and texts.

std::string IntToStr(int64_t Value);
std::string IntToHex(int64_t Value, int Digits);  // upper-case, at least Digits digits
// Decimal, or hexadecimal after "$" or "0x"; leading blanks and a sign allowed.
int32_t StrToInt(const std::string& S);  // EConvertError "'%s' is not a valid integer value"
int32_t StrToIntDef(const std::string& S, int32_t Default);
bool TryStrToInt(const std::string& S, int32_t& Value);

std::string Trim(const std::string& S);       // removes characters 0-32 at both ends
std::string UpperCase(const std::string& S);  // ASCII letters only
std::string LowerCase(const std::string& S);
// Case-insensitive comparisons under the user's locale.
bool AnsiSameText(const std::string& A, const std::string& B);
int AnsiCompareText(const std::string& A, const std::string& B);
std::string AnsiUpperCase(const std::string& S);

// ---------------------------------------------------------------------------
// File names (backslash or slash separate directories, ":" ends a drive).

std::string ExtractFilePath(const std::string& FileName);  // with trailing separator
std::string ExtractFileDir(const std::string& FileName);   // without it
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);  // with the dot
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);
std::string IncludeTrailingPathDelimiter(const std::string& S);
std::string ExcludeTrailingPathDelimiter(const std::string& S);
bool FileExists(const std::string& FileName);

// ---------------------------------------------------------------------------
// The command line. Parameters are split at blanks; double quotes group and
// are removed. ParamStr(0) is the running executable's full path.

std::vector<std::string> SplitCommandLine(const std::string& CommandLine);
int ParamCount();
std::string ParamStr(int Index);  // empty outside 0..ParamCount

// Texts between code pages, for windows that show every text in its own
// letters. Bytes a code page has no character for come out as its default
// character; an unknown code page gives an empty text.
std::wstring WideFromCodePage(const std::string& Text, unsigned CodePage);
std::wstring WideFromUtf8(const std::string& Utf8);
std::string Utf8FromWide(const std::wstring& Text);
std::string Utf8FromCodePage(const std::string& Text, unsigned CodePage);
// Bytes of the ANSI code page in UTF-8.
std::string Utf8FromAnsi(const std::string& Text);
// The ANSI code page of a locale (1251 for 0x0419); the system's own (0,
// CP_ACP) for a locale the system does not know or one without such a page.
unsigned AnsiCodePageOfLocale(unsigned long LocaleId);

// File names outside the ANSI code page. The program's texts are ANSI, so a
// name with a character the code page lacks is used in its short form.
// The running executable's full path in Unicode; empty when it cannot be had.
std::wstring ModuleFileNameW();
// FileName in the ANSI code page, or its short form when it has no ANSI form;
// empty when neither exists (short names are off, or the file is missing).
std::string AnsiFileName(const std::wstring& FileName);
