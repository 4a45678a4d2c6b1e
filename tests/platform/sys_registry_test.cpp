// Registry keys and the store over one key.
#include <cstring>

#include "platform/sys_test_util.h"
#include "sys/Registry.h"

namespace {

// Checks TRegistry, which works on one open key at a time, and TRegistryIniFile, which presents a
// key as an INI-like store with subkeys as sections and text as values. The tests stay below
// kTestKey under the current user, and the fixture deletes that tree before and after each test,
// so remains of an aborted run cannot sway the next. The Raw helpers call Windows directly:
// reading tests plant values with RawSet, and writing tests look at the result with RawGet. That
// way a mistake made alike in the classes' reading and writing cannot cancel itself out.
const std::string kTestKey = "SOFTWARE\\MailvaneTest";

// The registry as the system shows it, without the classes under test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey); }
  void TearDown() override { testsupport::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey); }

  // Makes the key with any missing parents and stores the bytes exactly as given. The caller
  // therefore supplies the terminating zero of a string, as in std::string("x", 2), or leaves it
  // out on purpose to plant an irregular value.
  static void RawSet(const std::string& Path, const std::string& Name, DWORD Type, std::string_view Data) {
    HKEY Key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    LONG Result = RegSetValueExA(Key, Name.c_str(), 0, Type, reinterpret_cast<const BYTE*>(Data.data()),
                                 static_cast<DWORD>(Data.size()));
    // Closed before the check, because a failing ASSERT_EQ returns from the function and would
    // leave the handle open.
    RegCloseKey(Key);
    ASSERT_EQ(Result, ERROR_SUCCESS);
  }
  // "<missing>" when there is no such value; else the type number, a colon and the bytes.
  static std::string RawGet(const std::string& Path, const std::string& Name) {
    DWORD Type = 0;
    std::string Data;
    if (!testsupport::GetRawValue(HKEY_CURRENT_USER, Path, Name, Type, Data)) return "<missing>";
    // The numbers are those of Windows: 1 for REG_SZ, 3 for REG_BINARY, 4 for REG_DWORD. The
    // terminating zero of a string is part of the bytes, so a stored "abc" comes out as "1:abc"
    // and a zero, six characters in all.
    return std::to_string(Type) + ":" + Data;
  }
  // Opens without creating, so the question does not change the answer. Any failure to open counts
  // as a missing key.
  static bool RawKeyExists(const std::string& Path) {
    HKEY Key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) return false;
    RegCloseKey(Key);
    return true;
  }
  // Windows makes the missing parents as well, so a single call for "A\B\C" builds all three
  // levels.
  static void RawCreate(const std::string& Path) {
    HKEY Key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(Key);
  }
};

// A leading backslash starts the path at the root key; without it the path goes on from the open
// key. CurrentPath reports the whole path without that backslash.
TEST_F(RegistryTest, OpenKeyPathsAreAbsoluteOrRelative) {
  TRegistry Reg;
  EXPECT_EQ(Reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_FALSE(Reg.OpenKey("\\" + kTestKey + "\\A", false));
  EXPECT_EQ(Reg.CurrentKey(), nullptr);
  ASSERT_TRUE(Reg.OpenKey("\\" + kTestKey + "\\A", true));
  EXPECT_EQ(Reg.CurrentPath(), kTestKey + "\\A");
  ASSERT_TRUE(Reg.OpenKey("B\\C", true));
  EXPECT_EQ(Reg.CurrentPath(), kTestKey + "\\A\\B\\C");
  EXPECT_TRUE(RawKeyExists(kTestKey + "\\A\\B\\C"));
  // Marks this key, so that reading the value after the failed open below proves that the handle
  // itself was kept and not just the path text.
  Reg.WriteString("here", "C");

  // A failed open keeps the key that was open.
  EXPECT_FALSE(Reg.OpenKey("Missing", false));
  EXPECT_EQ(Reg.CurrentPath(), kTestKey + "\\A\\B\\C");
  EXPECT_EQ(Reg.ReadString("here"), "C");

  ASSERT_TRUE(Reg.OpenKey("\\" + kTestKey, false));
  EXPECT_EQ(Reg.CurrentPath(), kTestKey);
  Reg.CloseKey();
  EXPECT_EQ(Reg.CurrentKey(), nullptr);
  EXPECT_EQ(Reg.CurrentPath(), "");
  // With no key open a relative path starts at the root.
  ASSERT_TRUE(Reg.OpenKey(kTestKey + "\\A", false));
  EXPECT_EQ(Reg.CurrentPath(), kTestKey + "\\A");
  // Setting the root closes the open key even when the root is the one already in use.
  Reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_EQ(Reg.CurrentKey(), nullptr);
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
  RawSet(kTestKey, "v", REG_SZ, std::string("x", 2));
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKeyReadOnly("\\" + kTestKey));
  // Access() tells what later calls to OpenKey will ask for; opening one key for reading leaves
  // that setting as it was.
  EXPECT_EQ(Reg.Access(), static_cast<REGSAM>(KEY_ALL_ACCESS));
  EXPECT_EQ(Reg.ReadString("v"), "x");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.WriteString("w", "y"); }), "Failed to set data for 'w'");
  // Looks past the exception: the refused write must not have left a value behind.
  EXPECT_EQ(RawGet(kTestKey, "w"), "<missing>");
  EXPECT_FALSE(Reg.OpenKeyReadOnly("\\" + kTestKey + "\\Missing"));
}

// KeyExists follows the same path rule as OpenKey. With A open, "B" is found below it but "A" is
// not, since A has no subkey of that name; the leading backslash finds A again from the root.
TEST_F(RegistryTest, KeyExistsLeavesTheOpenKeyAlone) {
  RawCreate(kTestKey + "\\A\\B");
  TRegistry Reg;
  EXPECT_TRUE(Reg.KeyExists(kTestKey + "\\A"));
  EXPECT_FALSE(Reg.KeyExists(kTestKey + "\\Z"));
  ASSERT_TRUE(Reg.OpenKey("\\" + kTestKey + "\\A", false));
  EXPECT_TRUE(Reg.KeyExists("B"));
  EXPECT_FALSE(Reg.KeyExists("A"));
  EXPECT_TRUE(Reg.KeyExists("\\" + kTestKey + "\\A"));
  EXPECT_EQ(Reg.CurrentPath(), kTestKey + "\\A");
}

TEST_F(RegistryTest, DeleteKeyTakesEverythingBelow) {
  // The plain Windows call RegDeleteKey refuses a key that has subkeys, so deletion has to work
  // from the bottom up. The tree gives it three levels, two branches and a value, with Keep beside
  // it to show that the deletion goes no further than asked.
  RawCreate(kTestKey + "\\T\\A\\B\\C");
  RawCreate(kTestKey + "\\T\\A\\D");
  RawSet(kTestKey + "\\T\\A\\B", "v", REG_DWORD, std::string("\1\0\0\0", 4));
  RawCreate(kTestKey + "\\T\\Keep");
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey("\\" + kTestKey + "\\T", false));
  EXPECT_TRUE(Reg.DeleteKey("A"));
  EXPECT_FALSE(RawKeyExists(kTestKey + "\\T\\A"));
  EXPECT_TRUE(RawKeyExists(kTestKey + "\\T\\Keep"));
  EXPECT_FALSE(Reg.DeleteKey("A"));
  // No name must not mean the open key or the root.
  EXPECT_FALSE(Reg.DeleteKey(""));
  EXPECT_FALSE(Reg.DeleteKey("\\"));
  EXPECT_TRUE(RawKeyExists(kTestKey + "\\T"));
  // The absolute path names the key that Reg itself has open; that does not stop the deletion.
  EXPECT_TRUE(Reg.DeleteKey("\\" + kTestKey + "\\T"));
  EXPECT_FALSE(RawKeyExists(kTestKey + "\\T"));
}

TEST_F(RegistryTest, NamesComeInRegistryOrder) {
  // Made out of order and in mixed case, so that neither the order of creation nor a plain
  // comparison of bytes would give the expected list.
  for (const char* Name : {"b", "A", "c", "a1", "B2"}) RawCreate(kTestKey + "\\" + Name);
  for (const char* Name : {"z", "a", "M"}) RawSet(kTestKey, Name, REG_SZ, std::string("", 1));
  // Long enough to overflow a small fixed buffer, yet within the 256 bytes of the loop below that
  // collects the system's own list.
  std::string LongName(200, 'n');
  RawSet(kTestKey, LongName, REG_SZ, std::string("", 1));
  // Copies the list into a vector, so that a whole list can be compared and printed in one check.
  auto Texts = [](const TStringList& List) {
    std::vector<std::string> Result;
    for (int I = 0; I < List.Count(); ++I) Result.push_back(List[I]);
    return Result;
  };
  TRegistry Reg;
  TStringList List;
  // With no key open the list must still be emptied, or the caller would take old entries for
  // names found in the registry.
  List.Add("left over");
  Reg.GetKeyNames(List);
  EXPECT_EQ(List.Count(), 0);
  List.Add("left over");
  Reg.GetValueNames(List);
  EXPECT_EQ(List.Count(), 0);

  ASSERT_TRUE(Reg.OpenKey(kTestKey, false));
  List.Add("left over");
  Reg.GetKeyNames(List);
  // The system keeps subkeys sorted without regard to case, whatever order made them.
  EXPECT_EQ(Texts(List), (std::vector<std::string>{"A", "a1", "b", "B2", "c"}));
  // Windows gives values in the order they were made, Wine sorted like the
  // subkeys: what counts is that the list is the system's, whole and in its order.
  std::vector<std::string> System;
  HKEY Key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey.c_str(), 0, KEY_READ, &Key), ERROR_SUCCESS);
  char Name[256];
  // Length goes in as the size of the buffer and comes back as the length of the name, so it has
  // to be reset on each round. Otherwise the room for the next name would be the length of the
  // last one.
  for (DWORD Length = sizeof(Name), Index = 0;
       RegEnumValueA(Key, Index, Name, &Length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       Length = sizeof(Name), ++Index) {
    System.push_back(std::string(Name, Length));
  }
  RegCloseKey(Key);
  // Three short names and the long one. Without this check an enumeration that broke off early
  // could agree with an equally short list from Reg.
  ASSERT_EQ(System.size(), 4u);
  Reg.GetValueNames(List);
  EXPECT_EQ(Texts(List), System);
}

// The text ends at the first zero byte or, where there is none, at the end of the data, so
// "ab\0cd" gives "ab" and a value of no bytes gives an empty string. REG_EXPAND_SZ comes back with
// its %PATH% unexpanded.
TEST_F(RegistryTest, ReadStringByStoredType) {
  const struct {
    const char* Name;
    DWORD Type;
    std::string Data;
    std::string Expected;
  } Cases[] = {
      {"sz", REG_SZ, std::string("abc", 4), "abc"}, {"expand", REG_EXPAND_SZ, std::string("%PATH%\\x", 9), "%PATH%\\x"},
      {"noterminator", REG_SZ, "abc", "abc"},       {"embeddednul", REG_SZ, std::string("ab\0cd", 6), "ab"},
      {"empty", REG_SZ, std::string("", 1), ""},    {"nobytes", REG_SZ, "", ""},
  };
  for (const auto& Case : Cases) RawSet(kTestKey, Case.Name, Case.Type, Case.Data);
  RawSet(kTestKey, "dword", REG_DWORD, std::string("\5\0\0\0", 4));
  RawSet(kTestKey, "binary", REG_BINARY, "abc");
  RawSet(kTestKey, "multi", REG_MULTI_SZ, std::string("a\0b\0", 5));

  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(kTestKey, false));
  for (const auto& Case : Cases) {
    EXPECT_TRUE(Reg.ValueExists(Case.Name)) << Case.Name;
    EXPECT_EQ(Reg.ReadString(Case.Name), Case.Expected) << Case.Name;
  }
  // A missing value reads as an empty string, the same as a stored empty one; ValueExists tells
  // them apart. A value of another type raises instead.
  EXPECT_EQ(Reg.ReadString("missing"), "");
  EXPECT_FALSE(Reg.ValueExists("missing"));
  for (const char* Name : {"dword", "binary", "multi"}) {
    EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.ReadString(Name); }),
              std::string("Invalid data type for '") + Name + "'");
  }
}

TEST_F(RegistryTest, IntegersAndBinaryData) {
  RawSet(kTestKey, "dword", REG_DWORD, std::string("\xff\xff\xff\xff", 4));
  RawSet(kTestKey, "sz", REG_SZ, std::string("5", 2));
  RawSet(kTestKey, "bin", REG_BINARY, std::string("\0\1\0\2", 4));
  RawSet(kTestKey, "multi", REG_MULTI_SZ, std::string("a\0\0", 3));
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(kTestKey, false));
  // The 32 bits are taken as signed, so four bytes of FF are -1 and not 4294967295.
  EXPECT_EQ(Reg.ReadInteger("dword"), -1);
  // ReadInteger has no default to fall back on, so a missing value raises the same exception as
  // one of the wrong type.
  for (const char* Name : {"sz", "bin", "missing"}) {
    EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.ReadInteger(Name); }),
              std::string("Invalid data type for '") + Name + "'");
  }
  EXPECT_EQ(Reg.ReadBinaryData("bin"), (std::vector<uint8_t>{0, 1, 0, 2}));
  // REG_MULTI_SZ is handed over as raw bytes with its zeros, while a plain string is refused as
  // binary data. A missing value gives an empty vector.
  EXPECT_EQ(Reg.ReadBinaryData("multi"), (std::vector<uint8_t>{'a', 0, 0}));
  EXPECT_EQ(Reg.ReadBinaryData("missing"), std::vector<uint8_t>{});
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.ReadBinaryData("sz"); }), "Invalid data type for 'sz'");

  const struct {
    const char* Name;
    TRegDataType Expected;
  } Types[] = {{"dword", TRegDataType::rdInteger},
               {"sz", TRegDataType::rdString},
               {"bin", TRegDataType::rdBinary},
               {"multi", TRegDataType::rdUnknown},
               {"missing", TRegDataType::rdUnknown}};
  // rdUnknown covers both a type without a name of its own, such as REG_MULTI_SZ, and a value that
  // does not exist, so it cannot serve as a test for existence.
  for (const auto& Case : Types) EXPECT_EQ(Reg.GetDataType(Case.Name), Case.Expected) << Case.Name;
  RawSet(kTestKey, "expand", REG_EXPAND_SZ, std::string("", 1));
  EXPECT_EQ(Reg.GetDataType("expand"), TRegDataType::rdExpandString);
}

TEST_F(RegistryTest, WritesStoreTheExpectedTypes) {
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(kTestKey, true));
  Reg.WriteString("s", "abc");
  Reg.WriteString("empty", "");
  Reg.WriteInteger("i", -7);
  Reg.WriteBinaryData("b", {0, 0xff});
  // Empty data still makes a value; RawGet below must show "3:" and not "<missing>".
  Reg.WriteBinaryData("nob", {});
  // The explicit length takes in the zero that closes the literal, which checks that WriteString
  // stores the terminator. "1:abc" is five characters, and the zero makes six.
  EXPECT_EQ(RawGet(kTestKey, "s"), std::string("1:abc", 6));
  EXPECT_EQ(RawGet(kTestKey, "empty"), std::string("1:", 3));
  // The bytes are stored lowest first: -7 is FFFFFFF9, so F9 leads.
  EXPECT_EQ(RawGet(kTestKey, "i"), "4:\xf9\xff\xff\xff");
  EXPECT_EQ(RawGet(kTestKey, "b"), std::string("3:\0\xff", 4));
  EXPECT_EQ(RawGet(kTestKey, "nob"), "3:");
  EXPECT_EQ(Reg.ReadInteger("i"), -7);
  EXPECT_TRUE(Reg.DeleteValue("s"));
  // The result tells whether there was anything to delete, so the second call for the same name
  // returns false.
  EXPECT_FALSE(Reg.DeleteValue("s"));
  EXPECT_EQ(RawGet(kTestKey, "s"), "<missing>");
}

// Unicode strings keep letters that no ANSI code page holds together, and
// are read back whatever the value's writer was.
TEST_F(RegistryTest, UnicodeStringsKeepEveryScript) {
  // "Почта メール ä": Cyrillic, Japanese and a Western letter.
  const std::string Mixed =
      "C:\\\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0 \xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB \xC3\xA4";
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(kTestKey, true));
  Reg.WriteUnicodeString("mixed", Mixed);
  Reg.WriteUnicodeString("empty", "");
  // The stored value is read with the wide Windows call, because the ANSI one would convert it to
  // the system's code page and lose letters.
  HKEY Key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey.c_str(), 0, KEY_READ, &Key), ERROR_SUCCESS);
  // Filled with zeros so that the comparison below finds an end of text even if the query fails,
  // since EXPECT_EQ lets the test go on.
  wchar_t Stored[64] = L"";
  DWORD Type = 0, Size = sizeof(Stored);
  EXPECT_EQ(RegQueryValueExW(Key, L"mixed", nullptr, &Type, reinterpret_cast<BYTE*>(Stored), &Size), ERROR_SUCCESS);
  RegCloseKey(Key);
  EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(Stored), L"C:\\\u041F\u043E\u0447\u0442\u0430 \u30E1\u30FC\u30EB \u00E4");
  // Size is in bytes and includes the terminator: 14 characters and a zero, two bytes each, make
  // 30.
  EXPECT_EQ(Size, (std::wstring(Stored).size() + 1) * sizeof(wchar_t));

  EXPECT_EQ(Reg.ReadUnicodeString("mixed"), Mixed);
  EXPECT_EQ(Reg.ReadUnicodeString("empty"), "");
  EXPECT_EQ(Reg.ReadUnicodeString("missing"), "");
  // Written through the ANSI call, as another program might do. Here too the text ends at the
  // first zero byte, and the %TEMP% below stays unexpanded.
  RawSet(kTestKey, "ansi", REG_SZ, std::string("abc\0def", 8));
  RawSet(kTestKey, "expand", REG_EXPAND_SZ, std::string("%TEMP%", 7));
  EXPECT_EQ(Reg.ReadUnicodeString("ansi"), "abc");
  EXPECT_EQ(Reg.ReadUnicodeString("expand"), "%TEMP%");
  RawSet(kTestKey, "dword", REG_DWORD, std::string("\5\0\0\0", 4));
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.ReadUnicodeString("dword"); }), "Invalid data type for 'dword'");
  Reg.CloseKey();
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.WriteUnicodeString("x", "1"); }), "Failed to set data for 'x'");
}

// Without an open key the calls that can report absence do so: false, an empty result or
// rdUnknown. ReadInteger has no such answer and raises, and a write raises because it would
// otherwise be lost unnoticed.
TEST_F(RegistryTest, NoOpenKeyReadsNothingAndWritesFail) {
  TRegistry Reg;
  EXPECT_FALSE(Reg.ValueExists(""));
  EXPECT_EQ(Reg.ReadString("x"), "");
  EXPECT_EQ(Reg.GetDataType("x"), TRegDataType::rdUnknown);
  EXPECT_EQ(Reg.ReadBinaryData("x"), std::vector<uint8_t>{});
  EXPECT_FALSE(Reg.DeleteValue("x"));
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.ReadInteger("x"); }), "Invalid data type for 'x'");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.WriteString("x", "1"); }), "Failed to set data for 'x'");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.WriteInteger("x", 1); }), "Failed to set data for 'x'");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Reg.WriteBinaryData("x", {1}); }), "Failed to set data for 'x'");
}

// ---------------------------------------------------------------------------

const std::string kStore = "\\" + kTestKey + "\\Mailvane\\1.1";
// The same key in the form the Windows calls take, relative to HKEY_CURRENT_USER and without the
// leading backslash that makes the path absolute for TRegistryIniFile.
const std::string kStorePath = kTestKey + "\\Mailvane\\1.1";

TEST_F(RegistryTest, IniFileMakesItsKeyAndReadsDefaults) {
  {
    TRegistryIniFile Ini(kStore);
    EXPECT_EQ(Ini.FileName(), kStore);
    // The constructor alone has made the key; nothing has been written yet.
    EXPECT_TRUE(RawKeyExists(kStorePath));
    // An empty section name means the store's own key, any other name a subkey of it.
    EXPECT_EQ(Ini.ReadString("", "missing", "def"), "def");
    EXPECT_EQ(Ini.ReadString("NoSection", "missing", "def"), "def");
    EXPECT_EQ(Ini.ReadInteger("NoSection", "missing", 42), 42);
    EXPECT_TRUE(Ini.ReadBool("NoSection", "missing", true));
  }
  // Reading a section does not make it.
  EXPECT_FALSE(RawKeyExists(kStorePath + "\\NoSection"));
}

// The default stands in for a missing value, not for one of the wrong type: a REG_DWORD raises
// even from ReadInteger, because the store keeps its numbers as text. An empty string that exists
// is returned as it is.
TEST_F(RegistryTest, IniFileReadsStringsOnly) {
  RawSet(kStorePath, "dword", REG_DWORD, std::string("\1\0\0\0", 4));
  RawSet(kStorePath, "empty", REG_SZ, std::string("", 1));
  RawSet(kStorePath + "\\Sect", "s", REG_SZ, std::string("in section", 11));
  RawSet(kStorePath + "\\Sect", "x", REG_EXPAND_SZ, std::string("%x%", 4));
  TRegistryIniFile Ini(kStore);
  EXPECT_EQ(Ini.ReadString("Sect", "s", "def"), "in section");
  EXPECT_EQ(Ini.ReadString("Sect", "x", "def"), "%x%");
  EXPECT_EQ(Ini.ReadString("", "s", "def"), "def");
  EXPECT_EQ(Ini.ReadString("", "empty", "def"), "");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.ReadString("", "dword", "def"); }),
            "Invalid data type for 'dword'");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.ReadInteger("", "dword", 0); }), "Invalid data type for 'dword'");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.ReadBool("", "dword", false); }), "Invalid data type for 'dword'");
}

// Text that is not a number gives the default. A leading blank is accepted, a trailing one is not,
// and a dollar sign marks hexadecimal, so "$10" is 16. ReadBool follows the same numbers: anything
// but 0 is true, so -5 is true whatever the default.
TEST_F(RegistryTest, IniFileIntegersAndBooleansFromText) {
  const struct {
    const char* Text;
    int32_t Integer;       // read with the default 42
    bool IfTrue, IfFalse;  // read with the default true, then false
  } Cases[] = {
      {"", 42, true, false},   {"abc", 42, true, false}, {"-5", -5, true, true},
      {" 12", 12, true, true}, {"12 ", 42, true, false}, {"$10", 16, true, true},
      {"0", 0, false, false},  {"1", 1, true, true},     {"2", 2, true, true},
  };
  // Each value is named after its own text, and the empty name is the key's default value. The
  // size is strlen plus one to store the terminating zero.
  for (const auto& Case : Cases) RawSet(kStorePath, Case.Text, REG_SZ, std::string(Case.Text, strlen(Case.Text) + 1));
  TRegistryIniFile Ini(kStore);
  for (const auto& Case : Cases) {
    EXPECT_EQ(Ini.ReadInteger("", Case.Text, 42), Case.Integer) << "'" << Case.Text << "'";
    EXPECT_EQ(Ini.ReadBool("", Case.Text, true), Case.IfTrue) << "'" << Case.Text << "'";
    EXPECT_EQ(Ini.ReadBool("", Case.Text, false), Case.IfFalse) << "'" << Case.Text << "'";
  }
}

TEST_F(RegistryTest, IniFileWritesEverythingAsText) {
  TRegistryIniFile Ini(kStore);
  Ini.WriteInteger("", "neg", -7);
  // Written as a subtraction because 2147483648 by itself does not fit an int, so the minus sign
  // would be applied to a wider type.
  Ini.WriteInteger("", "min", -2147483647 - 1);
  Ini.WriteBool("", "yes", true);
  Ini.WriteBool("", "no", false);
  Ini.WriteString("", "empty", "");
  // A section may be a path of several levels, and the write makes the ones that are missing.
  Ini.WriteString("Accounts\\00000001", "name", "mail");
  EXPECT_EQ(RawGet(kStorePath, "neg"), std::string("1:-7", 5));
  EXPECT_EQ(RawGet(kStorePath, "min"), std::string("1:-2147483648", 14));
  EXPECT_EQ(RawGet(kStorePath, "yes"), std::string("1:1", 4));
  EXPECT_EQ(RawGet(kStorePath, "no"), std::string("1:0", 4));
  EXPECT_EQ(RawGet(kStorePath, "empty"), std::string("1:", 3));
  EXPECT_EQ(RawGet(kStorePath + "\\Accounts\\00000001", "name"), std::string("1:mail", 7));
  EXPECT_EQ(Ini.ReadString("", "empty", "def"), "");
  EXPECT_EQ(Ini.ReadInteger("", "neg", 0), -7);
  EXPECT_TRUE(Ini.ReadBool("", "yes", false));
  EXPECT_FALSE(Ini.ReadBool("", "no", true));
}

TEST_F(RegistryTest, IniFileThatCannotMakeItsKey) {
  // Longer than any key name may be, so neither making nor opening it works.
  const std::string Unusable = "\\" + kTestKey + "\\" + std::string(300, 'k');
  // Failing to make the key does not raise here. The store then reads as if it were empty, and the
  // first write reports the trouble with the full path of the store.
  TRegistryIniFile Ini(Unusable);
  EXPECT_EQ(Ini.ReadString("", "x", "def"), "def");
  EXPECT_EQ(Ini.ReadInteger("S", "x", 3), 3);
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.WriteString("", "x", "1"); }), "Failed to create key " + Unusable);
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.WriteBool("S", "x", true); }), "Failed to create key " + Unusable);

  TRegistryIniFile Good(kStore);
  const std::string BadSection(300, 's');
  // When the store itself is fine and just the section cannot be made, the message names the
  // section alone.
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Good.WriteString(BadSection, "x", "1"); }),
            "Failed to create key " + BadSection);
}

// Lets everyone read a key and nobody write it, for as long as it lives. It
// keeps a handle opened before, so that it can lift the lock again and the
// test key can go.
class TReadOnlyLock {
 public:
  explicit TReadOnlyLock(const std::string& Path) {
    // Windows checks rights when a handle is opened, so this one, opened with full access before
    // the lock, can still change the key's security later. On failure the constructor just returns
    // and Locked() stays false.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, KEY_ALL_ACCESS, &FKey) != ERROR_SUCCESS) return;
    SID_IDENTIFIER_AUTHORITY World = SECURITY_WORLD_SID_AUTHORITY;
    PSID Everyone = nullptr;
    if (!AllocateAndInitializeSid(&World, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &Everyone)) return;
    // Aligned for DWORD because the buffer is used as an ACL structure. The one entry for Everyone
    // needs far less than 256 bytes.
    alignas(DWORD) char AclBuffer[256];
    PACL Acl = reinterpret_cast<PACL>(AclBuffer);
    SECURITY_DESCRIPTOR Descriptor;
    // Each step builds on the one before, and && stops at the first failure, so FLocked is true
    // only once the key has taken the new list. The list grants KEY_READ and nothing else, and a
    // right that no entry grants is refused.
    FLocked = InitializeAcl(Acl, sizeof(AclBuffer), ACL_REVISION) &&
              AddAccessAllowedAce(Acl, ACL_REVISION, KEY_READ, Everyone) &&
              InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&Descriptor, TRUE, Acl, FALSE) &&
              RegSetKeySecurity(FKey, DACL_SECURITY_INFORMATION, &Descriptor) == ERROR_SUCCESS;
    // The list holds its own copy of the SID, so the original can go whether or not the steps
    // above succeeded.
    FreeSid(Everyone);
  }
  ~TReadOnlyLock() {
    // The key was never opened, so there is no lock to lift and no handle to close.
    if (!FKey) return;
    // No list at all grants everything.
    SECURITY_DESCRIPTOR Open;
    InitializeSecurityDescriptor(&Open, SECURITY_DESCRIPTOR_REVISION);
    // TRUE with a null pointer means a list that is present but null, which lets everyone in. An
    // empty list would do the opposite and shut everyone out.
    SetSecurityDescriptorDacl(&Open, TRUE, nullptr, FALSE);
    RegSetKeySecurity(FKey, DACL_SECURITY_INFORMATION, &Open);
    RegCloseKey(FKey);
  }
  // A copy would close the same handle a second time and lift the lock while the other object
  // still counts on it.
  TReadOnlyLock(const TReadOnlyLock&) = delete;
  TReadOnlyLock& operator=(const TReadOnlyLock&) = delete;
  bool Locked() const { return FLocked; }

 private:
  HKEY FKey = nullptr;
  bool FLocked = false;
};

TEST_F(RegistryTest, IniFileFallsBackToReadingAKeyItMayNotWrite) {
  RawSet(kStorePath, "v", REG_SZ, std::string("old", 4));
  // The section has to exist before the lock is set, since afterwards nobody may create subkeys
  // here.
  RawCreate(kStorePath + "\\Sect");
  // A local object, so its destructor lifts the lock before TearDown deletes the tree.
  TReadOnlyLock Lock(kStorePath);
  ASSERT_TRUE(Lock.Locked());
  HKEY Probe;
  // Proves that the lock holds for the account running the test; without it the refused writes
  // below would say nothing about the fallback.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kStorePath.c_str(), 0, KEY_SET_VALUE, &Probe), ERROR_ACCESS_DENIED);

  TRegistryIniFile Ini(kStore);
  EXPECT_EQ(Ini.ReadString("", "v", "def"), "old");
  EXPECT_EQ(Ini.ReadString("Sect", "missing", "def"), "def");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.WriteString("", "v", "new"); }), "Failed to create key " + kStore);
  // The message names the store and not the section: the store has its key for reading only, so a
  // write is turned down before the section matters.
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.WriteBool("Sect", "v", true); }), "Failed to create key " + kStore);
  EXPECT_EQ(RawGet(kStorePath, "v"), std::string("1:old", 6));
}

// The store holds its key for its whole life: once the key is deleted under
// it, writes fail instead of making the key anew.
TEST_F(RegistryTest, IniFileKeepsItsKeyOpen) {
  TRegistryIniFile Ini(kStore);
  Ini.WriteString("", "v", "1");
  // Windows lets a key be deleted while a handle to it is open. The handle stays, but work through
  // it fails from then on.
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, kStorePath);
  ASSERT_FALSE(RawKeyExists(kStorePath));
  // This message, and not "Failed to create key", shows that the write went through the handle
  // already held.
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.WriteString("", "v", "2"); }), "Failed to set data for 'v'");
  EXPECT_EQ(MessageOf<ERegistryException>([&] { Ini.WriteString("S", "v", "2"); }), "Failed to create key S");
  // The value written before is gone with its key, so reading falls back to the default without an
  // exception.
  EXPECT_EQ(Ini.ReadString("", "v", "def"), "def");
  EXPECT_FALSE(RawKeyExists(kStorePath));
}

}  // namespace
