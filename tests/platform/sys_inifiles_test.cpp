// Profile files read by the rules of the system's profile services.
#include "platform/sys_test_util.h"
#include "sys/IniFiles.h"

namespace {

using namespace std::string_literals;

// Pins down how ReadProfileString and ReadProfileSectionNames read INI files: case, quotes,
// blanks, repeated sections, defaults and buffer limits. The tests write files of exact bytes into
// a temporary folder and compare the answers with tables, or with what the Windows profile
// functions say about the same file. Texts in different code pages must come back unchanged, byte
// for byte. The last tests turn locale ids into language names, in English and in the language
// itself.
class ProfileTest : public ::testing::Test {
 protected:
  // The 3000 characters of Long exceed the 2048-byte buffer used by most calls, so both a cut and
  // a whole reading can be shown. Texts appears twice with other sections between, which tells a
  // reader that stops at the first match from one that merges sections of the same name.
  void SetUp() override {
    testsupport::WriteFileBytes(FName,
                                "[Texts]\r\n"
                                "Plain=hello\r\n"
                                "Quoted=\"  spaced  \"\r\n"
                                "Single='single'\r\n"
                                "Blanks=   padded value   \r\n"
                                "Half=\"open\r\n"
                                "Inner=say \"hi\"\r\n"
                                "Empty=\r\n"
                                "Eq=a=b\r\n"
                                "Long=" +
                                    std::string(3000, 'x') +
                                    "\r\n"
                                    "[zeta]\r\n"
                                    "Plain=zeta\r\n"
                                    "[Mid]\r\n"
                                    "[Texts]\r\n"
                                    "Later=second section of the same name\r\n");
  }
  // Must stay declared before FName: members are initialised in order of declaration, and the
  // initialiser of FName calls FDir.File.
  TTempDir FDir;
  std::string FName = FDir.File("texts.lng");
};

// Section and key match without regard to case, and the value begins after the first equals sign,
// so "Eq=a=b" gives "a=b". One enclosing pair of quotes, single or double, is removed and the
// blanks inside it stay; a lone quote is kept as text. A key that exists with nothing after the
// sign gives an empty string, not the default.
TEST_F(ProfileTest, ValuesAsTheSystemReadsThem) {
  const struct {
    const char* Section;
    const char* Key;
    const char* Default;
    std::string Expected;
  } Cases[] = {
      {"Texts", "Plain", "d", "hello"},
      {"TEXTS", "plain", "d", "hello"},
      {"zeta", "Plain", "d", "zeta"},
      {"Texts", "Quoted", "d", "  spaced  "},
      {"Texts", "Single", "d", "single"},
      {"Texts", "Blanks", "d", "padded value"},
      {"Texts", "Half", "d", "\"open"},
      {"Texts", "Inner", "d", "say \"hi\""},
      {"Texts", "Empty", "d", ""},
      {"Texts", "Eq", "d", "a=b"},
      {"Texts", "Missing", "d", "d"},
      {"Nowhere", "Plain", "d", "d"},
      {"Mid", "Plain", "d", "d"},
      // Only the first section of a name counts.
      {"Texts", "Later", "d", "d"},
      // The default gets the same treatment as a value: trailing blanks and
      // enclosing quotes go, leading blanks stay.
      {"Texts", "Missing", "  def  ", "  def"},
      {"Texts", "Missing", "\"quoted\"", "quoted"},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ReadProfileString(FName, Case.Section, Case.Key, Case.Default, 2048), Case.Expected)
        << Case.Section << "/" << Case.Key;
  }
}

// The size counts the terminating zero, so 2048 leaves room for 2047 characters. Quotes go before
// the cut is made: Quoted with size 5 gives two blanks and "sp", not a quote and three characters.
// The default is cut in the same way, and sizes 1 and 0 both give an empty string.
TEST_F(ProfileTest, TheBufferLimitsTheResult) {
  const struct {
    const char* Key;
    const char* Default;
    std::size_t BufferSize;
    std::string Expected;
  } Cases[] = {
      {"Long", "", 2048, std::string(2047, 'x')},
      {"Long", "", 4096, std::string(3000, 'x')},
      {"Quoted", "", 5, "  sp"},
      {"Missing", "abcdefgh", 5, "abcd"},
      {"Plain", "d", 1, ""},
      {"Plain", "d", 0, ""},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ReadProfileString(FName, "Texts", Case.Key, Case.Default, Case.BufferSize), Case.Expected)
        << Case.Key << " with " << Case.BufferSize;
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
  std::string Missing = FDir.Path() + "\\missing.lng";
  EXPECT_EQ(ReadProfileString(Missing, "Texts", "Plain", "def", 2048), "def");
  // A missing file is no error here: the list is just empty, the same answer as for a buffer too
  // small to hold a name.
  EXPECT_EQ(ReadProfileSectionNames(Missing, 2048), std::vector<std::string>{});
}

TEST_F(ProfileTest, SectionNamesInFileOrder) {
  using TNames = std::vector<std::string>;
  // A section that occurs twice is listed twice, although lookups use the first one alone.
  EXPECT_EQ(ReadProfileSectionNames(FName, 2048), (TNames{"Texts", "zeta", "Mid", "Texts"}));
  // "Texts\0zeta\0Mid\0Texts\0" needs 22 bytes and one more to end the list;
  // a shorter buffer cuts the list, and the system cuts the last name it
  // could start ("ze" of "zeta"); whole or not, that name is left out.
  EXPECT_EQ(ReadProfileSectionNames(FName, 12), (TNames{"Texts"}));
  // "Texts" and its zero take six of the ten bytes; the four left are too few for "zeta", so just
  // the first name remains.
  EXPECT_EQ(ReadProfileSectionNames(FName, 10), (TNames{"Texts"}));
  // Not even the first name fits, and its fragment is dropped instead of being returned as a
  // section that does not exist.
  EXPECT_EQ(ReadProfileSectionNames(FName, 2), TNames{});
  EXPECT_EQ(ReadProfileSectionNames(FName, 0), TNames{});
}

// Odd lines of every kind, in ASCII so that the system's reader sees the
// same characters as ours whatever the code page: both must agree on each.
TEST(ProfileRules, TheSameAnswersAsTheSystemsReader) {
  TTempDir Dir;
  const std::string Name = Dir.File("rules.ini");
  // The s suffix at the end makes the literal a std::string of its full length. As a plain
  // character pointer it would end at the zero byte in the line for n, and the sections after it
  // would never reach the file.
  testsupport::WriteFileBytes(Name,
                              "stray=before any section\r\n"
                              "[One]\n"
                              "a=1\r"
                              " b = 2 \r\n"
                              "c=\t\"q\"\t\r\n"
                              "e\r\n"
                              "=empty name\r\n"
                              "f=\"\r\n"
                              "g='mixed\"\r\n"
                              "h=x\x1a\r\n"
                              "A=same name in other case\r\n"
                              "a=same name again\r\n"
                              "n=before\0after\r\n"
                              "\r\n\n\r"
                              "[ Two ]\r\n"
                              "k=two\r\n"
                              "[Three]x\r\n"
                              "k=three\r\n"
                              "[Four\r\n"
                              "k=four without its bracket\r\n"
                              "[Five]]\r\n"
                              "k=five\r\n"
                              "[One]\r\n"
                              "z=in the second One\r\n"
                              "[ ]\r\n"
                              "k=nameless\r\n"
                              "  [Six]  \r\n"
                              "k=last line without its end"s);
  // There is no column of expected texts, because the system's answer is the expectation. A case
  // can therefore ask about doubtful readings from both sides, such as "Four" and "[Four" for the
  // header without its bracket. Key x is not in the file, so those rows compare how defaults are
  // trimmed and unquoted.
  const struct {
    const char* Section;
    const char* Key;
    const char* Default;
  } Cases[] = {
      {"One", "a", "d"},   {"ONE", "A", "d"},    {"One", "b", "d"},   {"One", "c", "d"},     {"One", "e", "d"},
      {"One", "", "d"},    {"One", "f", "d"},    {"One", "g", "d"},   {"One", "h", "d"},     {"One", "n", "d"},
      {"One", "z", "d"},   {"One", "k", "d"},    {"", "stray", "d"},  {"", "k", "d"},        {" One ", " a ", "d"},
      {" Two ", "k", "d"}, {"Two", "k", "d"},    {"Three", "k", "d"}, {"Four", "k", "d"},    {"[Four", "k", "d"},
      {"Five]", "k", "d"}, {"Five", "k", "d"},   {"Six", "k", "d"},   {"One", "x", "  y  "}, {"One", "x", "'y'"},
      {"One", "x", "\"y"}, {"Nowhere", "a", ""},
  };
  for (const auto& Case : Cases) {
    char System[2048] = "";
    const DWORD Length =
        GetPrivateProfileStringA(Case.Section, Case.Key, Case.Default, System, sizeof System, Name.c_str());
    // The returned length, which leaves out the terminating zero, sets the size of the expected
    // string, so a zero byte inside a value would be compared and not end it early. Both readers
    // work with 2048 bytes, so neither has an advantage from a larger buffer.
    EXPECT_EQ(ReadProfileString(Name, Case.Section, Case.Key, Case.Default, 2048), std::string(System, Length))
        << "[" << Case.Section << "] " << Case.Key;
  }
  char List[2048];
  const DWORD Length = GetPrivateProfileSectionNamesA(List, sizeof List, Name.c_str());
  std::vector<std::string> System;
  // The names lie one after another, each closed by a zero, and Length does not count the extra
  // zero at the end of the list. The step runs after the body, so back() is the name just added:
  // "One" at 0 puts the next name at 3 + 1 = 4.
  for (DWORD At = 0; At < Length; At += static_cast<DWORD>(System.back().size()) + 1) System.emplace_back(List + At);
  EXPECT_EQ(ReadProfileSectionNames(Name, 2048), System);
}

// Texts in their own code pages come back byte for byte whatever the
// system's one: Russian in 1251, Japanese in 932, with bytes that the other
// code pages lack or read as halves of one character.
TEST(ProfileBytes, TextsComeBackAsTheFileHoldsThem) {
  TTempDir Dir;
  const std::string Name = Dir.File("texts.lng");
  const std::string Russian = "\xCE\xF2\xEC\xE5\xED\xE0";
  // The second byte of two of these characters is 0x5C, the code of the ASCII backslash, so code
  // that looks at single bytes could mistake half a letter for one.
  const std::string Japanese = "\x83\x5C\x83\x74\x83\x67 \x95\x5C";
  const std::string Odd = "\x81\x8D\x8F\x90\x9D\xA0\xFF";
  // Key 3 joins both code pages in one value. No single code page reads it correctly, so it
  // survives only if the bytes are passed through without conversion.
  testsupport::WriteFileBytes(Name, "[0419]\r\n1=" + Russian + "\r\n2=\"" + Odd + "\"\r\n[0411]\r\n1=" + Japanese +
                                        "\r\n3=" + Russian + Japanese + "\r\n");
  const struct {
    const char* Section;
    const char* Key;
    std::string Expected;
  } Cases[] = {
      {"0419", "1", Russian},
      {"0419", "2", Odd},
      {"0411", "1", Japanese},
      {"0411", "3", Russian + Japanese},
  };
  // The active code page goes into the message because a conversion error may show on one machine
  // and not on another.
  for (const auto& Case : Cases)
    EXPECT_EQ(ReadProfileString(Name, Case.Section, Case.Key, "", 2048), Case.Expected)
        << Case.Section << "/" << Case.Key << " with code page " << GetACP();
  EXPECT_EQ(ReadProfileSectionNames(Name, 2048), (std::vector<std::string>{"0419", "0411"}));
}

// The names are the English ones, language first and country in parentheses. An id that Windows
// does not know gives "<unknown>" and raises nothing.
TEST(LocaleNames, KnownAndUnknownLocales) {
  EXPECT_EQ(LanguageNameFromLocaleID(0x0409), "English (United States)");
  EXPECT_EQ(LanguageNameFromLocaleID(0x0407), "German (Germany)");
  EXPECT_EQ(LanguageNameFromLocaleID(0x7FFF0), "<unknown>");
  EXPECT_EQ(LanguageNameFromLocaleID(0xFFFFFFFFul), "<unknown>");
  // The neutral and default ids stand for the user's own locale.
  EXPECT_EQ(LanguageNameFromLocaleID(0), LanguageNameFromLocaleID(GetUserDefaultLCID()));
  // The user's locale differs between machines, so the expected name is worked out from
  // GetUserDefaultLCID and not written down.
  EXPECT_EQ(LanguageNameFromLocaleID(LOCALE_USER_DEFAULT), LanguageNameFromLocaleID(GetUserDefaultLCID()));
}

// Each language in its own letters, in UTF-8, whatever the code page.
TEST(LocaleNames, NativeNamesInTheirOwnLetters) {
  // The bytes are given as escapes so that the expected UTF-8 does not depend on the encoding in
  // which the compiler reads the source. German shows the difference from the test above: "Deutsch
  // (Deutschland)" here, "German (Germany)" there.
  const std::pair<unsigned long, const char*> Cases[] = {
      {0x0409, "English (United States)"},
      {0x0419,
       "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 (\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F)"},
      {0x0411, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)"},
      {0x0407, "Deutsch (Deutschland)"},
      {0x7FFF0, "<unknown>"},
      {0xFFFFFFFFul, "<unknown>"},
  };
  // std::hex prints a failing id in the same base as the table.
  for (const auto& [Locale, Name] : Cases) EXPECT_EQ(NativeLanguageName(Locale), Name) << std::hex << Locale;
}

}  // namespace
