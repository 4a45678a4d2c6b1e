// Texts from the language file and the built-in table.
#include "DataModuleFixture.h"
#include "core/uTextTable.h"
#include "sys/IniFiles.h"

using testsupport::WriteFileBytes;

using TextsTest = DataModuleTest;

// Writes small language files, asks the data module for texts and compares what comes back.
// GetText looks a number up in the section of a language, given by the caller or taken from the
// LanguageID setting, and falls back to the caller's default or the built-in table. GetDisplayText
// does the same but converts what it finds in the file to UTF-8, and GetLanguages lists the
// sections. The file is read anew at each lookup, so a test can rewrite it between calls.
TEST_F(TextsTest, LanguageFileLiesBesideTheExecutable) {
  EXPECT_EQ(dmResource->GetLanguageFileName(), ChangeFileExt(ParamStr(0), ".lng"));
  EXPECT_EQ(ExtractFileExt(dmResource->GetLanguageFileName()), ".lng");
}

TEST_F(TextsTest, WithoutAFileEveryTextIsItsDefault) {
  EXPECT_EQ(dmResource->GetText(100, " &Installation: "), " &Installation: ");
  EXPECT_EQ(dmResource->GetText(1), "Warning");
  EXPECT_EQ(dmResource->GetText(116), "bytes");
  TStringList Languages;
  Languages.Add("left over");
  dmResource->GetLanguages(Languages);
  EXPECT_EQ(Languages.Count(), 0);
}

TEST_F(TextsTest, LookupBySectionAndKey) {
  // Longer than a lookup returns: the text is cut to 2047 characters.
  const std::string LongText(3000, 'x');
  WriteFileBytes(LanguageFile,
                 "[0419]\r\n"
                 "100=\" &Installation ru: \"\r\n"
                 "101=   padded   \r\n"
                 "102='single'\r\n"
                 "103=\r\n"
                 "0104=leading zero\r\n"
                 "105=" +
                     LongText +
                     "\r\n"
                     "106=a \"quoted\" word\r\n"
                     "[419]\r\n"
                     "100=three digits\r\n"
                     "[0000]\r\n"
                     "100=zero section\r\n"
                     "[10407]\r\n"
                     "100=five digits\r\n"
                     "[041f]\r\n"
                     "100=lower-case section\r\n");
  struct TCase {
    int32_t LanguageId;
    int Number;
    const char* Default;
    std::string Expected;
  };
  // The language becomes a section name of at least four hex digits, so 0x0419 reads [0419] and
  // 0x10407 reads [10407], with letter case ignored. Keys are compared as text, which is why
  // "0104" does not answer for 104. Quotes around a value protect its outer blanks and are
  // dropped, and an empty value counts as missing.
  const TCase Cases[] = {
      {0x0419, 100, "d", " &Installation ru: "},
      {0x0419, 101, "d", "padded"},
      {0x0419, 102, "d", "single"},
      {0x0419, 103, "empty text", "empty text"},
      {0x0419, 104, "no key", "no key"},
      {0x0419, 105, "d", std::string(2047, 'x')},
      {0x0419, 106, "d", "a \"quoted\" word"},
      {0x0419, 107, " &Cache: ", " &Cache: "},
      {0x0409, 100, "no section", "no section"},
      {0x10407, 100, "d", "five digits"},
      {0x041F, 100, "d", "lower-case section"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(dmResource->GetText(C.Number, C.Default, C.LanguageId), C.Expected)
        << std::hex << C.LanguageId << std::dec << "/" << C.Number;
}

// What a window shows: each section's texts in its locale's code page,
// whatever the system's, and the bytes as they are for everything else.
TEST_F(TextsTest, DisplayTextsAreReadInTheirSectionsCodePage) {
  // The German word is split before its last letter because "e" is a hex digit and would otherwise
  // be read as part of the escape \xDF.
  WriteFileBytes(LanguageFile,
                 "[0419]\r\n1=\xCF\xF0\xE5\xE4\xF3\xEF\xF0\xE5\xE6\xE4\xE5\xED\xE8\xE5\r\n"  // 1251
                 "[0408]\r\n1=\xB8\xED\xE4\xE5\xE9\xEE\xE7\r\n"                              // 1253
                 "[0407]\r\n1=Gr\xFC\xDF"
                 "e\r\n"  // 1252
                 "[0439]\r\n1=Caf\xE9\r\n");
  // The Hindi case falls back to the system's code page, and byte E9 is "é" only if that page
  // fits, so the test stops on other systems.
  ASSERT_EQ(GetACP(), 1252u);
  struct TCase {
    int32_t LanguageId;
    int Number;
    const char* Default;
    const char* Expected;
  };
  const TCase Cases[] = {
      {0x0419, 1, "d", "Предупреждение"},
      {0x0408, 1, "d", "Ένδειξη"},
      {0x0407, 1, "d", "Grüße"},
      // Hindi has no ANSI code page of its own: the system's.
      {0x0439, 1, "d", "Café"},
      // The default is the caller's UTF-8 and comes back untouched.
      {0x0419, 2, "Отмена", "Отмена"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(dmResource->GetDisplayText(C.Number, C.Default, C.LanguageId), C.Expected)
        << std::hex << C.LanguageId << std::dec << "/" << C.Number;
  // The bytes themselves are unchanged for logs, the registry and the file dialog.
  EXPECT_EQ(dmResource->GetText(1, "d", 0x0419), "\xCF\xF0\xE5\xE4\xF3\xEF\xF0\xE5\xE6\xE4\xE5\xED\xE8\xE5");
}

TEST_F(TextsTest, StoredLanguageIsUsedWhenNoneIsGiven) {
  WriteFileBytes(LanguageFile, "[0419]\r\n1=Russian\r\n[0000]\r\n1=zero section\r\n");
  // The setting is a decimal string: 1049 is 0x0419 and selects [0419].
  SetSetting("LanguageID", "1049");
  EXPECT_EQ(dmResource->GetText(1), "Russian");
  SetSetting("LanguageID", "0");
  EXPECT_EQ(dmResource->GetText(1), "zero section");
  // 1033 is 0x0409, which the file lacks. The built-in text is used then, not the text of another
  // section such as [0000].
  SetSetting("LanguageID", "1033");
  EXPECT_EQ(dmResource->GetText(1), "Warning");
}

TEST_F(TextsTest, FileIsReadAtEveryLookup) {
  WriteFileBytes(LanguageFile, "[0419]\r\n1=first\r\n");
  EXPECT_EQ(dmResource->GetText(1, "d", 0x419), "first");
  // Same number and language as before, so a text kept from the first lookup would show up as
  // "first".
  WriteFileBytes(LanguageFile, "[0419]\r\n1=second\r\n");
  EXPECT_EQ(dmResource->GetText(1, "d", 0x419), "second");
}

TEST_F(TextsTest, LanguagesAreListedInFileOrder) {
  WriteFileBytes(LanguageFile,
                 "[0419]\r\n1=a\r\n[419]\r\n1=b\r\n[notes]\r\n1=c\r\n[0]\r\n1=d\r\n[0409]\r\n1=e\r\n"
                 "[80000000]\r\n1=f\r\n");
  TStringList Languages;
  dmResource->GetLanguages(Languages);
  ASSERT_EQ(Languages.Count(), 3);
  const uintptr_t Expected[] = {0x419, 0x419, 0x409};
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(Languages.Objects(I), Expected[I]);
    EXPECT_EQ(Languages[I], NativeLanguageName(static_cast<unsigned long>(Expected[I])));
  }
  EXPECT_NE(Languages[0], Languages[2]);
  EXPECT_NE(Languages[0], "<unknown>");
}

// A translated text that does not format with its values gives way to the
// built-in one, and the log says so once per text; one that does is used.
TEST_F(TextsTest, TextsThatDoNotFitTheirValuesGiveWayToTheBuiltInOnes) {
  SetSetting("LanguageID", "1049");
  struct TCase {
    const char* Text;
    const char* Shown;
  };
  const TCase Cases[] = {
      {", size %d bytes %s%s%n.", ", size 2 KB."},
      {", size %d.", ", size 2 KB."},
      {", size %s %s.", ", size 2 KB."},
      {", size %1:s.", ", size 2 KB."},
      {", size %", ", size 2 KB."},
      {", size %-*s.", ", size 2 KB."},
      {", weighs %s.", ", weighs 2 KB."},
      {", weighs %0:s (%0:s).", ", weighs 2 KB (2 KB)."},
      {", no size.", ", no size."},
  };
  for (const auto& C : Cases) {
    WriteFileBytes(LanguageFile, std::string("[0419]\r\n212=") + C.Text + "\r\n2=%s %s %s\r\n");
    EXPECT_EQ(dmResource->FormatDisplayText(txNewMessageSize, {"2 KB"}), C.Shown) << C.Text;
  }
  EXPECT_EQ(dmResource->FormatText(txStartError, {"a.exe", 5}), "Error 5 on starting \"a.exe\".");
  EXPECT_EQ(dmResource->FormatText(txStartError, {"b.exe", 6}), "Error 6 on starting \"b.exe\".");
  const std::string Log = testsupport::ReadFileBytes(LogName);
  auto Records = [&](const std::string& What) {
    int N = 0;
    for (std::size_t At = Log.find(What); At != std::string::npos; At = Log.find(What, At + 1)) ++N;
    return N;
  };
  EXPECT_EQ(Records("EConvertError"), 2) << Log;
  EXPECT_EQ(Records("Text 212 of the language file does not fit its values"), 1) << Log;
  EXPECT_EQ(Records("Text 2 of the language file does not fit its values"), 1) << Log;
}

// The texts numbered after the translations were made: a translation
// without them keeps its own older text rather than turning to English.
TEST_F(TextsTest, NewerTextsFallBackToTheTranslationsOlderOnes) {
  struct TCase {
    const char* Language;
    int Number;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"[0419]\r\n230=letter\r\n220=b\r\n", txMessageEndingInOne, "letter"},
      {"[0419]\r\n230=letter\r\n220=b\r\n", txSizeBytesMany, "b"},
      {"[0419]\r\n230=letter\r\n233=letters\r\n", txMessageEndingInOne, "letters"},
      {"[0419]\r\n233=\r\n230=\r\n", txMessageEndingInOne, "new messages"},
      {"[0419]\r\n1=x\r\n", txSizeBytesMany, "bytes"},
      {"[0419]\r\n230=letter\r\n", txMessageOne, "letter"},
  };
  SetSetting("LanguageID", "1049");
  for (const auto& C : Cases) {
    WriteFileBytes(LanguageFile, C.Language);
    EXPECT_EQ(dmResource->GetText(C.Number), C.Expected) << C.Language << C.Number;
    EXPECT_EQ(dmResource->GetDisplayText(C.Number), C.Expected) << C.Language << C.Number;
  }
}

TEST(TextTable, BuiltInTextsAndAddresses) {
  EXPECT_EQ(BuiltInText(2), "Error %1:d on starting \"%0:s\".");
  EXPECT_EQ(BuiltInText(210), "New mail has arrived from ");
  EXPECT_EQ(BuiltInText(420), " Logon ");
  EXPECT_EQ(BuiltInText(116), "bytes");
  EXPECT_EQ(BuiltInText(224), "");
  EXPECT_EQ(BuiltInText(9999), "");
  const std::string Host = BuiltInText(12);
  ASSERT_FALSE(Host.empty());
  EXPECT_EQ(Host.find('/'), std::string::npos);
  EXPECT_EQ(BuiltInText(13), "https://" + Host + "/");
  const std::pair<int, const char*> Paths[] = {{14, "/bin/mailvane/index.html"},
                                               {15, "/bin/mailvane/download.html"},
                                               {16, "/bin/mailvane/update.dat"},
                                               {17, "/bin/mailvane/version.dat"}};
  for (const auto& [Number, Path] : Paths) EXPECT_EQ(BuiltInText(Number), "https://" + Host + Path);
}

TEST_F(TextsTest, DamagedFilesGiveDefaults) {
  std::string Garbage;
  // The formula gives the same bytes on every run, for example 239 for I = 1, so a failure can be
  // repeated. The I / 13 term keeps the pattern from repeating every 256 bytes.
  for (int I = 0; I < 70000; ++I) Garbage += static_cast<char>((I * 7919 + I / 13) % 256);
  WriteFileBytes(LanguageFile, Garbage);
  EXPECT_FALSE(dmResource->GetText(1, "Warning", 0x419).empty());
  TStringList Languages;
  EXPECT_NO_THROW(dmResource->GetLanguages(Languages));

  // More section names than the name buffer holds: the list is cut, not overrun.
  std::string Many;
  // Ids start at 1 because a zero section is not listed. They run from [0001] to [0FA0].
  for (int Id = 1; Id <= 4000; ++Id) {
    Many += '[';
    Many += IntToHex(Id, 4);
    Many += "]\r\n1=x\r\n";
  }
  WriteFileBytes(LanguageFile, Many);
  dmResource->GetLanguages(Languages);
  // Only a range is checked, so the test does not depend on the exact size of the buffer.
  EXPECT_GT(Languages.Count(), 1000);
  EXPECT_LT(Languages.Count(), 4000);
  for (int I = 0; I < Languages.Count(); ++I) ASSERT_EQ(Languages.Objects(I), static_cast<uintptr_t>(I + 1));
}
