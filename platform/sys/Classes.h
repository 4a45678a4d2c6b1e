// Components, string lists and streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/Win32.h"

// A component may own others; an owner frees what it owns, the last created
// first. Free a component with Free() so that its destroy event runs while
// the whole object still exists.
class TComponent {
 public:
  explicit TComponent(TComponent* Owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  void DestroyComponents();
  const std::vector<TComponent*>& Components() const { return FComponents; }

  // Run once the most derived constructor has finished / before any destructor runs.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  void Free();

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

// An ordered list of texts, each with an object slot (a number or a pointer).
class TStringList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int Index) const;  // EListError "List index out of bounds (%d)"
  const std::string& operator[](int Index) const { return Strings(Index); }
  uintptr_t Objects(int Index) const;
  int Add(const std::string& S);
  int AddObject(const std::string& S, uintptr_t Object);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // First item equal to S, compared case-insensitively under the user's locale; -1 when none.
  int IndexOf(const std::string& S) const;
  // Kept for callers that bracket bulk changes; the list has no observers.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() { --FUpdateCount; }

 private:
  struct TItem {
    std::string S;
    uintptr_t Object;
  };
  void CheckIndex(int Index) const;
  std::vector<TItem> FItems;
  int FUpdateCount = 0;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  // EReadError "Stream read error" / EWriteError "Stream write error" when short.
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  int64_t Size();
};

// File open modes and sharing, combined with "|".
constexpr uint32_t fmCreate = 0xFFFF;  // create anew (or truncate), exclusive
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyRead = 0x0030;
constexpr uint32_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
 public:
  // EFCreateError "Cannot create file %s" / EFOpenError "Cannot open file %s".
  TFileStream(const std::string& FileName, uint32_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  HANDLE Handle() const { return FHandle; }

 private:
  HANDLE FHandle;
};
