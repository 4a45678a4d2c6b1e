// Program entry: one executable, three run modes chosen by the command line.
#include <string>

#include "core/uData.h"
#include "sys/SysUtils.h"
#include "ui/Forms.h"

namespace {

// Every file of the program is named from its own path in the ANSI code
// page. A path with characters that the code page lacks, and without a
// short form, names none of them: the user is told why nothing else happens.
void ShowUnnamedFolder() {
  const std::wstring Path = ModuleFileNameW();
  const std::wstring Text = L"Mailvane cannot run from\n\n" + Path +
                            L"\n\nThe folder's name has characters that the system's code page lacks, and it has no "
                            L"short name. Move the program to a folder with a name in the system's language or in "
                            L"Latin letters.";
  MessageBoxW(nullptr, Text.c_str(), L"Mailvane", MB_OK | MB_ICONSTOP);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (ParamStr(0).empty()) {
    ShowUnnamedFolder();
    return 1;
  }
  return RunLogged([] {
    TApplication App;
    GetLocaleFormatSettings();
    App.SetTitle("Mailvane");
    App.CreateForm(dmResource);
    App.Run();
  });
}
