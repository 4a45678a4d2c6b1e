#include "sys/FileHandles.h"

#include "sys/SysUtils.h"

bool TFileHandle::Close() {
  bool Closed = true;
  if (Valid()) Closed = CloseHandle(FHandle) != FALSE;
  FHandle = INVALID_HANDLE_VALUE;
  return Closed;
}

TTempFile::~TTempFile() {
  if (!FName.empty()) DeleteFileA(FName.c_str());
}

bool TTempFile::Create(const std::string& Target, const char* Prefix) {
  char Buffer[MAX_PATH];
  const std::string Dir = ExtractFileDir(Target);
  if (!GetTempFileNameA(Dir.empty() ? "." : Dir.c_str(), Prefix, 0, Buffer)) return false;
  FName = Buffer;
  return true;
}

bool TTempFile::MoveTo(const std::string& Target) {
  if (!MoveFileExA(FName.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return false;
  FName.clear();
  return true;
}
