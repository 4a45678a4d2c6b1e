// Stands in for the mail program and the mailto handler: appends its command
// line and the show mode it was started with to the file named by
// MAILVANE_RECORD_FILE, one line each, and ends.
#include <cstdio>
#include <cstdlib>

#include "sys/Win32.h"

int main() {
  const char* FileName = std::getenv("MAILVANE_RECORD_FILE");
  if (!FileName) return 1;
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  GetStartupInfoA(&Startup);
  int Show = Startup.dwFlags & STARTF_USESHOWWINDOW ? Startup.wShowWindow : -1;
  FILE* File = std::fopen(FileName, "ab");
  if (!File) return 1;
  std::fprintf(File, "%d %s\n", Show, GetCommandLineA());
  std::fclose(File);
  return 0;
}
