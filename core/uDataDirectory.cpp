// Where the program keeps the files it writes itself.
#include "core/uData.h"

#include <shlobj.h>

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

}  // namespace

std::string GetDataDirectory(const std::string& ExeFileName) {
  const std::string Beside = ExtractFilePath(ExeFileName);
  // A folder such as Program Files is closed to a standard user, and the
  // program's manifest turns file virtualization off.
  if (Beside.empty() || CanWriteIn(Beside)) return Beside;
  // A folder that is gone (a drive that is not there) holds no copy that
  // could run and write elsewhere.
  const DWORD Attributes = GetFileAttributesA(Beside.c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY)) return Beside;
  const std::string Own = UserDataDirectory();
  return Own.empty() ? Beside : Own;
}

std::string GetDataDirectory() { return GetDataDirectory(ParamStr(0)); }

std::string GetErrorLogFileName() { return GetDataDirectory() + ChangeFileExt(ExtractFileName(ParamStr(0)), ".err"); }
