// From texts decoded into a shown name and an address.
#include "notify/uDecode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned Base64Value(char C) {
  for (unsigned I = 0; I < 64; ++I)
    if (kBase64Alphabet[I] == C) return I;
  return 0;
}

bool HasHighByte(const std::string& S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) > 0x7F) return true;
  return false;
}

enum class TCharset { Windows1251, Koi8r, Utf8, Unknown };

TCharset CharsetOf(std::string Name, const TCharsetConverters& With) {
  // A language may follow the name after a star ("UTF-8*en"); it changes nothing here.
  Name.erase(std::min(Name.find('*'), Name.size()));
  if (With.SameText(Name, "windows-1251")) return TCharset::Windows1251;
  if (With.SameText(Name, "koi8-r")) return TCharset::Koi8r;
  // Mail programs write the standard name with the hyphen.
  if (With.SameText(Name, "utf8") || With.SameText(Name, "utf-8")) return TCharset::Utf8;
  return TCharset::Unknown;
}

// The payload of a Q-encoded word: an underscore stands for a blank there,
// unlike in quoted-printable text elsewhere. "=5F" still gives an underscore.
std::string DecodeQPayload(std::string Payload) {
  for (char& C : Payload)
    if (C == '_') C = ' ';
  return DecodeQuotedPrintable(Payload);
}

// Decoded bytes in a known character set, recoded for the window's fonts;
// nothing when the set is unknown or the bytes are not valid in it.
std::optional<std::string> FromCharset(TCharset Charset, const std::string& Bytes, const TCharsetConverters& With) {
  switch (Charset) {
    case TCharset::Windows1251:
      return Bytes;
    case TCharset::Koi8r:
      return With.FromKoi8r(Bytes);
    case TCharset::Utf8: {
      std::string Text = With.FromUtf8(Bytes);
      if (Text.empty() && !Bytes.empty()) return std::nullopt;
      return Text;
    }
    default:
      return std::nullopt;
  }
}

// Where the decoded pieces go: an encoded word's bytes in its character set,
// and unencoded text around the words.
struct TTarget {
  std::function<std::optional<std::string>(const std::string& Charset, const std::string& Bytes)> Word;
  std::function<std::string(const std::string& Plain)> Plain;
};

// The window's code page: 1251 bytes, shown through a Russian font.
TTarget AnsiTarget(const TCharsetConverters& With) {
  return {[&With](const std::string& Charset, const std::string& Bytes) {
            return FromCharset(CharsetOf(Charset, With), Bytes, With);
          },
          [&With](const std::string& Plain) { return HasHighByte(Plain) ? With.FromKoi8r(Plain) : Plain; }};
}

bool SameAscii(const std::string& A, const char* B) {
  std::size_t I = 0;
  for (; I < A.size() && B[I]; ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z') X = static_cast<char>(X - 'A' + 'a');
    if (X != Y) return false;
  }
  return I == A.size() && !B[I];
}

// Unicode: every set the system converts, as UTF-8. KOI8-R keeps going
// through the program's own table, so it reads exactly as it always has.
TTarget UnicodeTarget(const TUnicodeConverters& With) {
  return {[&With](std::string Charset, const std::string& Bytes) -> std::optional<std::string> {
            Charset.erase(std::min(Charset.find('*'), Charset.size()));
            if (SameAscii(Charset, "koi8-r")) return With.ToUtf8(kCodePageCyrillic, With.FromKoi8r(Bytes));
            unsigned CodePage = CodePageOfCharset(Charset);
            if (!CodePage) return std::nullopt;
            // Not every system converts the 7-bit Japanese mail form; its
            // 8-bit twin is converted everywhere.
            if (CodePage == kCodePageIso2022Jp) return With.ToUtf8(kCodePageEucJp, Iso2022JpToEucJp(Bytes));
            return With.ToUtf8(CodePage, Bytes);
          },
          [&With](const std::string& Plain) -> std::string {
            if (!HasHighByte(Plain)) return Plain;
            if (IsValidUtf8(Plain)) return Plain;
            return With.ToUtf8(kCodePageCyrillic, With.FromKoi8r(Plain)).value_or("");
          }};
}

// One well-formed encoded word, "=?" charset "?" letter "?" text "?=", with no
// blank, control character or "?" inside its parts.
struct TEncodedWord {
  std::size_t Start, End;  // End is one past the closing "?="
  std::string Charset;
  char Encoding;
  std::string Text;
};

bool IsWordChar(char C) {
  auto B = static_cast<unsigned char>(C);
  return B > 32 && B < 127 && C != '?';
}

std::vector<TEncodedWord> FindEncodedWords(const std::string& S) {
  std::vector<TEncodedWord> Words;
  std::size_t From = 0;
  while ((From = S.find("=?", From)) != std::string::npos) {
    std::size_t I = From + 2, CharsetStart = I;
    while (I < S.size() && IsWordChar(S[I])) ++I;
    bool Ok = I > CharsetStart && I + 2 < S.size() && S[I] == '?' && S[I + 2] == '?';
    if (Ok) {
      std::size_t CharsetEnd = I, TextStart = I + 3;
      std::size_t J = TextStart;
      while (J < S.size() && IsWordChar(S[J])) ++J;
      if (J + 1 < S.size() && S[J] == '?' && S[J + 1] == '=') {
        Words.push_back({From, J + 2, S.substr(CharsetStart, CharsetEnd - CharsetStart), S[I + 1],
                         S.substr(TextStart, J - TextStart)});
        From = J + 2;
        continue;
      }
    }
    From += 2;
  }
  return Words;
}

bool IsBlankRun(std::string_view S) {
  for (char C : S)
    if (C != ' ' && C != '\t' && C != '\r' && C != '\n') return false;
  return true;
}

bool SameAsciiNoCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z') X = static_cast<char>(X - 'A' + 'a');
    if (Y >= 'A' && Y <= 'Z') Y = static_cast<char>(Y - 'A' + 'a');
    if (X != Y) return false;
  }
  return true;
}

// The bytes an encoded word carries; nothing for an encoding letter other
// than B or Q (either case: mail programs write both).
std::optional<std::string> WordBytes(const TEncodedWord& W) {
  if (W.Encoding == 'B' || W.Encoding == 'b') return DecodeBase64(W.Text);
  if (W.Encoding == 'Q' || W.Encoding == 'q') return DecodeQPayload(W.Text);
  return std::nullopt;
}

// A name with encoded words among its text, as mail programs write it
// ("=?UTF-8?Q?J=C3=B6rg?= Schmidt", "Dr. =?...?="): blanks between adjacent
// words dropped, other text kept. Any word that cannot be read makes the
// whole name unreadable.
std::string DecodeEncodedWords(const std::string& Name, const std::vector<TEncodedWord>& Words, const TTarget& With) {
  auto Adjacent = [&](std::size_t N) {
    return IsBlankRun(std::string_view(Name.data() + Words[N - 1].End, Words[N].Start - Words[N - 1].End));
  };
  std::string Result;
  std::size_t Last = 0;
  for (std::size_t N = 0; N < Words.size();) {
    const TEncodedWord& W = Words[N];
    if (N == 0 || !Adjacent(N)) Result += With.Plain(Name.substr(Last, W.Start - Last));
    std::optional<std::string> Bytes = WordBytes(W);
    if (!Bytes) return "";
    // Mail programs cut a long name into words inside a character as often
    // as between characters, so adjacent words in one character set and
    // encoding are converted as one run of bytes.
    std::size_t Next = N + 1;
    for (; Next < Words.size() && Adjacent(Next); ++Next) {
      const TEncodedWord& More = Words[Next];
      if (!SameAsciiNoCase(Trim(More.Charset), Trim(W.Charset)) || (More.Encoding | 0x20) != (W.Encoding | 0x20)) break;
      *Bytes += *WordBytes(More);
    }
    std::optional<std::string> Text = With.Word(Trim(W.Charset), *Bytes);
    if (!Text) return "";
    Result += *Text;
    Last = Words[Next - 1].End;
    N = Next;
  }
  Result += With.Plain(Name.substr(Last));
  return Result;
}

// A text that has "?=" but no well-formed encoded word is read as one word
// all the same: the end marker is taken to be the last two characters of the
// whole text and text before the word is dropped.
std::string DecodeEncodedWord(const std::string& Name, const TTarget& With) {
  std::size_t P = Name.find("=?");
  if (P == std::string::npos) return "";
  std::string T = Name.substr(P + 2);
  T = T.size() >= 2 ? T.substr(0, T.size() - 2) : "";
  std::size_t Q = T.find('?');
  if (Q == std::string::npos) return "";
  std::string Charset = Trim(T.substr(0, Q));
  T.erase(0, Q + 1);
  std::size_t Marker;
  if ((Marker = T.find("B?")) != std::string::npos)
    T = DecodeBase64(Trim(T.substr(Marker + 2)));
  else if ((Marker = T.find("Q?")) != std::string::npos)
    T = DecodeQPayload(Trim(T.substr(Marker + 2)));
  else
    T.clear();
  return With.Word(Charset, T).value_or("");
}

}  // namespace

namespace {

// Where C first stands outside the quoted strings of S: a "<" or "@" inside
// a quoted name is part of the name. A quote that is never closed quotes
// nothing.
std::size_t FindUnquoted(const std::string& S, char C) {
  bool Quoted = false;
  for (std::size_t I = 0; I < S.size(); ++I) {
    if (Quoted && S[I] == '\\')
      ++I;
    else if (S[I] == '"')
      Quoted = !Quoted;
    else if (!Quoted && S[I] == C)
      return I;
  }
  return Quoted ? S.find(C) : std::string::npos;
}

// A From text split into what stands outside its comments and the comments'
// own text ("root@host (Cron Daemon)", the older form of a name): nested
// comments stay inside their outer one, backslash pairs are read, separate
// comments are joined by a blank. False when a comment is never closed.
bool SplitComments(const std::string& S, std::string& Outside, std::string& Comments) {
  Outside.clear();
  Comments.clear();
  bool Quoted = false;
  int Depth = 0;
  for (std::size_t I = 0; I < S.size(); ++I) {
    const char C = S[I];
    if (Depth > 0) {
      if (C == '\\' && I + 1 < S.size()) {
        Comments += S[++I];
      } else if (C == '(') {
        ++Depth;
        Comments += C;
      } else if (C == ')') {
        if (--Depth > 0) Comments += C;
      } else {
        Comments += C;
      }
    } else if (Quoted) {
      Outside += C;
      if (C == '\\' && I + 1 < S.size())
        Outside += S[++I];
      else if (C == '"')
        Quoted = false;
    } else if (C == '(') {
      if (!Comments.empty()) Comments += ' ';
      Depth = 1;
    } else {
      if (C == '"') Quoted = true;
      Outside += C;
    }
  }
  return Depth == 0;
}

}  // namespace

std::string ExtractAddress(const std::string& From) {
  std::string Result;
  std::size_t Open = FindUnquoted(From, '<');
  if (Open != std::string::npos) {
    Result = From.substr(Open + 1);
    std::size_t Close = Result.find('>');
    if (Close != std::string::npos) Result.resize(Close);
  } else if (FindUnquoted(From, '@') != std::string::npos) {
    std::string Outside, Comments;
    Result = SplitComments(From, Outside, Comments) ? Outside : From;
  }
  return Trim(Result);
}

std::string ExtractDisplayName(const std::string& From) {
  std::size_t Open = FindUnquoted(From, '<');
  if (Open != std::string::npos) return Trim(From.substr(0, Open));
  // A bare address with a comment beside it: the comment names the sender.
  std::string Outside, Comments;
  if (SplitComments(From, Outside, Comments) && !Trim(Comments).empty() &&
      FindUnquoted(Outside, '@') != std::string::npos)
    return Trim(Comments);
  return From;
}

std::string DecodeBase64Group(char C1, char C2, char C3, char C4) {
  uint32_t V = Base64Value(C1) << 18 | Base64Value(C2) << 12 | Base64Value(C3) << 6 | Base64Value(C4);
  return {static_cast<char>(V >> 16 & 0xFF), static_cast<char>(V >> 8 & 0xFF), static_cast<char>(V & 0xFF)};
}

std::string DecodeBase64(const std::string& S) {
  std::string Result;
  Result.reserve(S.size() / 4 * 3);
  for (std::size_t I = 0; I + 3 < S.size(); I += 4) {
    char C1 = S[I], C2 = S[I + 1], C3 = S[I + 2], C4 = S[I + 3];
    if (C3 == '=' && C4 == '=')
      Result += DecodeBase64Group(C1, C2, '\0', '\0').substr(0, 1);
    else if (C4 == '=')
      Result += DecodeBase64Group(C1, C2, C3, '\0').substr(0, 2);
    else
      Result += DecodeBase64Group(C1, C2, C3, C4);
  }
  return Result;
}

std::string DecodeQuotedPrintable(const std::string& S) {
  std::string Result;
  Result.reserve(S.size());
  for (std::size_t I = 0; I < S.size();) {
    if (S[I] == '=') {
      // StrToInt raises the conversion error for anything but hexadecimal digits.
      Result += static_cast<char>(StrToInt("$0" + S.substr(I + 1, 2)));
      I += 3;
    } else {
      Result += S[I++];
    }
  }
  return Result;
}

std::string RecodeWithTable(const std::string& Text, const unsigned char (&Table)[256]) {
  std::string Result(Text.size(), '\0');
  for (std::size_t I = 0; I < Text.size(); ++I)
    Result[I] = static_cast<char>(Table[static_cast<unsigned char>(Text[I])]);
  return Result;
}

namespace {

// The name with its quoted strings opened: the quotes taken away and each
// backslash pair inside them read as the character it stands for
// ("\"Jack\"" gives "Jack" in quotes). Quoted tells whether there were any;
// a quote left open runs to the end.
std::string Unquoted(const std::string& Name, bool& Quoted) {
  std::string Result;
  bool Inside = false;
  Quoted = false;
  for (std::size_t I = 0; I < Name.size(); ++I) {
    char C = Name[I];
    if (C == '"') {
      Inside = !Inside;
      Quoted = true;
    } else if (Inside && C == '\\') {
      if (I + 1 < Name.size()) Result += Name[++I];
    } else {
      Result += C;
    }
  }
  return Result;
}

std::string DecodeDisplayName(const std::string& RawName, const std::string& Fallback, const TTarget& With) {
  bool Quoted = false;
  const std::string Name = Unquoted(RawName, Quoted);
  std::string Result;
  if (Name.find("?=") != std::string::npos) {
    std::vector<TEncodedWord> Words = FindEncodedWords(Name);
    Result = !Words.empty() ? DecodeEncodedWords(Name, Words, With) : DecodeEncodedWord(Name, With);
  } else {
    Result = With.Plain(Name);
  }
  if (Quoted) {
    Result = Trim(Result);
  } else {
    // Some mail programs put the quotes inside the encoded word.
    if (!Result.empty() && Result.front() == '"') Result = Trim(Result.substr(1));
    if (!Result.empty() && Result.back() == '"') {
      Result.pop_back();
      Result = Trim(Result);
    }
  }
  // Blanks and control characters alone show nothing a user could read or click.
  if (Trim(Result).empty()) Result = Fallback;
  // A decoded line break would make a word label several lines tall, and a
  // zero byte would end the label's text early.
  for (char& C : Result)
    if (static_cast<unsigned char>(C) < 32) C = ' ';
  return Result;
}

}  // namespace

std::string DecodeDisplayNameWith(const std::string& Name, const std::string& Fallback,
                                  const TCharsetConverters& With) {
  return DecodeDisplayName(Name, Fallback, AnsiTarget(With));
}

std::string DecodeDisplayNameUnicodeWith(const std::string& Name, const std::string& Fallback,
                                         const TUnicodeConverters& With) {
  return DecodeDisplayName(Name, Fallback, UnicodeTarget(With));
}

bool IsValidUtf8(const std::string& S) {
  for (std::size_t I = 0; I < S.size();) {
    auto B = static_cast<unsigned char>(S[I]);
    std::size_t More;
    uint32_t Code;
    if (B < 0x80) {
      ++I;
      continue;
    } else if (B >= 0xC2 && B <= 0xDF) {
      More = 1, Code = B & 0x1F;
    } else if (B >= 0xE0 && B <= 0xEF) {
      More = 2, Code = B & 0x0F;
    } else if (B >= 0xF0 && B <= 0xF4) {
      More = 3, Code = B & 0x07;
    } else {
      return false;
    }
    if (I + More >= S.size()) return false;
    for (std::size_t K = 1; K <= More; ++K) {
      auto C = static_cast<unsigned char>(S[I + K]);
      if ((C & 0xC0) != 0x80) return false;
      Code = Code << 6 | (C & 0x3F);
    }
    // Overlong forms, surrogates and numbers past the last character.
    if ((More == 2 && Code < 0x800) || (More == 3 && Code < 0x10000) || (Code >= 0xD800 && Code <= 0xDFFF) ||
        Code > 0x10FFFF)
      return false;
    I += More + 1;
  }
  return true;
}

std::string Iso2022JpToEucJp(const std::string& Bytes) {
  const char kEscape = '\x1B';
  std::string Result;
  bool Double = false;
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    char C = Bytes[I];
    if (C == kEscape && I + 2 < Bytes.size()) {
      // "ESC $ @" and "ESC $ B" begin JIS X 0208; "ESC ( B" and "ESC ( J" end it.
      if (Bytes[I + 1] == '$' && (Bytes[I + 2] == '@' || Bytes[I + 2] == 'B')) {
        Double = true;
        I += 2;
        continue;
      }
      if (Bytes[I + 1] == '(' && (Bytes[I + 2] == 'B' || Bytes[I + 2] == 'J')) {
        Double = false;
        I += 2;
        continue;
      }
    }
    auto B = static_cast<unsigned char>(C);
    // In the double-byte part, the same character's bytes with the high bit set.
    Result += Double && B > 0x20 && B < 0x7F ? static_cast<char>(B | 0x80) : C;
  }
  return Result;
}

unsigned CodePageOfCharset(const std::string& Name) {
  struct TName {
    const char* Name;
    unsigned CodePage;
  };
  // The names mail programs write, with the code pages Windows converts them through.
  static const TName kNames[] = {
      {"utf-8", 65001},
      {"utf8", 65001},
      {"us-ascii", 20127},
      {"koi8-r", 20866},
      {"koi8-u", 21866},
      {"windows-1250", 1250},
      {"windows-1251", 1251},
      {"windows-1252", 1252},
      {"windows-1253", 1253},
      {"windows-1254", 1254},
      {"windows-1255", 1255},
      {"windows-1256", 1256},
      {"windows-1257", 1257},
      {"windows-1258", 1258},
      {"cp1250", 1250},
      {"cp1251", 1251},
      {"cp1252", 1252},
      {"iso-8859-1", 28591},
      {"iso-8859-2", 28592},
      {"iso-8859-3", 28593},
      {"iso-8859-4", 28594},
      {"iso-8859-5", 28595},
      {"iso-8859-6", 28596},
      {"iso-8859-7", 28597},
      {"iso-8859-8", 28598},
      {"iso-8859-8-i", 28598},
      {"iso-8859-9", 28599},
      {"iso-8859-13", 28603},
      {"iso-8859-15", 28605},
      {"latin1", 28591},
      {"iso-2022-jp", kCodePageIso2022Jp},
      {"shift_jis", 932},
      {"shift-jis", 932},
      {"sjis", 932},
      {"windows-31j", 932},
      {"euc-jp", kCodePageEucJp},
      {"gb2312", 936},
      {"gbk", 936},
      {"cp936", 936},
      {"gb18030", 54936},
      {"big5", 950},
      {"euc-kr", 949},
      {"ks_c_5601-1987", 949},
      {"windows-874", 874},
      {"tis-620", 874},
      {"cp866", 866},
      {"ibm866", 866},
      {"x-mac-cyrillic", 10007},
  };
  for (const TName& N : kNames)
    if (SameAscii(Name, N.Name)) return N.CodePage;
  return 0;
}
