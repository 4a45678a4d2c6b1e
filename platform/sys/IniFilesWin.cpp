// Profile files read from the disk, byte for byte.
#include "sys/FileHandles.h"
#include "sys/IniFiles.h"
#include "sys/Win32.h"

namespace {

// The whole file; nothing when it is missing or cannot be read, which the
// profile services treat alike.
std::string FileBytes(const std::string& FileName) {
  if (FileName.empty() || FileName.find('\0') != std::string::npos) return std::string();
  TFileHandle File(CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) return std::string();
  std::string Bytes;
  char Chunk[65536];
  DWORD Done = 0;
  while (ReadFile(File.Get(), Chunk, sizeof Chunk, &Done, nullptr) && Done > 0) Bytes.append(Chunk, Done);
  return Bytes;
}

}  // namespace

std::string ReadProfileString(const std::string& FileName, const std::string& Section, const std::string& Key,
                              const std::string& Default, std::size_t BufferSize) {
  return ProfileString(FileBytes(FileName), Section, Key, Default, BufferSize);
}

std::vector<std::string> ReadProfileSectionNames(const std::string& FileName, std::size_t BufferSize) {
  return ProfileSectionNames(FileBytes(FileName), BufferSize);
}
