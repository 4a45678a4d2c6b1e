// Registry keys and the section-and-value store over one key.
#include "sys/Registry.h"

#include <algorithm>

#include "sys/SysUtils.h"

namespace {

// One registry key handle, closed when the holder goes unless it was only
// borrowed from its real owner.
class TKey {
 public:
  TKey() = default;
  ~TKey() { Reset(nullptr); }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;

  HKEY Get() const { return FKey; }
  // FOwned is cleared last because Reset sets it to true; in another order the destructor would
  // close a handle that belongs to someone else.
  void Borrow(HKEY Key) {
    Reset(nullptr);
    FKey = Key;
    FOwned = false;
  }
  // The caller becomes responsible for the handle; with FKey null, the destructor has nothing left
  // to close.
  HKEY Release() {
    HKEY Key = FKey;
    FKey = nullptr;
    return Key;
  }
  LONG Open(HKEY Parent, const std::string& Name, REGSAM Access) {
    // The new handle goes into a local first, so a failed open leaves the held key as it was, and
    // Parent may even be that held key.
    HKEY Key = nullptr;
    LONG Result = RegOpenKeyExA(Parent, Name.c_str(), 0, Access, &Key);
    if (Result == ERROR_SUCCESS) Reset(Key);
    return Result;
  }
  LONG Create(HKEY Parent, const std::string& Name, REGSAM Access) {
    HKEY Key = nullptr;
    LONG Result =
        RegCreateKeyExA(Parent, Name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, Access, nullptr, &Key, nullptr);
    if (Result == ERROR_SUCCESS) Reset(Key);
    return Result;
  }

 private:
  void Reset(HKEY Key) {
    if (FKey && FOwned) RegCloseKey(FKey);
    FKey = Key;
    FOwned = true;
  }
  HKEY FKey = nullptr;
  bool FOwned = true;
};

// An empty key counts as relative, so it names the current key itself when one is open.
bool IsRelative(const std::string& Key) { return Key.empty() || Key[0] != '\\'; }

[[noreturn]] void InvalidDataType(const std::string& Name) {
  throw ERegistryException("Invalid data type for '" + Name + "'");
}

[[noreturn]] void SetDataFailed(const std::string& Name) {
  throw ERegistryException("Failed to set data for '" + Name + "'");
}

[[noreturn]] void CreateKeyFailed(const std::string& Key) { throw ERegistryException("Failed to create key " + Key); }

// The type and the bytes of a value; false when there is no such value.
bool QueryValue(HKEY Key, const std::string& Name, DWORD& Type, std::vector<uint8_t>& Data) {
  DWORD Size = 0;
  // Without a data buffer the call reports only the type and the size.
  if (!Key || RegQueryValueExA(Key, Name.c_str(), nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return false;
  // The value may grow between the two calls; ask again with the new size.
  for (int Attempt = 0; Attempt < 8; ++Attempt) {
    Data.resize(Size);
    DWORD Length = Size;
    LONG Result = RegQueryValueExA(Key, Name.c_str(), nullptr, &Type, Data.data(), &Length);
    if (Result == ERROR_SUCCESS) {
      Data.resize(std::min(Length, Size));
      return true;
    }
    if (Result != ERROR_MORE_DATA) return false;
    // The 16 lets the buffer grow even from an empty value: 0 becomes 16, then 48, then 112,
    // unless the system reports a larger need.
    Size = std::max<DWORD>(Length, Size * 2 + 16);
  }
  return false;
}

// The text of a string value up to its first NUL; false when it is missing.
bool ReadStringValue(HKEY Key, const std::string& Name, std::string& Value) {
  DWORD Type = REG_NONE;
  std::vector<uint8_t> Data;
  if (!QueryValue(Key, Name, Type, Data)) return false;
  // A missing value returns false and leaves Value alone, but a value of another type throws.
  // Callers that fall back to a default do so only in the first case.
  if (Type != REG_SZ && Type != REG_EXPAND_SZ) InvalidDataType(Name);
  // Registry strings need not end in a NUL; without one, find returns the end and all bytes are
  // taken. The bytes "ab", NUL, "c" give "ab". Variables in a REG_EXPAND_SZ text are not expanded.
  Value.assign(Data.begin(), std::find(Data.begin(), Data.end(), 0));
  return true;
}

void SetValue(HKEY Key, const std::string& Name, DWORD Type, const void* Data, std::size_t Size) {
  // No open key is reported in the same way as a refused write, so the writers pass their key on
  // without checking it.
  if (!Key || RegSetValueExA(Key, Name.c_str(), 0, Type, static_cast<const BYTE*>(Data), static_cast<DWORD>(Size)) !=
                  ERROR_SUCCESS) {
    SetDataFailed(Name);
  }
}

void WriteStringValue(HKEY Key, const std::string& Name, const std::string& Value) {
  // The stored size includes the terminating NUL: "abc" takes 4 bytes.
  SetValue(Key, Name, REG_SZ, Value.c_str(), Value.size() + 1);
}

void EnumNames(HKEY Key, bool SubKeys, TStringList& Strings) {
  Strings.Clear();
  if (!Key) return;
  DWORD MaxSubKeyLength = 0, MaxValueNameLength = 0;
  RegQueryInfoKeyA(Key, nullptr, nullptr, nullptr, nullptr, &MaxSubKeyLength, nullptr, nullptr, &MaxValueNameLength,
                   nullptr, nullptr, nullptr);
  // The reported lengths leave out the terminating NUL, hence the extra byte. If the query fails,
  // both stay 0 and the loop below grows the buffer from one byte.
  std::string Name((SubKeys ? MaxSubKeyLength : MaxValueNameLength) + 1, '\0');
  for (DWORD Index = 0;;) {
    // Length is the buffer size going in and the name length coming out, so it must be set again
    // for each call.
    DWORD Length = static_cast<DWORD>(Name.size());
    LONG Result = SubKeys ? RegEnumKeyExA(Key, Index, Name.data(), &Length, nullptr, nullptr, nullptr, nullptr)
                          : RegEnumValueA(Key, Index, Name.data(), &Length, nullptr, nullptr, nullptr, nullptr);
    // The longest name the system reports may be counted in other units
    // than the bytes of this code page.
    if (Result == ERROR_MORE_DATA && Name.size() < 65536) {
      // Index stays the same, so the enlarged buffer is used for the name that did not fit.
      Name.resize(Name.size() * 2);
      continue;
    }
    // The normal end of the enumeration and real errors both stop here; names found so far are
    // kept.
    if (Result != ERROR_SUCCESS) break;
    Strings.Add(Name.substr(0, Length));
    ++Index;
  }
}

// Deletes a key from the bottom up, since RegDeleteKey refuses a key that still has subkeys.
// Results of the inner calls are not checked: a subkey that remains makes the delete of its parent
// fail, and so the failure reaches the caller.
bool DeleteTree(HKEY Parent, const std::string& Name) {
  // Without a name the system would delete the parent itself.
  if (Name.empty()) return false;
  {
    // The inner block closes this handle before the key is deleted; a key deleted while open
    // lingers until its last handle closes.
    TKey Key;
    if (Key.Open(Parent, Name, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) == ERROR_SUCCESS) {
      // All names first: deleting while enumerating shifts the indices.
      TStringList SubKeys;
      EnumNames(Key.Get(), true, SubKeys);
      for (int I = 0; I < SubKeys.Count(); ++I) DeleteTree(Key.Get(), SubKeys[I]);
    }
  }
  return RegDeleteKeyA(Parent, Name.c_str()) == ERROR_SUCCESS;
}

// The Unicode text of a string value up to its first NUL, in UTF-8; false
// when it is missing.
bool ReadUnicodeStringValue(HKEY Key, const std::string& Name, std::string& Value) {
  const std::wstring WideName = WideFromUtf8(Name);
  DWORD Type = REG_NONE, Size = 0;
  if (!Key || RegQueryValueExW(Key, WideName.c_str(), nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return false;
  if (Type != REG_SZ && Type != REG_EXPAND_SZ) InvalidDataType(Name);
  std::wstring Text;
  // The value may grow between the two calls; ask again with the new size.
  for (int Attempt = 0;; ++Attempt) {
    Text.assign(Size / sizeof(wchar_t) + 1, L'\0');
    DWORD Length = static_cast<DWORD>(Text.size() * sizeof(wchar_t));
    LONG Result =
        RegQueryValueExW(Key, WideName.c_str(), nullptr, &Type, reinterpret_cast<BYTE*>(Text.data()), &Length);
    if (Result == ERROR_SUCCESS) {
      if (Type != REG_SZ && Type != REG_EXPAND_SZ) InvalidDataType(Name);
      Text.resize(std::min<std::size_t>(Length / sizeof(wchar_t), Text.size()));
      break;
    }
    if (Result != ERROR_MORE_DATA || Attempt >= 8) return false;
    Size = std::max<DWORD>(Length, Size * 2 + 16);
  }
  Value = Utf8FromWide(Text.substr(0, Text.find(L'\0')));
  return true;
}

TRegDataType DataTypeOf(DWORD Type) {
  switch (Type) {
    case REG_SZ:
      return TRegDataType::rdString;
    case REG_EXPAND_SZ:
      return TRegDataType::rdExpandString;
    case REG_DWORD:
      return TRegDataType::rdInteger;
    case REG_BINARY:
      return TRegDataType::rdBinary;
    default:
      // ReadBinaryData relies on this result to hand out types such as REG_MULTI_SZ as raw bytes.
      return TRegDataType::rdUnknown;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TRegistry

TRegistry::TRegistry(REGSAM Access) : FAccess(Access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Key) {
  // The current key was opened under the old root, so it cannot stay open. Only the current key is
  // closed; the old root handle is left to whoever supplied it.
  CloseKey();
  FRootKey = Key;
}

// Picks the key from which a name is resolved. "\Software\App" gives "Software\App" under the
// root, whatever key is open; "App" stays as it is and starts at the current key, or at the root
// when none is open.
HKEY TRegistry::ParentFor(const std::string& Key, std::string& Relative) const {
  Relative = IsRelative(Key) ? Key : Key.substr(1);
  return IsRelative(Key) && FCurrentKey ? FCurrentKey : FRootKey;
}

// Takes over ownership of Key. Path must not refer to FCurrentPath, because CloseKey clears that
// before the copy.
void TRegistry::ChangeKey(HKEY Key, const std::string& Path) {
  CloseKey();
  FCurrentKey = Key;
  FCurrentPath = Path;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::string Relative;
  HKEY Parent = ParentFor(Key, Relative);
  TKey NewKey;
  LONG Result = CanCreate ? NewKey.Create(Parent, Relative, FAccess) : NewKey.Open(Parent, Relative, FAccess);
  // The current key is still open here: it may be the parent of the new one, and after a failure
  // it remains current.
  if (Result != ERROR_SUCCESS) return false;
  std::string Path = Relative;
  if (IsRelative(Key) && FCurrentKey) {
    // With "Software\App" open, "Fonts" gives "Software\App\Fonts", while an empty key keeps the
    // path unchanged.
    Path = Relative.empty() ? FCurrentPath : FCurrentPath + "\\" + Relative;
  }
  ChangeKey(NewKey.Release(), Path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  // The access asked for reading is for this one key only.
  struct TRestore {
    REGSAM& Access;
    REGSAM Saved;
    // Access refers to FAccess itself and Saved holds its earlier value, so the old access returns
    // on every way out, exceptions included.
    ~TRestore() { Access = Saved; }
  } Restore{FAccess, FAccess};
  FAccess = KEY_READ;
  return OpenKey(Key, false);
}

void TRegistry::CloseKey() {
  if (FCurrentKey) RegCloseKey(FCurrentKey);
  FCurrentKey = nullptr;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& Key) {
  std::string Relative;
  HKEY Parent = ParentFor(Key, Relative);
  TKey Probe;
  // Any failure counts as absence, so a key that exists but may not be read also gives false.
  return Probe.Open(Parent, Relative, KEY_READ) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  std::string Relative;
  HKEY Parent = ParentFor(Key, Relative);
  // Both an empty key and a lone backslash leave Relative empty, and DeleteTree refuses that;
  // neither the current key nor the root can be deleted this way.
  return DeleteTree(Parent, Relative);
}

bool TRegistry::ValueExists(const std::string& Name) {
  return FCurrentKey &&
         RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& Name) {
  return FCurrentKey && RegDeleteValueA(FCurrentKey, Name.c_str()) == ERROR_SUCCESS;
}

void TRegistry::GetKeyNames(TStringList& Strings) { EnumNames(FCurrentKey, true, Strings); }

void TRegistry::GetValueNames(TStringList& Strings) { EnumNames(FCurrentKey, false, Strings); }

TRegDataType TRegistry::GetDataType(const std::string& Name) {
  DWORD Type = REG_NONE;
  if (!FCurrentKey || RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &Type, nullptr, nullptr) != ERROR_SUCCESS) {
    // A missing value, a closed registry and a type without its own kind all give this one result;
    // ValueExists tells them apart.
    return TRegDataType::rdUnknown;
  }
  return DataTypeOf(Type);
}

std::string TRegistry::ReadString(const std::string& Name) {
  std::string Value;
  // The result is ignored on purpose: a missing value reads as an empty string, while a value of
  // another type throws.
  ReadStringValue(FCurrentKey, Name, Value);
  return Value;
}

std::string TRegistry::ReadUnicodeString(const std::string& Name) {
  std::string Value;
  ReadUnicodeStringValue(FCurrentKey, Name, Value);
  return Value;
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  DWORD Type = REG_NONE;
  std::vector<uint8_t> Data;
  // Unlike ReadString, a missing value throws here too, since no integer could stand for "none".
  if (!QueryValue(FCurrentKey, Name, Type, Data) || Type != REG_DWORD || Data.size() > sizeof(uint32_t)) {
    InvalidDataType(Name);
  }
  uint32_t Value = 0;
  // The lowest byte comes first: 2C 01 00 00 gives 44 + 256 = 300. Data shorter than four bytes
  // leaves the upper bits 0.
  for (std::size_t I = 0; I < Data.size(); ++I) Value |= static_cast<uint32_t>(Data[I]) << (8 * I);
  return static_cast<int32_t>(Value);
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& Name) {
  DWORD Type = REG_NONE;
  std::vector<uint8_t> Data;
  // A missing value and one with no bytes both come back as an empty vector.
  if (!QueryValue(FCurrentKey, Name, Type, Data)) return {};
  // Types without a reader of their own come as their bytes.
  TRegDataType Kind = DataTypeOf(Type);
  if (Kind != TRegDataType::rdBinary && Kind != TRegDataType::rdUnknown) InvalidDataType(Name);
  return Data;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  WriteStringValue(FCurrentKey, Name, Value);
}

void TRegistry::WriteUnicodeString(const std::string& Name, const std::string& Value) {
  const std::wstring Text = WideFromUtf8(Value);
  if (!FCurrentKey ||
      RegSetValueExW(FCurrentKey, WideFromUtf8(Name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                     static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
    SetDataFailed(Name);
  }
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  // Negative numbers keep their bits: -1 is stored as FFFFFFFF, and ReadInteger casts it back to
  // -1.
  DWORD Data = static_cast<DWORD>(Value);
  SetValue(FCurrentKey, Name, REG_DWORD, &Data, sizeof(Data));
}

void TRegistry::WriteBinaryData(const std::string& Name, const std::vector<uint8_t>& Value) {
  SetValue(FCurrentKey, Name, REG_BINARY, Value.data(), Value.size());
}

// ---------------------------------------------------------------------------
// TRegistryIniFile

namespace {

// The key of a section for reading; false when the section does not exist.
bool OpenSectionToRead(HKEY Store, const std::string& Section, TKey& Key) {
  if (!Store) return false;
  if (Section.empty()) {
    // An empty section means the store's own key. It belongs to the TRegistry, so it is borrowed;
    // closing it here would break later calls.
    Key.Borrow(Store);
    return true;
  }
  return Key.Open(Store, Section, KEY_READ) == ERROR_SUCCESS;
}

void OpenSectionToWrite(HKEY Store, const std::string& StoreName, const std::string& Section, REGSAM Access,
                        TKey& Key) {
  // A null Store is how WriteString reports a store that is not writable, so the error names the
  // store rather than the value.
  if (!Store) CreateKeyFailed(StoreName);
  if (Section.empty()) {
    Key.Borrow(Store);
  } else if (Key.Create(Store, Section, Access) != ERROR_SUCCESS) {
    CreateKeyFailed(Section);
  }
}

}  // namespace

TRegistryIniFile::TRegistryIniFile(const std::string& FileName, REGSAM Access)
    : FFileName(FileName), FAccess(Access), FRegistry(Access) {
  // A store that cannot be written still gives its values; one that cannot
  // be read either gives the defaults.
  FWritable = FRegistry.OpenKey(FileName, true);
  if (!FWritable) FRegistry.OpenKeyReadOnly(FileName);
}

std::string TRegistryIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
  TKey Key;
  std::string Value;
  // The default covers a missing store, section or value; a value that is not a string throws
  // instead.
  if (!OpenSectionToRead(FRegistry.CurrentKey(), Section, Key) || !ReadStringValue(Key.Get(), Ident, Value)) {
    return Default;
  }
  return Value;
}

int32_t TRegistryIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
  TKey Key;
  std::string Value;
  // Integers are kept as text in this store, so a REG_DWORD under the same name throws rather than
  // being read.
  if (!OpenSectionToRead(FRegistry.CurrentKey(), Section, Key) || !ReadStringValue(Key.Get(), Ident, Value)) {
    return Default;
  }
  return StrToIntDef(Value, Default);
}

bool TRegistryIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  // Any number other than 0 counts as true, and the default passes through as 1 or 0.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  TKey Key;
  // FWritable is checked because a store opened for reading only also has a current key; passing
  // null makes the write stop with an exception before any section is created.
  OpenSectionToWrite(FWritable ? FRegistry.CurrentKey() : nullptr, FFileName, Section, FAccess, Key);
  WriteStringValue(Key.Get(), Ident, Value);
}

void TRegistryIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  // Written as text because ReadInteger accepts only string values.
  WriteString(Section, Ident, IntToStr(Value));
}

void TRegistryIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}
