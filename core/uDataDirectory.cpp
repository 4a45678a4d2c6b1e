// Where the program keeps the files it writes itself.
#include "core/uData.h"

#include <shlobj.h>

#include <map>

#include "sys/FileHandles.h"

namespace {

// The folder's own test: a file made there and gone when its handle closes.
// Asking for access rights would miss a read-only share or medium.
bool CanWriteIn(const std::string& Directory) {
  const std::string Probe = Directory + Format("~mailvane-%d.tmp", {static_cast<int32_t>(GetCurrentProcessId())});
  HANDLE File = CreateFileA(Probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (File == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(File);
  return true;
}

// The user's "Mailvane" folder among the local application data; empty when
// the system names none or it cannot be made.
std::string UserDataDirectory() {
  wchar_t Path[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, Path)))
    return "";
  const std::string Root = AnsiFileName(Path);
  if (Root.empty()) return "";
  const std::string Directory = IncludeTrailingPathDelimiter(Root) + "Mailvane";
  if (!CreateDirectoryA(Directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return "";
  return Directory + "\\";
}

// True when Directory holds a file that only a check writes: a message-id
// cache or the announcement pending with one.
bool HoldsCaches(const std::string& Directory) {
  for (const char* Pattern : {"*.mil", "pending.mvn"}) {
    WIN32_FIND_DATAA Data;
    TFindHandle Search(FindFirstFileA((Directory + Pattern).c_str(), &Data));
    if (!Search.Valid()) continue;
    bool Found = false;
    do {
      // The pattern also meets a short name ("NAME~1.MIL" of "name.milk").
      const std::string Name = Data.cFileName;
      const std::string Wanted = Pattern[0] == '*' ? std::string(Pattern + 1) : std::string(Pattern);
      Found = !(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Name.size() >= Wanted.size() &&
              AnsiSameText(Name.substr(Name.size() - Wanted.size()), Wanted);
    } while (!Found && FindNextFileA(Search.Get(), &Data));
    if (Found) return true;
  }
  return false;
}

std::string ChooseDataDirectory(const std::string& ExeFileName) {
  const std::string Beside = ExtractFilePath(ExeFileName);
  // A folder such as Program Files is closed to a standard user, and the
  // program's manifest turns file virtualization off. A folder where the
  // checks already keep their caches stays theirs though it refuses the
  // probe now (a full disk, a moment's lock): elsewhere there is no cache,
  // and every message would be announced again.
  if (Beside.empty() || HoldsCaches(Beside) || CanWriteIn(Beside)) return Beside;
  // A folder that is gone (a drive that is not there) holds no copy that
  // could run and write elsewhere.
  const DWORD Attributes = GetFileAttributesA(Beside.c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY)) return Beside;
  const std::string Own = UserDataDirectory();
  return Own.empty() ? Beside : Own;
}

}  // namespace

std::string GetDataDirectory(const std::string& ExeFileName) {
  // Chosen once per folder and process: a write that fails later is a failed
  // write, never a move to a folder without the caches.
  static std::map<std::string, std::string> Chosen;
  const std::string Key = AnsiUpperCase(ExtractFilePath(ExeFileName));
  auto Found = Chosen.find(Key);
  if (Found == Chosen.end()) Found = Chosen.emplace(Key, ChooseDataDirectory(ExeFileName)).first;
  return Found->second;
}

std::string GetDataDirectory() { return GetDataDirectory(ParamStr(0)); }

std::string GetErrorLogFileName() { return GetDataDirectory() + ChangeFileExt(ExtractFileName(ParamStr(0)), ".err"); }
