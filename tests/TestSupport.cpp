// Small helpers shared by the test programs.
#include "TestSupport.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string HostPath(const std::string& UnixPath) {
  // A native Windows build already knows its paths as Windows paths.
  std::string Result = UnixPath.size() && UnixPath[0] == '/' ? "Z:" + UnixPath : UnixPath;
  for (char& C : Result)
    if (C == '/') C = '\\';
  return Result;
}

// A file that cannot be opened reads as "", the same as an empty one. Binary mode keeps line ends
// as they are, so sizes can be compared byte for byte.
std::string ReadFileBytes(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

void WriteFileBytes(const std::string& FileName, const std::string& Bytes) {
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // A failed open also leaves the stream in a failed state, so this check reports it too.
  if (!Out) throw std::runtime_error("cannot write " + FileName);
}

void DeleteFileIfExists(const std::string& FileName) { DeleteFileA(FileName.c_str()); }

std::string MakeTempDir(const std::string& Prefix) {
  char Base[MAX_PATH];
  GetTempPathA(MAX_PATH, Base);
  // The tick count is only a starting number: while a directory of that name exists, the next
  // number is tried, so the one returned was made by this call. Any other error throws, as
  // counting on would not cure it.
  for (unsigned N = GetTickCount();; ++N) {
    std::string Dir = std::string(Base) + Prefix + std::to_string(N);
    if (CreateDirectoryA(Dir.c_str(), nullptr)) return Dir + "\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + Dir);
  }
}

void EndShell() {
  HWND Tray = FindWindowA("Shell_TrayWnd", nullptr);
  if (!Tray) return;
  DWORD Pid = 0;
  GetWindowThreadProcessId(Tray, &Pid);
  HANDLE Shell = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, Pid);
  if (!Shell) return;
  TerminateProcess(Shell, 0);
  // TerminateProcess only starts the ending; the wait, five seconds at most, gives the process
  // time to be gone. It is why the handle was opened with SYNCHRONIZE.
  WaitForSingleObject(Shell, 5000);
  CloseHandle(Shell);
}

namespace {
// The registry functions take a subkey relative to the root, so one leading backslash is dropped:
// "\SOFTWARE\X" becomes "SOFTWARE\X".
std::string Relative(const std::string& Path) { return Path.size() && Path[0] == '\\' ? Path.substr(1) : Path; }
}  // namespace

bool KeyExists(HKEY Root, const std::string& Path) {
  HKEY Key;
  if (RegOpenKeyExA(Root, Relative(Path).c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) return false;
  RegCloseKey(Key);
  return true;
}

void DeleteKeyTree(HKEY Root, const std::string& Path) {
  HKEY Key;
  if (RegOpenKeyExA(Root, Relative(Path).c_str(), 0, KEY_ALL_ACCESS, &Key) != ERROR_SUCCESS) return;
  // Room for the longest key name, 255 characters, and its terminator. RegDeleteKeyA refuses a key
  // that has subkeys, so the children go first; index 0 is asked for each time because deleting a
  // child moves the next one there.
  char Name[256];
  while (RegEnumKeyA(Key, 0, Name, sizeof(Name)) == ERROR_SUCCESS) DeleteKeyTree(Key, Name);
  RegCloseKey(Key);
  RegDeleteKeyA(Root, Relative(Path).c_str());
}

namespace {
void SetValue(HKEY Root, const std::string& Path, const std::string& Name, DWORD Type, const void* Data, DWORD Size) {
  HKEY Key;
  if (RegCreateKeyExA(Root, Relative(Path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot create key " + Path);
  LONG Rc = RegSetValueExA(Key, Name.c_str(), 0, Type, static_cast<const BYTE*>(Data), Size);
  // Closed before the result is checked, so that the throw below does not leak the handle.
  RegCloseKey(Key);
  if (Rc != ERROR_SUCCESS) throw std::runtime_error("cannot set " + Name);
}
}  // namespace

void DeleteValue(HKEY Root, const std::string& Path, const std::string& Name) {
  HKEY Key;
  if (RegOpenKeyExA(Root, Relative(Path).c_str(), 0, KEY_ALL_ACCESS, &Key) != ERROR_SUCCESS) return;
  RegDeleteValueA(Key, Name.c_str());
  RegCloseKey(Key);
}

void SetStringValue(HKEY Root, const std::string& Path, const std::string& Name, const std::string& Value) {
  // The stored size counts the terminating null: "45000" takes 6 bytes.
  SetValue(Root, Path, Name, REG_SZ, Value.c_str(), static_cast<DWORD>(Value.size() + 1));
}

void SetDwordValue(HKEY Root, const std::string& Path, const std::string& Name, DWORD Value) {
  SetValue(Root, Path, Name, REG_DWORD, &Value, sizeof(Value));
}

std::vector<std::string> ValueNames(HKEY Root, const std::string& Path) {
  std::vector<std::string> Names;
  HKEY Key;
  if (RegOpenKeyExA(Root, Relative(Path).c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) return Names;
  char Name[256];
  for (DWORD I = 0;; ++I) {
    // RegEnumValueA overwrites Length with the length of the name it found, so the full buffer
    // size is set again for each value.
    DWORD Length = sizeof(Name);
    if (RegEnumValueA(Key, I, Name, &Length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Names.push_back(Name);
  }
  RegCloseKey(Key);
  return Names;
}

bool GetRawValue(HKEY Root, const std::string& Path, const std::string& Name, DWORD& Type, std::string& Data) {
  HKEY Key;
  if (RegOpenKeyExA(Root, Relative(Path).c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) return false;
  DWORD Size = 0;
  // The first call only asks for the size, the second fetches the data. Nothing is stripped, so a
  // string value keeps its terminating null in Data.
  LONG Rc = RegQueryValueExA(Key, Name.c_str(), nullptr, &Type, nullptr, &Size);
  if (Rc == ERROR_SUCCESS) {
    Data.assign(Size, '\0');
    Rc = RegQueryValueExA(Key, Name.c_str(), nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &Size);
    Data.resize(Size);
  }
  RegCloseKey(Key);
  return Rc == ERROR_SUCCESS;
}

TWorkArea::TWorkArea(const RECT& Area) {
  // The old area is read before anything is changed. If either call throws, the destructor does
  // not run.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &FBefore, 0)) throw std::runtime_error("work area not readable");
  RECT Wanted = Area;
  if (!SystemParametersInfoA(SPI_SETWORKAREA, 0, &Wanted, 0)) throw std::runtime_error("work area not set");
}

TWorkArea::~TWorkArea() { SystemParametersInfoA(SPI_SETWORKAREA, 0, &FBefore, 0); }

std::string WindowTextUtf8(HWND Wnd) {
  int Length = GetWindowTextLengthW(Wnd);
  std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
  // GetWindowTextLengthW may report more than the text really has, so the count of characters
  // copied replaces it. That count leaves out the null, and so does the UTF-8 result.
  Length = GetWindowTextW(Wnd, Text.data(), Length + 1);
  if (Length <= 0) return "";
  int Size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Length, nullptr, 0, nullptr, nullptr);
  std::string Result(static_cast<size_t>(Size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), Length, Result.data(), Size, nullptr, nullptr);
  return Result;
}

}  // namespace testsupport
