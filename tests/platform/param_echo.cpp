// Started by the command-line test: prints what ParamCount and ParamStr see,
// one "[index]=text" line each, including one index on either side.
#include <string>

#include "sys/SysUtils.h"
#include "sys/Win32.h"

int main() {
  std::string Text = "count=" + IntToStr(ParamCount()) + "\n";
  for (int I = -1; I <= ParamCount() + 1; ++I) {
    Text += '[';
    Text += IntToStr(I);
    Text += "]=";
    Text += ParamStr(I);
    Text += '\n';
  }
  DWORD Done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Text.data(), static_cast<DWORD>(Text.size()), &Done, nullptr);
  return 0;
}
