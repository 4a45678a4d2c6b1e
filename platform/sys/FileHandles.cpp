// File handles and temporary files released on every path.
#include "sys/FileHandles.h"

#include "sys/SysUtils.h"

// Releases Win32 handles and temporary files when their owners go out of scope. A writer calls
// Create for an empty file beside the target, fills it by Name, then lets MoveTo rename it over
// the target. FName carries the state between these steps: while it is not empty, the destructor
// deletes that file. FindAll and RemoveAll need no object and recognise files by their names
// alone.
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
  // The 0 makes the system pick a free name and create the file at once. Target's own directory
  // keeps both on one volume, which MoveTo needs because it does not allow a copy.
  if (!GetTempFileNameA(Dir.empty() ? "." : Dir.c_str(), Prefix, 0, Buffer)) return false;
  FName = Buffer;
  return true;
}

bool TTempFile::MoveTo(const std::string& Target) {
  if (!MoveFileExA(FName.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return false;
  // After a failed move the name stays, so the destructor still removes the file.
  FName.clear();
  return true;
}

namespace {

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Exactly what GetTempFileName makes: the prefix's (up to) three letters,
// up to four hex digits, ".tmp"; a file named only like it ("milky.tmp")
// is someone else's.
bool IsTempName(const std::string& Name, const std::string& Prefix) {
  const std::string Extension = ".tmp";
  // Keeps the unsigned subtraction below from wrapping, and demands at least one digit.
  if (Name.size() <= Prefix.size() + Extension.size()) return false;
  const std::size_t Digits = Name.size() - Prefix.size() - Extension.size();
  if (Digits > 4 || !AnsiSameText(Name.substr(0, Prefix.size()), Prefix) ||
      !AnsiSameText(Name.substr(Name.size() - Extension.size()), Extension))
    return false;
  for (std::size_t I = Prefix.size(); I < Prefix.size() + Digits; ++I)
    if (!IsHexDigit(Name[I])) return false;
  return true;
}

}  // namespace

std::vector<TTempFile::TFound> TTempFile::FindAll(const std::string& Directory, const char* Prefix) {
  std::vector<TFound> Found;
  const std::string Dir = IncludeTrailingPathDelimiter(Directory.empty() ? "." : Directory);
  // GetTempFileName takes no more than three letters of the prefix.
  const std::string Start = std::string(Prefix).substr(0, 3);
  WIN32_FIND_DATAA Data{};
  TFindHandle Find(FindFirstFileA((Dir + Start + "*.tmp").c_str(), &Data));
  if (!Find.Valid()) return Found;
  do {
    if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsTempName(Data.cFileName, Start)) continue;
    Found.push_back({Dir + Data.cFileName, static_cast<int64_t>(Data.nFileSizeHigh) << 32 | Data.nFileSizeLow});
  } while (FindNextFileA(Find.Get(), &Data));
  return Found;
}

void TTempFile::RemoveAll(const std::string& Directory, const char* Prefix) {
  for (const TFound& File : FindAll(Directory, Prefix)) DeleteFileA(File.Name.c_str());
}
