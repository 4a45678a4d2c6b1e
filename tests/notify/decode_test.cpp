// From texts as POP3 servers hand them over, through the decoders.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "notify/uDecode.h"

using namespace std::string_literals;

namespace {

// Results are compared as hexadecimal text so that zero, control and 8-bit bytes show up in a
// failure message. The loop variable must be unsigned: as a signed char, 0xF0 would be negative
// and B >> 4 would index before the digits, where here it gives 15 and 0, "f0".
std::string Hex(const std::string& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out;
  for (unsigned char B : Bytes) {
    Out += kDigits[B >> 4];
    Out += kDigits[B & 15];
  }
  return Out;
}

// "Привет" in KOI8-R and in Windows-1251.
const std::string kKoi8Privet = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kCp1251Privet = "\xCF\xF0\xE8\xE2\xE5\xF2";

// The address passed along with each name. A test expects it back when the name is empty or its
// charset or bytes cannot be read; a malformed escape raises instead.
const std::string kFallback = "sender@example.com";

struct TSplitCase {
  std::string From, Address, DisplayName;
};

TEST(DecodeTest, SplitsFromIntoAddressAndDisplayName) {
  const TSplitCase Cases[] = {
      {" Support Desk <support@example.com>", "support@example.com", "Support Desk"},
      // A bare address keeps the header's leading blank as its display name.
      {" user@example.com", "user@example.com", " user@example.com"},
      {"<only@example.com>", "only@example.com", ""},
      {" Nobody", "", " Nobody"},
      {" Name <open@example.com", "open@example.com", "Name"},
      {"a <b@x> <c@y>", "b@x", "a"},
      {"\t< spaced@example.org >\r\n", "spaced@example.org", ""},
      {" \"Doe, John\" <jd@example.org>", "jd@example.org", "\"Doe, John\""},
      // A "<" or "@" inside a quoted name belongs to the name.
      {"\"Boss <boss@x>\" <real@example.org>", "real@example.org", "\"Boss <boss@x>\""},
      {"\"a\\\"<b@x>\" <c@y>", "c@y", "\"a\\\"<b@x>\""},
      {" \"team@x\"", "", " \"team@x\""},
      // A quote that is never closed quotes nothing.
      {"\"Open <o@example.org>", "o@example.org", "\"Open"},
      // The older form: a bare address with the name in a comment.
      {" root@host.example (Cron Daemon)", "root@host.example", "Cron Daemon"},
      {" (Anna (work)) anna@x (\\(A\\))", "anna@x", "Anna (work) (A)"},
      {" a@x (=?utf-8?Q?J=C3=B6rg?=)", "a@x", "=?utf-8?Q?J=C3=B6rg?="},
      {" \"(not a comment)\"@x", "\"(not a comment)\"@x", " \"(not a comment)\"@x"},
      {" a@x ()", "a@x", " a@x ()"},
      {" a@x (never closed", "a@x (never closed", " a@x (never closed"},
      {" Anna (work) <a@x>", "a@x", "Anna (work)"},
      {"", "", ""},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ExtractAddress(C.From), C.Address) << C.From;
    EXPECT_EQ(ExtractDisplayName(C.From), C.DisplayName) << C.From;
  }
}

// Both fields are std::string, so a case can hold zero bytes. Such cases need the s suffix, as a
// plain literal would end at its first NUL.
struct TBytesCase {
  std::string In, Out;
};

TEST(DecodeTest, Base64GroupsAndPadding) {
  // Four characters of 6 bits make three bytes. "QUJD" has the values 16, 20, 9, 3, which join to
  // 0x414243, "ABC". In " QUJ" the blank counts as 0, so 0, 16, 20, 9 give 01 05 09. An "="
  // shortens the output only at the end of its group: "QU=J" still gives three bytes.
  const TBytesCase Cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"////", "\xFF\xFF\xFF"},
      // One to three characters at the end are dropped.
      {"QUJDRA", "ABC"},
      {"QUJ", ""},
      // Padding counts in every group and decoding goes on after it.
      {"QQ==QUJD", "AABC"},
      {"QUI=QUI=", "ABAB"},
      // No character is skipped: blanks and misplaced "=" take their place with the value 0.
      {" QUJ", "\x01\x05\x09"s},
      {"=QUJ", "\x01\x05\x09"s},
      {"QU=J", "\x41\x40\x09"s},
      {"\0\0\0\0"s, "\0\0\0"s},
  };
  for (const auto& C : Cases) EXPECT_EQ(Hex(DecodeBase64(C.In)), Hex(C.Out)) << C.In;
  // A single group always yields three bytes here; "/" is 63, so all 24 bits are set.
  EXPECT_EQ(Hex(DecodeBase64Group('/', '/', '/', '/')), "ffffff");
  // "A" is 0 by the alphabet, while the NUL and "*" are outside it and count as 0 as well, so only
  // the final "B", 1, is left.
  EXPECT_EQ(Hex(DecodeBase64Group('A', '\0', '*', 'B')), "000001");
}

TEST(DecodeTest, Base64LengthFollowsTheGroups) {
  // With K = 7 the payload has 28 characters and gives 21 bytes. One "=" in place of the last
  // character makes it 20, two make it 19, and an unfinished group of three added at the end
  // leaves it at 21.
  for (int K : {1, 2, 7}) {
    std::string Payload;
    for (int I = 0; I < K; ++I) Payload += "QUJD";
    EXPECT_EQ(DecodeBase64(Payload).size(), 3u * K);
    EXPECT_EQ(DecodeBase64(Payload.substr(0, Payload.size() - 1) + "=").size(), 3u * K - 1);
    EXPECT_EQ(DecodeBase64(Payload.substr(0, Payload.size() - 2) + "==").size(), 3u * K - 2);
    EXPECT_EQ(DecodeBase64(Payload + "QUJ").size(), 3u * K);
  }
}

TEST(DecodeTest, QuotedPrintableEscapes) {
  // This decoder handles only "=" and two digits, in either letter case. The underscore stays as
  // it is; turning it into a blank belongs to the decoding of names, as the DisplayNames cases
  // show.
  const TBytesCase Cases[] = {
      {"plain text", "plain text"},
      {"a=3Db", "a=b"},
      {"=E0=e0", "\xE0\xE0"},
      {"a_b", "a_b"},
      {"=00x", "\0x"s},
      // Cut off at the end: the zero byte, or the value of the one digit.
      {"abc=", "abc\0"s},
      {"=A", "\x0A"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Hex(DecodeQuotedPrintable(C.In)), Hex(C.Out)) << C.In;
}

TEST(DecodeTest, QuotedPrintableRejectsWhatIsNotHexadecimal) {
  // The message quotes "$0" and the two characters after "=", whatever they are. In "==41" the
  // second "=" is therefore taken as a digit and the quoted text is "$0=4". A sign or a blank,
  // which a number parser might accept, is refused too.
  const std::pair<std::string, std::string> Cases[] = {
      {"=ZZ", "'$0ZZ' is not a valid integer value"},
      {"ab=G1", "'$0G1' is not a valid integer value"},
      {"= 1", "'$0 1' is not a valid integer value"},
      // No soft line breaks.
      {"=\r\n", "'$0\r\n' is not a valid integer value"},
      {"==41", "'$0=4' is not a valid integer value"},
      {"=-1", "'$0-1' is not a valid integer value"},
  };
  for (const auto& [In, Message] : Cases) {
    try {
      DecodeQuotedPrintable(In);
      // Reached only if the call returns. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "no error for " << In;
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), Message);
    }
  }
}

TEST(DecodeTest, RecodesKoi8rThroughTheResourceTable) {
  // Each pair is a KOI8-R byte and the Windows-1251 byte expected for it. 0xFF and 0x9A both
  // become 0xDA, so the table cannot be reversed. ASCII and the zero byte map to themselves.
  const std::pair<unsigned, unsigned> Cases[] = {
      {0xC1, 0xE0}, {0xFF, 0xDA}, {0xA3, 0xB8}, {0xB3, 0xA8}, {0x9A, 0xDA}, {0xBF, 0xB9},
      {0x9C, 0xB0}, {0x9E, 0xB7}, {0xA4, 0xBA}, {0xB0, 0x9C}, {0x41, 0x41}, {0x00, 0x00},
  };
  for (const auto& [Koi8, Cp1251] : Cases)
    EXPECT_EQ(Hex(RecodeFromKoi8r(std::string(1, static_cast<char>(Koi8)))),
              Hex(std::string(1, static_cast<char>(Cp1251))))
        << std::hex << Koi8;
  // The NUL between "a" and the Cyrillic text must not end the recoding: all eight bytes have to
  // come out.
  EXPECT_EQ(Hex(RecodeFromKoi8r("a\0"s + kKoi8Privet)), Hex("a\0"s + kCp1251Privet));
  EXPECT_EQ(RecodeByTable("", 101), "");
}

// The two failures raise different types: an id without a resource gives EResNotFound, and a
// resource with too few bytes gives EReadError. The text is not empty, so the table is really
// needed.
TEST(DecodeTest, MissingOrShortTableRaises) {
  try {
    RecodeByTable("x", 999);
    ADD_FAILURE() << "no error for a missing table";
  } catch (const EResNotFound& E) {
    EXPECT_EQ(E.Message(), "Resource 999 not found");
  }
  try {
    RecodeByTable("x", 102);
    ADD_FAILURE() << "no error for a short table";
  } catch (const EReadError& E) {
    EXPECT_EQ(E.Message(), "Stream read error");
  }
}

// One bad sequence empties the whole result, even the good "ab" before a cut-off character. An
// empty result can thus mean empty input or invalid input, and the caller has to tell them apart.
TEST(DecodeTest, Utf8ToTheAnsiCodePage) {
  // « and » have the same byte in Windows-1251 and Windows-1252.
  EXPECT_EQ(Hex(Utf8ToAnsi("\xC2\xABok\xC2\xBB")), Hex("\xABok\xBB"));
  EXPECT_EQ(Utf8ToAnsi(""), "");
  EXPECT_EQ(Utf8ToAnsi("\xC3\x28"), "");    // a bad continuation byte
  EXPECT_EQ(Utf8ToAnsi("ab\xE2\x82"), "");  // cut off at the end
}

// What labels the case in a failure message, Name is the input and Shown is the expected text in
// Windows-1251 bytes.
struct TNameCase {
  const char* What;
  std::string Name, Shown;
};

TEST(DecodeTest, DisplayNames) {
  const TNameCase Cases[] = {
      {"plain", "Support Desk", "Support Desk"},
      {"plain, not trimmed", " user@example.com", " user@example.com"},
      {"8-bit plain is KOI8-R", kKoi8Privet, kCp1251Privet},
      // Even when it was Windows-1251 already.
      {"8-bit Windows-1251 read as KOI8-R", kCp1251Privet, "\xEE\xCF\xD5\xC1\xC5\xD0"},
      {"koi8-r B", "=?koi8-r?B?8NLJ18XU?=", kCp1251Privet},
      {"KOI8-R B", "=?KOI8-R?B?8NLJ18XU?=", kCp1251Privet},
      {"lower-case b", "=?koi8-r?b?8NLJ18XU?=", kCp1251Privet},
      {"lower-case q", "=?windows-1251?q?Ivan_Petrov?=", "Ivan Petrov"},
      {"language after the charset", "=?UTF-8*en?Q?Ivan?=", "Ivan"},
      {"language after an unknown charset", "=?ISO-8859-5*ru?Q?Ivan?=", kFallback},
      {"windows-1251 Q", "=?windows-1251?Q?=E0=CF?=", "\xE0\xCF"},
      {"Q underscore is a blank", "=?windows-1251?Q?Ivan_Petrov?=", "Ivan Petrov"},
      {"Q escaped underscore stays", "=?windows-1251?Q?a=5Fb?=", "a_b"},
      {"utf8", "=?utf8?B?wqtva8K7?=", "\xABok\xBB"},
      {"UTF-8 with hyphen", "=?UTF-8?B?wqtva8K7?=", "\xABok\xBB"},
      {"utf-8 Q", "=?utf-8?Q?=C2=ABok=C2=BB?=", "\xABok\xBB"},
      {"invalid UTF-8", "=?utf-8?B?wyg=?=", kFallback},
      {"unknown charset", "=?ISO-8859-5?B?QUJD?=", kFallback},
      {"empty charset", "=??B?QUJD?=", kFallback},
      {"no marker", "=?windows-1251?X?QUJD?=", kFallback},
      {"no ? after the charset", "=?koi8-r?=", kFallback},
      {"?= without =?", "abc ?= def", kFallback},
      {"payload trimmed", "=?windows-1251?B? QUJD ?=", "ABC"},
      {"padding inside the payload", "=?windows-1251?B?QQ==QUJD?=", "AABC"},
      {"text before the word stays", "Dr. =?windows-1251?Q?Ivan?=", "Dr. Ivan"},
      // The "= S" after the word is no escape: the text after a word is not part of it.
      {"text after the word stays", "=?UTF-8?Q?J=C3=B6rg?= Schmidt", Utf8ToAnsi("J\xC3\xB6rg") + " Schmidt"},
      {"8-bit text around a word is KOI8-R", kKoi8Privet + " =?windows-1251?Q?A?=", kCp1251Privet + " A"},
      {"quotes and inner blanks", "\"  Ivan Petrov  \"", "Ivan Petrov"},
      {"lone quote", "\"", kFallback},
      {"only the closing quote", "Ivan\"", "Ivan"},
      {"quoted B word", "\"=?windows-1251?B?QUJD?=\"", "ABC"},
      {"quoted Q word", "\"=?windows-1251?Q?ABC?=\"", "ABC"},
      {"quoted word and text", "\"=?windows-1251?Q?Ivan?= Petrov\"", "Ivan Petrov"},
      {"empty", "", kFallback},
      // Backslash pairs inside quotes stand for the character after the backslash.
      {"quoted pairs", "\"Smith, John \\\"Jack\\\"\"", "Smith, John \"Jack\""},
      {"escaped backslash", "\"DOMAIN\\\\anna\"", "DOMAIN\\anna"},
      {"backslash outside quotes stays", "Anna \\ Ivan", "Anna \\ Ivan"},
      {"quoted part among plain text", "Dr. \"Ivan\" Petrov", "Dr. Ivan Petrov"},
      {"quoted text with a quoted pair at its ends", "\"\\\"Jack\\\"\"", "\"Jack\""},
      {"backslash at the end of an open quote", "\"Ivan\\", "Ivan"},
      {"quotes inside the encoded word", "=?windows-1251?Q?=22Ivan=22?=", "Ivan"},
      // Several encoded words, each decoded, the blanks between them dropped.
      {"two B words", "=?windows-1251?B?SXZhbiA=?= =?windows-1251?B?UGV0cm92?=", "Ivan Petrov"},
      {"two Q words", "=?windows-1251?Q?Ivan_?=\r\n =?windows-1251?Q?Petrov?=", "Ivan Petrov"},
      // Split inside a character: adjacent words in one set are one run of bytes.
      {"character cut between two words",
       "=?utf-8?B?SsM=?=\r\n =?UTF-8?b?tnJnIFNjaG1pZHQ=?=", Utf8ToAnsi("J\xC3\xB6rg Schmidt")},
      {"character cut between Q words", "=?utf-8?Q?J=C3?= =?utf-8?Q?=B6rg?=", Utf8ToAnsi("J\xC3\xB6rg")},
      {"cut character, other text between", "=?utf-8?Q?J=C3?= x =?utf-8?Q?=B6rg?=", kFallback},
      {"mixed charsets", "=?koi8-r?B?6dfBzg==?= =?utf-8?B?IMKrQsK7?=",
       "\xC8\xE2\xE0\xED \xAB"
       "B\xBB"},
      {"text between words stays", "=?windows-1251?Q?A?= and =?windows-1251?Q?B?=", "A and B"},
      {"text around words stays", "Dr. =?windows-1251?Q?A?= =?windows-1251?Q?B?= Jr.", "Dr. AB Jr."},
      {"quoted several words", "\"=?windows-1251?Q?A?= =?windows-1251?Q?B?=\"", "AB"},
      {"one word of several unreadable", "=?windows-1251?Q?A?= =?ISO-8859-5?Q?B?=", kFallback},
      {"lower-case letter among several", "=?windows-1251?Q?A?= =?windows-1251?q?B?=", "AB"},
      // Control bytes are shown as blanks; a name of nothing else is no name.
      {"decoded line break", "=?windows-1251?B?SXZhbg0KUGV0cm92?=", "Ivan  Petrov"},
      {"decoded zero byte", "=?windows-1251?Q?Ivan=00Petrov?=", "Ivan Petrov"},
      {"tab in a plain name", "Ivan\tPetrov", "Ivan Petrov"},
      {"only control bytes", "=?windows-1251?Q?=0D=0A=09?=", kFallback},
      {"only blanks", " ", kFallback},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Hex(DecodeDisplayNameWith(C.Name, kFallback, SystemCharsetConverters())), Hex(C.Shown)) << C.What;
}

TEST(DecodeTest, ShownAddressHasNoControlBytes) {
  // The name is empty, so the address is shown, and its tab becomes a blank just as in a name.
  EXPECT_EQ(DecodeDisplayNameWith("", "a\tb@example.com", SystemCharsetConverters()), "a b@example.com");
}

// A bad escape is no reason for the fallback here: the exception reaches the caller, who must
// catch EConvertError. The second name shows that a good first word does not save the result.
TEST(DecodeTest, MalformedEscapeInANameRaises) {
  EXPECT_THROW(DecodeDisplayNameWith("=?windows-1251?Q?=ZZ?=", kFallback, SystemCharsetConverters()), EConvertError);
  EXPECT_THROW(
      DecodeDisplayNameWith("=?windows-1251?Q?A?= =?windows-1251?Q?=G0?=", kFallback, SystemCharsetConverters()),
      EConvertError);
}

struct TUtf8Case {
  std::string Bytes;
  bool Valid;
};

// Raw 8-bit names are taken as UTF-8 only when they are well formed; KOI8-R
// and Windows-1251 bytes must never pass.
TEST(DecodeTest, WellFormedUtf8) {
  // The KOI8-R text fails at once: 0xF0 announces four bytes, but 0xD2 is not in the range 0x80 to
  // 0xBF. In the Windows-1251 text, 0xCF is followed by 0xF0 and fails alike. Overlong forms must
  // fail although their bits make sense: C0 AF would give 0x2F. ED A0 80 would be U+D800, and F4
  // 90 80 80 would be U+110000.
  const TUtf8Case Cases[] = {
      {"", true},
      {"plain", true},
      {"Zo\xC3\xAB", true},
      {"\xE2\x82\xAC", true},      // the euro sign, three bytes
      {"\xF0\x9F\x98\x80", true},  // four bytes
      {"\xF4\x8F\xBF\xBF", true},  // the last character
      {kKoi8Privet, false},
      {kCp1251Privet, false},
      {"\xC3", false},  // cut short at the end
      {"\xE2\x82", false},
      {"\xC0\xAF", false},  // overlong "/"
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // a continuation byte alone
      {"\xC3\x28", false},          // a lead byte without its continuation
  };
  for (const auto& C : Cases) EXPECT_EQ(IsValidUtf8(C.Bytes), C.Valid) << Hex(C.Bytes);
}

TEST(DecodeTest, CharsetNamesToCodePages) {
  // Letter case does not matter, and UTF-8 is known with or without its hyphen. The whole name has
  // to match, so "utf-8x" and "utf-" give 0, the answer for an unknown charset. The ISO-8859 code
  // pages here are 28590 plus the part number: part 15 gives 28605.
  const std::pair<const char*, unsigned> Cases[] = {
      {"UTF-8", 65001},       {"utf8", 65001},       {"KOI8-U", 21866},
      {"Windows-1250", 1250}, {"ISO-8859-7", 28597}, {"iso-8859-15", 28605},
      {"Shift_JIS", 932},     {"GB2312", 936},       {"Big5", 950},
      {"EUC-KR", 949},        {"x-unknown", 0},      {"", 0},
      {"utf-8x", 0},          {"utf-", 0},
  };
  for (const auto& [Name, CodePage] : Cases) EXPECT_EQ(CodePageOfCharset(Name), CodePage) << Name;
}

TEST(DecodeTest, Iso2022JpBecomesEucJp) {
  // "Yamada" (two JIS X 0208 characters) between ASCII, and an escape cut short.
  EXPECT_EQ(Hex(Iso2022JpToEucJp("a\x1B$B;3ED\x1B(Bb")), "61bbb3c5c462");
  // "$@" starts two-byte text just as "$B" does, and "(J" ends it like "(B": the same ";" gives BB
  // before the escape and stays 3B after it.
  EXPECT_EQ(Hex(Iso2022JpToEucJp("\x1B$@;3\x1B(J;")), "bbb33b");
  // An escape without its last byte is passed through unchanged, with no read past the end.
  EXPECT_EQ(Iso2022JpToEucJp("x\x1B$"), "x\x1B$");
}

TEST(DecodeTest, UnicodeNamesKeepTheProgramsKoi8rTable) {
  // The same word in UTF-8, which is what these converters return. An encoded KOI8-R word, raw
  // KOI8-R bytes and an encoded Windows-1251 word must all lead to it.
  const std::string Privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const TUnicodeConverters& With = SystemUnicodeConverters();
  EXPECT_EQ(DecodeDisplayNameUnicodeWith("=?koi8-r?B?8NLJ18XU?=", kFallback, With), Privet);
  EXPECT_EQ(DecodeDisplayNameUnicodeWith(kKoi8Privet, kFallback, With), Privet);
  EXPECT_EQ(DecodeDisplayNameUnicodeWith("=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=", kFallback, With), Privet);
  // Not valid UTF-8 inside a UTF-8 word: unreadable, so the address.
  EXPECT_EQ(DecodeDisplayNameUnicodeWith("=?utf-8?Q?=C3?=", kFallback, With), kFallback);
  // As in the ANSI version, a malformed escape raises, while well-formed escapes that make invalid
  // UTF-8 only bring back the address.
  EXPECT_THROW(DecodeDisplayNameUnicodeWith("=?utf-8?Q?=ZZ?=", kFallback, With), EConvertError);
}

}  // namespace
