#include "notify/uNotify.h"

#include "core/uData.h"
#include "notify/fMessage.h"

namespace {

// A window made for one announcement and freed on every path out of it.
class TMessageHolder {
 public:
  TMessageHolder() : FForm(new TfmMessage(Application)) { FForm->AfterConstruction(); }
  ~TMessageHolder() { FForm->Free(); }
  TMessageHolder(const TMessageHolder&) = delete;
  TMessageHolder& operator=(const TMessageHolder&) = delete;
  TfmMessage* operator->() const { return FForm; }

 private:
  TfmMessage* FForm;
};

}  // namespace

int GetTaskbarHeight() {
  HWND Taskbar = FindWindowA("Shell_TrayWnd", nullptr);
  if (!Taskbar) RaiseLastOSError();
  RECT R{};
  if (!GetWindowRect(Taskbar, &R)) RaiseLastOSError();
  return R.bottom - R.top;
}

void TdmResource::OpenMailProgram() { ExecuteFile(GetMailProgram(), SW_SHOWMAXIMIZED); }

void TdmResource::ShowMailNotification() {
  TMessageHolder Form;
  Form->Execute(FNewCount, FFirstSender, FNewSize);
}
