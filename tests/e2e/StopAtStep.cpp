// Linked only into the test build of the program: the process ends itself,
// as hard as a kill from outside, when a cache write reaches the step that
// MAILVANE_STOP_AT names, in a file whose name contains MAILVANE_STOP_IN.
#include <cstdlib>
#include <string>

#include "mail/uMessageCache.h"
#include "sys/Win32.h"

namespace {

// The exit code that tells the test the process stopped where it was asked to.
constexpr UINT StoppedAtStep = 77;

void StopAt(const char* Step, const std::string& FileName) {
  const char* Wanted = std::getenv("MAILVANE_STOP_AT");
  const char* In = std::getenv("MAILVANE_STOP_IN");
  if (!Wanted || std::string(Wanted) != Step) return;
  if (In && FileName.find(In) == std::string::npos) return;
  TerminateProcess(GetCurrentProcess(), StoppedAtStep);
}

const bool Installed = [] {
  CacheWriteStep = StopAt;
  return true;
}();

}  // namespace
