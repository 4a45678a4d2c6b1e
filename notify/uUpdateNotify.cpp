// Showing the new-version window from the downloaded update file.
#include "core/uData.h"
#include "notify/fUpdateMessage.h"
#include "notify/uNotify.h"
#include "update/uUpdate.h"

void TdmResource::ShowUpdateNotification() {
  TVersionNumber Version;
  TDateTime Published;
  std::string Page;
  // Read before any window exists: a missing or damaged file announces nothing.
  ReadUpdateFile(GetUpdateFileName(), Version, Published, Page);
  TFormHolder<TfmUpdateMessage> Form;
  Form->Execute(Version, Page, Published);
}
