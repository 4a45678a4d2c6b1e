// The parts of the message-id cache that need the system: the user locale's
// comparison and the file itself.
#include "mail/uMessageCache.h"

#include "core/uData.h"

#include "sys/Classes.h"
#include "sys/FileHandles.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

// A letter or digit is never ignored by the comparison.
bool HasPlainLetterOrDigit(std::string_view Id) {
  for (char C : Id) {
    if ((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z')) return true;
  }
  return false;
}

bool IdsEqual(std::string_view A, std::string_view B) { return AnsiSameText(std::string(A), std::string(B)); }

uint32_t BytesHash(const char* Data, std::size_t Size) {
  uint32_t Hash = 2166136261u;
  for (std::size_t I = 0; I < Size; ++I) Hash = (Hash ^ static_cast<unsigned char>(Data[I])) * 16777619u;
  return Hash;
}

// A hash of the locale's sort key: two texts the comparison finds equal have
// the same key. Texts equal to the empty one (nothing in them but what the
// comparison ignores) all hash as the empty key.
uint32_t IdHash(std::string_view Id) {
  if (Id.empty() || (!HasPlainLetterOrDigit(Id) && IdsEqual(Id, ""))) return BytesHash(nullptr, 0);
  const DWORD Flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int Length = static_cast<int>(Id.size());
  // Most ids are short: one call into a buffer on the stack is enough.
  char Buffer[512];
  int Size = LCMapStringA(LOCALE_USER_DEFAULT, Flags, Id.data(), Length, Buffer, sizeof Buffer);
  if (Size > 0) return BytesHash(Buffer, static_cast<std::size_t>(Size));
  Size = LCMapStringA(LOCALE_USER_DEFAULT, Flags, Id.data(), Length, nullptr, 0);
  if (Size <= 0) return BytesHash(Id.data(), Id.size());
  std::string Key(static_cast<std::size_t>(Size), '\0');
  Size = LCMapStringA(LOCALE_USER_DEFAULT, Flags, Id.data(), Length, Key.data(), Size);
  if (Size <= 0) return BytesHash(Id.data(), Id.size());
  return BytesHash(Key.data(), static_cast<std::size_t>(Size));
}

// As much as the longest UIDL listing the POP3 client accepts: more than
// the ids of any real mailbox take. A larger file is not one a check wrote,
// and reading it whole could exhaust the memory.
constexpr int64_t MaxCacheFileSize = 64 * 1024 * 1024;

// The first letters of a cache write's temporary file.
const char* const CacheTempPrefix = "mil";

[[noreturn]] void RaiseWriteError(const std::string& FileName) {
  DWORD Code = GetLastError();
  try {
    RaiseLastOSError(Code);
  } catch (const EOSError& E) {
    throw EFCreateError("Cannot create file " + FileName + ". " + E.Message());
  }
}

}  // namespace

TCacheWriteStep CacheWriteStep = nullptr;

namespace {

void Step(const char* Name, const std::string& FileName) {
  if (CacheWriteStep) CacheWriteStep(Name, FileName);
}

}  // namespace

TIdCollation UserLocaleCollation() { return {IdHash, IdsEqual}; }

std::string DamagedCacheFileName(const std::string& FileName) { return FileName + ".damaged"; }

std::string ReadCacheFile(const std::string& FileName) {
  if (!FileExists(FileName)) return "";
  int64_t Size = 0;
  {
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    Size = Stream.Size();
    if (Size <= MaxCacheFileSize) {
      std::string Text(static_cast<std::size_t>(Size), '\0');
      if (Size > 0) Stream.ReadBuffer(Text.data(), static_cast<int32_t>(Size));
      return Text;
    }
  }
  // Left in place it would fail every check of its account until someone
  // deleted it by hand; set aside, it is still there to be looked at, and
  // the account starts over as with no cache at all.
  const std::string Damaged =
      "Damaged cache file " + FileName + ": " + IntToStr(Size) + " bytes, more than a cache holds";
  const std::string Aside = DamagedCacheFileName(FileName);
  if (!MoveFileExA(FileName.c_str(), Aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD Code = GetLastError();
    try {
      RaiseLastOSError(Code);
    } catch (const EOSError& E) {
      throw EReadError(Damaged + "; it cannot be set aside. " + E.Message());
    }
  }
  AppendErrorLog(EReadError(Damaged + "; set aside as " + Aside));
  return "";
}

int64_t CacheLeftoverBytes(const std::string& Directory) {
  int64_t Total = 0;
  for (const TTempFile::TFound& File : TTempFile::FindAll(Directory, CacheTempPrefix)) Total += File.Size;
  return Total;
}

void RemoveCacheLeftovers(const std::string& Directory) { TTempFile::RemoveAll(Directory, CacheTempPrefix); }

void WriteCacheFile(const std::string& FileName, const std::string& Text) {
  // Only one process writes the caches: a temporary file found now is one
  // that an earlier write left when it was stopped.
  RemoveCacheLeftovers(ExtractFileDir(FileName));
  TTempFile Temp;
  if (!Temp.Create(FileName, CacheTempPrefix)) RaiseWriteError(FileName);
  Step("create", FileName);
  {
    TFileHandle File(
        CreateFileA(Temp.Name().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!File.Valid()) RaiseWriteError(FileName);
    const char* Data = Text.data();
    std::size_t Left = Text.size();
    while (Left > 0) {
      DWORD Chunk = Left > 0x100000 ? 0x100000 : static_cast<DWORD>(Left);
      DWORD Written = 0;
      if (!WriteFile(File.Get(), Data, Chunk, &Written, nullptr) || Written == 0) RaiseWriteError(FileName);
      if (Data == Text.data()) Step("write", FileName);
      Data += Written;
      Left -= Written;
    }
    if (!FlushFileBuffers(File.Get()) || !File.Close()) RaiseWriteError(FileName);
  }
  Step("close", FileName);
  if (!Temp.MoveTo(FileName)) RaiseWriteError(FileName);
  Step("replace", FileName);
}
