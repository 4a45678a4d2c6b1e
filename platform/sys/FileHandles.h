// A file handle and a temporary file, each released on every path. Both
// report failure by their result; GetLastError says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/Win32.h"

class TFileHandle {
 public:
  explicit TFileHandle(HANDLE Handle) : FHandle(Handle) {}
  ~TFileHandle() { Close(); }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  // True when the handle closed, or there was none.
  bool Close();

 private:
  HANDLE FHandle;
};

// A search begun with FindFirstFile, closed on every path.
class TFindHandle {
 public:
  explicit TFindHandle(HANDLE Handle) : FHandle(Handle) {}
  ~TFindHandle() {
    if (FHandle != INVALID_HANDLE_VALUE) FindClose(FHandle);
  }
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE FHandle;
};

// A new, empty file beside Target, removed unless it has taken Target's place.
class TTempFile {
 public:
  TTempFile() = default;
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  // Prefix: the first three letters of the file's name.
  bool Create(const std::string& Target, const char* Prefix);
  const std::string& Name() const { return FName; }
  // Replaces Target in one step, the move written through to the disk.
  bool MoveTo(const std::string& Target);

  // The files in Directory that Create names with Prefix: those of a writer
  // at work, and those a process stopped between Create and MoveTo left.
  struct TFound {
    std::string Name;  // with the directory
    int64_t Size;
  };
  static std::vector<TFound> FindAll(const std::string& Directory, const char* Prefix);
  // Deletes them; one a writer still holds open stays.
  static void RemoveAll(const std::string& Directory, const char* Prefix);

 private:
  std::string FName;
};
