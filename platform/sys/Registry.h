// Registry keys, and the section-and-value store over one key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/Classes.h"
#include "sys/Win32.h"

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// One open key at a time. Paths with a leading backslash start at RootKey,
// others below the key that is open. Access applies to keys opened by
// OpenKey; OpenKeyReadOnly always asks for reading only.
class TRegistry {
 public:
  explicit TRegistry(REGSAM Access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY Key);  // closes the open key
  HKEY CurrentKey() const { return FCurrentKey; }
  const std::string& CurrentPath() const { return FCurrentPath; }
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM Access) { FAccess = Access; }

  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool KeyExists(const std::string& Key);
  bool DeleteKey(const std::string& Key);  // with everything below it
  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);
  void GetKeyNames(TStringList& Strings);    // subkeys of the open key, in registry order
  void GetValueNames(TStringList& Strings);  // values of the open key, in registry order
  TRegDataType GetDataType(const std::string& Name);

  // A value of the wrong type raises ERegistryException "Invalid data type for '%s'".
  // Strings accept REG_SZ and REG_EXPAND_SZ (not expanded) and end at the first NUL;
  // a missing value reads as empty.
  std::string ReadString(const std::string& Name);
  // The same in Unicode, as UTF-8 both ways: a file name in any script, whatever
  // the system's code page.
  std::string ReadUnicodeString(const std::string& Name);
  int32_t ReadInteger(const std::string& Name);  // REG_DWORD only
  std::vector<uint8_t> ReadBinaryData(const std::string& Name);
  // A refused write raises ERegistryException "Failed to set data for '%s'".
  void WriteString(const std::string& Name, const std::string& Value);
  void WriteUnicodeString(const std::string& Name, const std::string& Value);
  void WriteInteger(const std::string& Name, int32_t Value);
  void WriteBinaryData(const std::string& Name, const std::vector<uint8_t>& Value);

 private:
  HKEY ParentFor(const std::string& Key, std::string& Relative) const;
  void ChangeKey(HKEY Key, const std::string& Path);
  HKEY FRootKey = HKEY_CURRENT_USER;
  HKEY FCurrentKey = nullptr;
  std::string FCurrentPath;
  REGSAM FAccess;
};

// Sections are subkeys of the store's key; the empty section is the key
// itself. Every value is written as a registry string: integers in decimal,
// Booleans as "1" or "0". Reading an integer reads the string and converts
// it; an empty text or one that is no number gives the default, a value of a
// non-string type raises ERegistryException "Invalid data type for '%s'".
class TRegistryIniFile {
 public:
  // Opens the key with Access under HKEY_CURRENT_USER, creating it when missing.
  explicit TRegistryIniFile(const std::string& FileName, REGSAM Access = KEY_ALL_ACCESS);
  const std::string& FileName() const { return FFileName; }

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  // "Failed to create key %s" when the key cannot be opened for writing,
  // "Failed to set data for '%s'" when the value cannot be set.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

 private:
  std::string FFileName;
  REGSAM FAccess;
  TRegistry FRegistry;  // holds the store's key open for the object's life
  bool FWritable = false;
};
