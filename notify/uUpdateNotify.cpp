#include "core/uData.h"
#include "notify/fUpdateMessage.h"
#include "update/uUpdate.h"

namespace {

// A window made for one announcement and freed on every path out of it.
class TUpdateMessageHolder {
 public:
  TUpdateMessageHolder() : FForm(new TfmUpdateMessage(Application)) { FForm->AfterConstruction(); }
  ~TUpdateMessageHolder() { FForm->Free(); }
  TUpdateMessageHolder(const TUpdateMessageHolder&) = delete;
  TUpdateMessageHolder& operator=(const TUpdateMessageHolder&) = delete;
  TfmUpdateMessage* operator->() const { return FForm; }

 private:
  TfmUpdateMessage* FForm;
};

}  // namespace

void TdmResource::ShowUpdateNotification() {
  TVersionNumber Version;
  TDateTime Published;
  std::string Page;
  // Read before any window exists: a missing or damaged file announces nothing.
  ReadUpdateFile(GetUpdateFileName(), Version, Published, Page);
  TUpdateMessageHolder Form;
  Form->Execute(Version, Page, Published);
}
