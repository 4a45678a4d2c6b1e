// Components, string lists and file streams.
#include "sys/Classes.h"

#include <algorithm>

#include "sys/SysUtils.h"

// ---------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
  // The owner keeps a plain pointer and later releases it through Free, so an owned component must
  // come from new.
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  // The children go first, while FComponents still exists, because each child's destructor erases
  // itself from that list.
  DestroyComponents();
  if (FOwner) {
    auto& Siblings = FOwner->FComponents;
    Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
  }
}

// The loop ends because each freed component takes itself out of FComponents; the list shrinks
// during the call, so no iterator may be held over it. With A and B added in that order, B goes
// first, then A.
void TComponent::DestroyComponents() {
  while (!FComponents.empty()) FComponents.back()->Free();
}

// BeforeDestruction runs while the object is still whole; a plain delete would skip it.
void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

// ---------------------------------------------------------------------------
// TStringList

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index);
  return FItems[Index].S;
}

uintptr_t TStringList::Objects(int Index) const {
  CheckIndex(Index);
  return FItems[Index].Object;
}

int TStringList::Add(const std::string& S) { return AddObject(S, 0); }

// Duplicates are kept. Object is stored as a bare number, so Delete drops it without releasing
// whatever it may refer to.
int TStringList::AddObject(const std::string& S, uintptr_t Object) {
  FItems.push_back(TItem{S, Object});
  return Count() - 1;
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

int TStringList::IndexOf(const std::string& S) const {
  for (int I = 0; I < Count(); ++I) {
    if (AnsiCompareText(FItems[I].S, S) == 0) return I;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  // A short read counts as a failure: asking for 8 bytes with 5 left throws, though those 5 have
  // been consumed. A Count of 0 never reaches Read.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

// Measures by moving: at position 10 of 100 bytes the seeks give 10, then 100, and the last one
// returns to 10.
int64_t TStream::Size() {
  int64_t Pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t Result = Seek(0, TSeekOrigin::soEnd);
  Seek(Pos, TSeekOrigin::soBeginning);
  return Result;
}

// ---------------------------------------------------------------------------
// TFileStream

namespace {

HANDLE OpenFile(const std::string& FileName, uint32_t Mode) {
  // c_str() would end at an embedded null character and name a different file.
  if (FileName.find('\0') != std::string::npos) return INVALID_HANDLE_VALUE;
  // This test comes before Mode is split into access and sharing. CREATE_ALWAYS empties an
  // existing file, and sharing 0 keeps others out while it is open.
  if ((Mode & fmCreate) == fmCreate) {
    return CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }
  static const DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  // No sharing bits is the old compatibility mode, which lets everyone in.
  static const DWORD kShare[5] = {FILE_SHARE_READ | FILE_SHARE_WRITE, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE};
  // Mode $22 gives Access 2 and Share 2: read and write, while others may only read.
  uint32_t Access = Mode & 0x0F;
  uint32_t Share = (Mode & 0xF0) >> 4;
  // Keeps both table indexes in range.
  if (Access > 2 || Share > 4) return INVALID_HANDLE_VALUE;
  return CreateFileA(FileName.c_str(), kAccess[Access], kShare[Share], nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

// When the constructor throws, the destructor does not run, so CloseHandle never gets the invalid
// handle.
TFileStream::TFileStream(const std::string& FileName, uint32_t Mode) : FHandle(OpenFile(FileName, Mode)) {
  if (FHandle != INVALID_HANDLE_VALUE) return;
  if ((Mode & fmCreate) == fmCreate) throw EFCreateError("Cannot create file " + FileName);
  throw EFOpenError("Cannot open file " + FileName);
}

TFileStream::~TFileStream() { CloseHandle(FHandle); }

// End of file, a failed read and a Count of 0 or less all return 0. Without the check, -1 would
// turn into a request for 4294967295 bytes.
int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  DWORD Done = 0;
  if (Count <= 0 || !ReadFile(FHandle, Buffer, static_cast<DWORD>(Count), &Done, nullptr)) return 0;
  return static_cast<int32_t>(Done);
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  DWORD Done = 0;
  if (Count <= 0 || !WriteFile(FHandle, Buffer, static_cast<DWORD>(Count), &Done, nullptr)) return 0;
  return static_cast<int32_t>(Done);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Indexed by the numeric value of Origin, so the entries must stay in the order of TSeekOrigin.
  static const DWORD kMethod[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER Distance, Position;
  Distance.QuadPart = Offset;
  if (!SetFilePointerEx(FHandle, Distance, &Position, kMethod[static_cast<int>(Origin)])) return -1;
  return Position.QuadPart;
}
