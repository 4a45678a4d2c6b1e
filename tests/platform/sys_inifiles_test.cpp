// Profile files as the system reads them.
#include "platform/sys_test_util.h"
#include "sys/IniFiles.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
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
  TTempDir FDir;
  std::string FName = FDir.File("texts.lng");
};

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
  EXPECT_EQ(ReadProfileSectionNames(Missing, 2048), std::vector<std::string>{});
}

TEST_F(ProfileTest, SectionNamesInFileOrder) {
  using TNames = std::vector<std::string>;
  EXPECT_EQ(ReadProfileSectionNames(FName, 2048), (TNames{"Texts", "zeta", "Mid", "Texts"}));
  // "Texts\0zeta\0Mid\0Texts\0" needs 22 bytes and one more to end the list;
  // a shorter buffer cuts the list, and the system cuts the last name it
  // could start ("ze" of "zeta"); whole or not, that name is left out.
  EXPECT_EQ(ReadProfileSectionNames(FName, 12), (TNames{"Texts"}));
  EXPECT_EQ(ReadProfileSectionNames(FName, 10), (TNames{"Texts"}));
  EXPECT_EQ(ReadProfileSectionNames(FName, 2), TNames{});
  EXPECT_EQ(ReadProfileSectionNames(FName, 0), TNames{});
}

TEST(LocaleNames, KnownAndUnknownLocales) {
  EXPECT_EQ(LanguageNameFromLocaleID(0x0409), "English (United States)");
  EXPECT_EQ(LanguageNameFromLocaleID(0x0407), "German (Germany)");
  EXPECT_EQ(LanguageNameFromLocaleID(0x7FFF0), "<unknown>");
  EXPECT_EQ(LanguageNameFromLocaleID(0xFFFFFFFFul), "<unknown>");
  // The neutral and default ids stand for the user's own locale.
  EXPECT_EQ(LanguageNameFromLocaleID(0), LanguageNameFromLocaleID(GetUserDefaultLCID()));
  EXPECT_EQ(LanguageNameFromLocaleID(LOCALE_USER_DEFAULT), LanguageNameFromLocaleID(GetUserDefaultLCID()));
}

// Each language in its own letters, in UTF-8, whatever the code page.
TEST(LocaleNames, NativeNamesInTheirOwnLetters) {
  const std::pair<unsigned long, const char*> Cases[] = {
      {0x0409, "English (United States)"},
      {0x0419,
       "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 (\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F)"},
      {0x0411, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)"},
      {0x0407, "Deutsch (Deutschland)"},
      {0x7FFF0, "<unknown>"},
      {0xFFFFFFFFul, "<unknown>"},
  };
  for (const auto& [Locale, Name] : Cases) EXPECT_EQ(NativeLanguageName(Locale), Name) << std::hex << Locale;
}

}  // namespace
