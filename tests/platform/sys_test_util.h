// Helpers of the platform tests, beside the shared ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "sys/SysUtils.h"

// The message of the exception of class E that Call raises; another class
// or none fails the test.
template <class E, class F>
std::string MessageOf(F&& Call) {
  try {
    Call();
  } catch (const E& Error) {
    return Error.Message();
  } catch (const std::exception& Error) {
    ADD_FAILURE() << "unexpected exception: " << Error.what();
    return "<other exception>";
  }
  return "<no exception>";
}

// A directory of its own under the system's temporary folder; its files go
// with it.
class TTempDir {
 public:
  TTempDir() : FPath(testsupport::MakeTempDir("mailvane-sys-")) { FPath.pop_back(); }
  ~TTempDir() {
    for (const std::string& Name : FFiles) DeleteFileA(Name.c_str());
    RemoveDirectoryA(FPath.c_str());
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return FPath; }
  // The full name of a file in the directory, removed at the end.
  std::string File(const std::string& Name) {
    FFiles.push_back(FPath + "\\" + Name);
    return FFiles.back();
  }

 private:
  std::string FPath;
  std::vector<std::string> FFiles;
};
