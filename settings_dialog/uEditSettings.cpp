// The Settings dialog as the status window and the resident's icon open it.
#include "core/uData.h"
#include "settings_dialog/fConfiguration.h"

bool TdmResource::EditSettings() {
  TFormHolder<TfmConfiguration> Dialog;
  if (Dialog->ShowModal() != mrOk) return false;
  // A setting that could not be read stays as it is unless the user chose anew.
  if (Dialog->IsToBeStored(cvClosingInterval)) SetClosingInterval(Dialog->ClosingInterval());
  if (Dialog->IsToBeStored(cvCheckingInterval)) SetCheckingInterval(Dialog->CheckingInterval());
  if (Dialog->IsToBeStored(cvMailProgram)) SetMailProgram(Dialog->MailProgram());
  if (Dialog->IsToBeStored(cvLanguageId)) SetLanguageId(Dialog->LanguageId());
  if (Dialog->IsToBeStored(cvSoundMode)) SetSoundMode(Dialog->SoundMode());
  if (Dialog->IsToBeStored(cvSoundFile)) SetSoundFile(Dialog->SoundFile());
  if (Dialog->IsToBeStored(cvCheckUpdates)) SetCheckUpdates(Dialog->CheckUpdates());
  if (Dialog->IsToBeStored(cvTrayIcon)) SetTrayIcon(Dialog->TrayIcon());
  return true;
}
