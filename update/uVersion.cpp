// Version numbers and the publisher's list of versions.
#include "update/uVersion.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sys/Classes.h"

std::string VersionToText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build) {
  return Format("%u.%u.%u.%u", {unsigned{Major}, unsigned{Minor}, unsigned{Release}, unsigned{Build}});
}

std::string VersionToText(const TVersionNumber& Version) {
  return VersionToText(Version.Major, Version.Minor, Version.Release, Version.Build);
}

// Reading one byte at a time leaves the stream just past the zero byte, where the next item's date
// begins.
std::string ReadNulTerminated(TStream& Stream) {
  std::string Result;
  for (;;) {
    char C;
    Stream.ReadBuffer(&C, 1);
    if (C == '\0') return Result;
    Result += C;
  }
}

// The files are little-endian whatever the machine that reads them.
namespace {

// Size may be at most 8, the room in Bytes. The loop starts at the last, most significant byte:
// the bytes 34 12 give 0x12 first, then 0x1234.
uint64_t ReadLittleEndian(TStream& Stream, int Size) {
  unsigned char Bytes[8];
  Stream.ReadBuffer(Bytes, Size);
  uint64_t Result = 0;
  for (int I = Size - 1; I >= 0; --I) Result = (Result << 8) | Bytes[I];
  return Result;
}

}  // namespace

uint16_t ReadWord(TStream& Stream) { return static_cast<uint16_t>(ReadLittleEndian(Stream, 2)); }

int32_t ReadInteger(TStream& Stream) {
  // Narrowed to 32 unsigned bits first, so that the sign comes from the top bit: FF FF FF FF reads
  // as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(ReadLittleEndian(Stream, 4)));
}

// The eight bytes are the bit pattern of a double, taken over as it is, not an integer to convert.
TDateTime ReadDateTime(TStream& Stream) { return std::bit_cast<double>(ReadLittleEndian(Stream, 8)); }

TVersionNumber ReadVersionNumber(TStream& Stream) {
  TVersionNumber Result;
  Result.Major = ReadWord(Stream);
  Result.Minor = ReadWord(Stream);
  Result.Release = ReadWord(Stream);
  Result.Build = ReadWord(Stream);
  return Result;
}

// ---------------------------------------------------------------------------
// TVersionItem

TVersionItem::TVersionItem(TVersionList* Owner) : Date(Now()), FOwner(Owner) {
  if (FOwner) FOwner->FItems.push_back(this);
}

// Deleting an item is what takes it off the list; Delete, Clear and ReadItems rely on this and
// never erase the pointer themselves.
TVersionItem::~TVersionItem() {
  if (!FOwner) return;
  auto& Items = FOwner->FItems;
  auto It = std::find(Items.begin(), Items.end(), this);
  if (It != Items.end()) Items.erase(It);
}

// The fields change as they are read, so a stream that ends early leaves the item partly loaded.
void TVersionItem::LoadFromStream(TStream& Stream) {
  Date = ReadDateTime(Stream);
  Version = ReadVersionNumber(Stream);
  Text = ReadNulTerminated(Stream);
}

// ---------------------------------------------------------------------------
// TVersionList

TVersionList::~TVersionList() { Clear(); }

void TVersionList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
}

TVersionItem* TVersionList::Items(int Index) const {
  CheckIndex(Index);
  return FItems[Index];
}

TVersionItem* TVersionList::Add() { return new TVersionItem(this); }

void TVersionList::Delete(int Index) {
  CheckIndex(Index);
  // The destructor erases the entry, and the items behind it move down by one index.
  delete FItems[Index];
}

void TVersionList::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

int TVersionList::IndexOf(const TVersionNumber& Version) const {
  for (int I = 0; I < Count(); ++I) {
    if (FItems[I]->Version == Version) return I;
  }
  return -1;
}

void TVersionList::LoadFromStream(TStream& Stream) {
  Clear();
  ReadItems(Stream);
}

void TVersionList::CheckHeader(TStream& Stream, const std::string& FileName) {
  char Magic[4];
  Stream.ReadBuffer(Magic, sizeof(Magic));
  uint16_t FormatVersion = ReadWord(Stream);
  // The leading blank and the quotes belong to Name, so the messages also read well without a file
  // name.
  const std::string Name = FileName.empty() ? "" : " \"" + FileName + "\"";
  if (std::memcmp(Magic, "VILF", sizeof(Magic)) != 0) {
    throw EVersionFileError(Format("The file%s is not a file of the list of versions.", {Name}));
  }
  // The high byte is the major number and the low byte the minor: 0x0100 is 1.0, and 0x0203 would
  // be reported as 2.3.
  if (FormatVersion != 0x0100) {
    throw EVersionFileError(Format("The file%s has version %u.%u which is not supported by the module.",
                                   {Name, unsigned{FormatVersion} >> 8, unsigned{FormatVersion} & 0xFFu}));
  }
}

void TVersionList::ReadItems(TStream& Stream) {
  const int32_t ItemCount = ReadInteger(Stream);
  // A count of zero or below reads no items.
  for (int32_t I = 0; I < ItemCount; ++I) {
    TVersionItem* Item = Add();
    try {
      Item->LoadFromStream(Stream);
    } catch (...) {
      // Drops the partly read item, which also leaves the list; the complete ones before it stay.
      delete Item;
      throw;
    }
  }
}
