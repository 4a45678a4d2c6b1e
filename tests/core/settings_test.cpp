// The settings store: defaults, clamps, types and writes.
#include <functional>

#include "DataModuleFixture.h"

using testsupport::GetRawValue;

namespace {

// One row of the table below: the text put in the registry and the number the getter must return
// after defaults and limits are applied.
struct TIntegerCase {
  const char* Name;
  const char* Stored;  // nullptr: the value is missing
  int32_t Expected;
};

// Lets the table name its getter by the registry value it reads. The yes/no setting is turned into
// 1 or 0 to fit the same column. A name without a getter fails the test, so a misspelt row cannot
// pass unnoticed.
int32_t ReadIntegerSetting(const std::string& Name) {
  if (Name == "CheckingInterval") return dmResource->GetCheckingInterval();
  if (Name == "ClosingInterval") return dmResource->GetClosingInterval();
  if (Name == "LanguageID") return dmResource->GetLanguageId();
  if (Name == "Sound") return dmResource->GetSoundMode();
  if (Name == "UpdateChecked") return dmResource->GetCheckUpdates() ? 1 : 0;
  ADD_FAILURE() << "no getter for " << Name;
  return 0;
}

}  // namespace

using SettingsTest = DataModuleTest;

TEST_F(SettingsTest, StartCreatesTheEmptyKey) {
  HKEY Key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ombrix\\Mailvane\\1.1", 0, KEY_READ, &Key), ERROR_SUCCESS);
  // Starts at a count the key cannot be expected to have, so a query that fails does not pass for
  // an empty key.
  DWORD Values = 99;
  RegQueryInfoKeyA(Key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &Values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(Key);
  EXPECT_EQ(Values, 0u);
}

TEST_F(SettingsTest, IntegerSettingsReadWithDefaultsAndClamps) {
  // The language default depends on the machine, so it is asked for here and not written into the
  // table.
  const int32_t SystemLocale = static_cast<int32_t>(GetSystemDefaultLCID());
  // Text that is not a whole 32-bit number gives the default: "soon", "45000 " with its trailing
  // space and 99999999999 all read as 60000. A number out of range goes to the nearest limit
  // instead, so 1000 gives 30000 and 3600001 gives 3600000. The language and sound numbers have no
  // limits, and any number but 0 turns the update check on.
  const TIntegerCase Cases[] = {
      {"CheckingInterval", nullptr, 60000},
      {"CheckingInterval", "1000", 30000},
      {"CheckingInterval", "99999999", 3600000},
      {"CheckingInterval", "", 60000},
      {"CheckingInterval", "soon", 60000},
      {"CheckingInterval", "45000", 45000},
      {"CheckingInterval", "-5", 30000},
      {"CheckingInterval", "3600001", 3600000},
      {"CheckingInterval", "45000 ", 60000},
      {"CheckingInterval", "99999999999", 60000},
      {"ClosingInterval", nullptr, 30000},
      {"ClosingInterval", "120000", 60000},
      {"ClosingInterval", "19999", 20000},
      {"ClosingInterval", "20000", 20000},
      {"ClosingInterval", "x", 30000},
      {"LanguageID", nullptr, SystemLocale},
      {"LanguageID", "0", 0},
      {"LanguageID", "1049", 1049},
      {"LanguageID", "", SystemLocale},
      {"Sound", nullptr, smNone},
      {"Sound", "3", 3},
      {"Sound", "2", smFile},
      {"Sound", "-1", -1},
      {"UpdateChecked", nullptr, 1},
      {"UpdateChecked", "2", 1},
      {"UpdateChecked", "0", 0},
      {"UpdateChecked", "no", 1},
      {"UpdateChecked", "", 1},
      {"UpdateChecked", "-1", 1},
  };
  for (const auto& C : Cases) {
    // Removes what the previous row stored; without this a row for a missing value would read the
    // old text.
    DeleteSetting(C.Name);
    if (C.Stored) SetSetting(C.Name, C.Stored);
    EXPECT_EQ(ReadIntegerSetting(C.Name), C.Expected) << C.Name << " stored as " << (C.Stored ? C.Stored : "(missing)");
  }
}

TEST_F(SettingsTest, TextSettingsKeepWhatIsStored) {
  EXPECT_EQ(dmResource->GetMailProgram(), "msimn.exe");
  EXPECT_EQ(dmResource->GetSoundFile(), "");
  // The default program name stands in only for a missing value. An empty string counts as stored
  // and comes back empty, and outer spaces are kept.
  SetSetting("FileName", "");
  EXPECT_EQ(dmResource->GetMailProgram(), "");
  SetSetting("FileName", "  C:\\Program Files\\Mail\\mail.exe ");
  EXPECT_EQ(dmResource->GetMailProgram(), "  C:\\Program Files\\Mail\\mail.exe ");
  SetSetting("Play", "C:\\Sounds\\ding.wav");
  EXPECT_EQ(dmResource->GetSoundFile(), "C:\\Sounds\\ding.wav");
}

TEST_F(SettingsTest, ExpandableStringIsReadAsStored) {
  const char Text[] = "%WINDIR%\\media\\ding.wav";
  HKEY Key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ombrix\\Mailvane\\1.1", 0, KEY_ALL_ACCESS, &Key),
            ERROR_SUCCESS);
  // Written directly because SetSetting can only store REG_SZ. The getter must return the text
  // with %WINDIR% still in it.
  RegSetValueExA(Key, "Play", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(Text), sizeof(Text));
  // The size 6 is five digits and the terminating null.
  RegSetValueExA(Key, "CheckingInterval", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("40000"), 6);
  RegCloseKey(Key);
  EXPECT_EQ(dmResource->GetSoundFile(), Text);
  EXPECT_EQ(dmResource->GetCheckingInterval(), 40000);
}

// Unlike text that is no number, a value of the wrong registry type does not fall back to the
// default: every getter, the text ones included, must throw and name the value.
TEST_F(SettingsTest, ValueOfANumberTypeIsATypeError) {
  const std::pair<const char*, std::function<void()>> Getters[] = {
      {"CheckingInterval", [] { dmResource->GetCheckingInterval(); }},
      {"ClosingInterval", [] { dmResource->GetClosingInterval(); }},
      {"FileName", [] { dmResource->GetMailProgram(); }},
      {"LanguageID", [] { dmResource->GetLanguageId(); }},
      {"Sound", [] { dmResource->GetSoundMode(); }},
      {"Play", [] { dmResource->GetSoundFile(); }},
      {"UpdateChecked", [] { dmResource->GetCheckUpdates(); }},
  };
  for (const auto& [Name, Get] : Getters) {
    SetDwordSetting(Name, 45000);
    try {
      Get();
      // Reached only when the getter returned without throwing.
      ADD_FAILURE() << Name << " of type REG_DWORD was read";
    } catch (const ERegistryException& E) {
      EXPECT_EQ(E.Message(), std::string("Invalid data type for '") + Name + "'");
    }
  }
}

// The resident reads its settings this way: the value stays wrong until the
// user mends it, yet it is logged once, not at every read, and once more when
// it goes wrong again.
TEST_F(SettingsTest, InTheResidentAnUnreadableValueIsLoggedOnceAndReadsAsItsDefault) {
  dmResource->FSettingsFallBack = true;
  const std::string SystemLocale = IntToStr(static_cast<int32_t>(GetSystemDefaultLCID()));
  const struct {
    const char* Name;
    std::function<std::string()> Get;
    std::string Default;
    const char* Good;
  } Cases[] = {
      {"CheckingInterval", [] { return IntToStr(dmResource->GetCheckingInterval()); }, "60000", "45000"},
      {"ClosingInterval", [] { return IntToStr(dmResource->GetClosingInterval()); }, "30000", "25000"},
      {"FileName", [] { return dmResource->GetMailProgram(); }, "msimn.exe", "mail.exe"},
      {"LanguageID", [] { return IntToStr(dmResource->GetLanguageId()); }, SystemLocale, "1049"},
      {"Sound", [] { return IntToStr(dmResource->GetSoundMode()); }, "0", "2"},
      {"Play", [] { return dmResource->GetSoundFile(); }, "", "C:\\ding.wav"},
      {"UpdateChecked", [] { return IntToStr(dmResource->GetCheckUpdates() ? 1 : 0); }, "1", "0"},
  };
  auto Logged = [this](const std::string& Name) {
    const std::string Log = testsupport::ReadFileBytes(LogName);
    const std::string Record = "Invalid data type for '" + Name + "'\r\nThe default is used.";
    int Count = 0;
    for (std::size_t At = Log.find(Record); At != std::string::npos; At = Log.find(Record, At + 1)) ++Count;
    return Count;
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetDwordSetting(C.Name, 45000);
    EXPECT_EQ(C.Get(), C.Default);
    EXPECT_EQ(C.Get(), C.Default);
    EXPECT_EQ(Logged(C.Name), 1);
    SetSetting(C.Name, C.Good);
    EXPECT_EQ(C.Get(), C.Good);
    SetDwordSetting(C.Name, 45000);
    EXPECT_EQ(C.Get(), C.Default);
    EXPECT_EQ(Logged(C.Name), 2);
    DeleteSetting(C.Name);
  }
}

// The setters write what they are given, and the limits apply when reading: 120000 is stored as
// "120000" but reads back as 60000, and -5 reads back as 30000.
TEST_F(SettingsTest, SettersStoreStringsUnclamped) {
  dmResource->SetClosingInterval(120000);
  dmResource->SetCheckingInterval(-5);
  dmResource->SetMailProgram("");
  dmResource->SetLanguageId(1049);
  dmResource->SetSoundMode(2);
  dmResource->SetSoundFile("C:\\a b\\c.wav");
  dmResource->SetCheckUpdates(false);

  const std::pair<const char*, std::string> Stored[] = {
      {"ClosingInterval", "120000"},
      {"CheckingInterval", "-5"},
      {"FileName", ""},
      {"LanguageID", "1049"},
      {"Sound", "2"},
      {"Play", "C:\\a b\\c.wav"},
      {"UpdateChecked", "0"},
  };
  for (const auto& [Name, Text] : Stored) {
    DWORD Type = 0;
    std::string Data;
    ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, SettingsKey, Name, Type, Data)) << Name;
    EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ)) << Name;
    // GetRawValue returns the raw bytes, so the terminating null is part of the expected data.
    EXPECT_EQ(Data, Text + '\0') << Name;
  }
  EXPECT_EQ(dmResource->GetClosingInterval(), 60000);
  EXPECT_EQ(dmResource->GetCheckingInterval(), 30000);
  EXPECT_EQ(dmResource->GetMailProgram(), "");
  EXPECT_FALSE(dmResource->GetCheckUpdates());
  dmResource->SetCheckUpdates(true);
  EXPECT_TRUE(dmResource->GetCheckUpdates());
}

// Each getter call has to go to the registry; a value remembered from the first read would still
// give smScheme after the second write.
TEST_F(SettingsTest, AnotherProcessWriteIsSeenAtTheNextRead) {
  SetSetting("Sound", "1");
  EXPECT_EQ(dmResource->GetSoundMode(), smScheme);
  SetSetting("Sound", "0");
  EXPECT_EQ(dmResource->GetSoundMode(), smNone);
}
