// Turning the From text of a mail header into an address and a readable
// display name in Windows-1251 bytes.
//
// The byte-level routines live in uDecode.cpp, which needs neither the
// Windows headers nor the program's resources, so it also builds natively
// (for fuzzing); the system's code pages and the recoding table come in
// through TCharsetConverters. uRecode.cpp supplies the real ones.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sys/SysUtils.h"

// A resource that the executable does not carry.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EResNotFound"; }
};

// The address: what stands between the first "<" and the next ">", or the
// whole text without its comments when it has an "@" but no "<"; trimmed.
// May be empty. A "<" or "@" inside a quoted string does not count (unless
// the quote is never closed).
std::string ExtractAddress(const std::string& From);
// What stands before that "<", trimmed; without one, the text of the
// comments beside a bare address ("a@b (Anna)" gives "Anna"), or else the
// text unchanged.
std::string ExtractDisplayName(const std::string& From);

// Four characters of the base64 alphabet to three bytes; a character outside
// the alphabet counts as 0.
std::string DecodeBase64Group(char C1, char C2, char C3, char C4);
// Groups of four, padding recognised in every group; one to three characters
// left at the end are ignored.
std::string DecodeBase64(const std::string& S);
// "=" and two hexadecimal digits stand for that byte; everything else is
// copied. Raises EConvertError when the two characters are not hexadecimal.
std::string DecodeQuotedPrintable(const std::string& S);
// Every byte b of Text replaced by Table[b].
std::string RecodeWithTable(const std::string& Text, const unsigned char (&Table)[256]);

// What the display-name decoder needs of the system.
struct TCharsetConverters {
  // KOI8-R bytes to Windows-1251 bytes, same length; may raise.
  std::function<std::string(const std::string&)> FromKoi8r;
  // UTF-8 to the system's ANSI code page; empty when the text is not valid UTF-8.
  std::function<std::string(const std::string&)> FromUtf8;
  // Case-insensitive comparison of character-set names.
  std::function<bool(const std::string&, const std::string&)> SameText;
};

// The display name as it is shown: quoted strings opened (their quotes
// removed, their backslash pairs unescaped, the result trimmed), every
// well-formed encoded word decoded (the text around them kept, the blanks
// between adjacent ones dropped, adjacent words of one character set read as
// one run of bytes), plain 8-bit text read as KOI8-R, control characters
// shown as blanks; Fallback (the address) when nothing readable remains.
// Without quoted strings, double quotes enclosing the decoded text go. Passes on the exceptions of the decoders and
// converters.
std::string DecodeDisplayNameWith(const std::string& Name, const std::string& Fallback, const TCharsetConverters& With);

// What the Unicode decoder needs of the system.
struct TUnicodeConverters {
  // KOI8-R bytes to Windows-1251 bytes through the program's own table; may raise.
  std::function<std::string(const std::string&)> FromKoi8r;
  // Bytes in a Windows code page to UTF-8; nothing when the system cannot
  // convert them.
  std::function<std::optional<std::string>(unsigned CodePage, const std::string&)> ToUtf8;
};

// The Cyrillic code page the program's recoding table writes.
constexpr unsigned kCodePageCyrillic = 1251;
constexpr unsigned kCodePageIso2022Jp = 50220, kCodePageEucJp = 20932;
constexpr unsigned kCodePageGb18030 = 54936, kCodePageGbk = 936;

// As DecodeDisplayNameWith, but in UTF-8: an encoded word in any character
// set CodePageOfCharset knows is converted through its code page (KOI8-R
// through the program's table, as above); plain 8-bit text that is valid
// UTF-8 is taken as UTF-8, other plain text is read as KOI8-R.
std::string DecodeDisplayNameUnicodeWith(const std::string& Name, const std::string& Fallback,
                                         const TUnicodeConverters& With);
// Well-formed UTF-8: no overlong form, surrogate or number past U+10FFFF.
bool IsValidUtf8(const std::string& S);
// The Windows code page of a character-set name as mail programs write it
// (any case); 0 for a name it does not know.
unsigned CodePageOfCharset(const std::string& Name);
// ISO-2022-JP text (ASCII and JIS X 0208 between escape sequences) as the
// same characters in EUC-JP.
std::string Iso2022JpToEucJp(const std::string& Bytes);

// The system's converters (uRecode.cpp).
// Recodes Text through the 256-byte RCDATA resource ResourceId of the
// running executable. EResNotFound when it is missing, EReadError when it is
// shorter than 256 bytes.
std::string RecodeByTable(const std::string& Text, int ResourceId);
std::string RecodeFromKoi8r(const std::string& Text);
std::string Utf8ToAnsi(const std::string& Text);
const TCharsetConverters& SystemCharsetConverters();
// Bytes in CodePage to UTF-8 through the system; nothing when the system
// does not know the code page or (for UTF-8) the bytes are not valid.
std::optional<std::string> CodePageToUtf8(unsigned CodePage, const std::string& Text);
const TUnicodeConverters& SystemUnicodeConverters();
