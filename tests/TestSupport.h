// Small helpers shared by the test programs.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "sys/Win32.h"

namespace testsupport {

// A variable the test's wrapper script set; empty when it is not set.
inline std::string Env(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

// A path of the build as CMake knows it; a Linux one is seen through Wine's Z: drive.
std::string HostPath(const std::string& UnixPath);

std::string ReadFileBytes(const std::string& FileName);
void WriteFileBytes(const std::string& FileName, const std::string& Bytes);
void DeleteFileIfExists(const std::string& FileName);

// A fresh empty directory under the temporary directory.
std::string MakeTempDir(const std::string& Prefix);

// Ends the process that owns the task bar ("Shell_TrayWnd"), for a test
// program in a Wine prefix of its own; nothing when there is no task bar.
void EndShell();

// Registry access that bypasses the code under test; a path may begin with "\\".
bool KeyExists(HKEY Root, const std::string& Path);
void DeleteKeyTree(HKEY Root, const std::string& Path);
void DeleteValue(HKEY Root, const std::string& Path, const std::string& Name);
void SetStringValue(HKEY Root, const std::string& Path, const std::string& Name, const std::string& Value);
void SetDwordValue(HKEY Root, const std::string& Path, const std::string& Name, DWORD Value);
// The names of a key's values; none when the key is missing.
std::vector<std::string> ValueNames(HKEY Root, const std::string& Path);
// Type and raw data of a value; false when it is missing.
bool GetRawValue(HKEY Root, const std::string& Path, const std::string& Name, DWORD& Type, std::string& Data);

// The primary display's work area, as the shell sets it around its task bar.
// The holder sets it for its lifetime and puts back the one before.
class TWorkArea {
 public:
  explicit TWorkArea(const RECT& Area);
  ~TWorkArea();
  TWorkArea(const TWorkArea&) = delete;
  TWorkArea& operator=(const TWorkArea&) = delete;

 private:
  RECT FBefore{};
};

// The window's text as the system holds it, in UTF-8: what a Unicode
// window shows, whatever the code page.
std::string WindowTextUtf8(HWND Wnd);

}  // namespace testsupport
