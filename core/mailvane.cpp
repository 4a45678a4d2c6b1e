// Program entry: one executable, three run modes chosen by the command line.
#include "core/uData.h"
#include "sys/SysUtils.h"
#include "ui/Forms.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return RunLogged([] {
    TApplication App;
    GetLocaleFormatSettings();
    App.SetTitle("Mailvane");
    App.CreateForm(dmResource);
    App.Run();
  });
}
