// The Settings dialog as the status window and the resident's icon open it.
#include "core/uData.h"
#include "settings_dialog/fConfiguration.h"

bool TdmResource::EditSettings() {
  TFormHolder<TfmConfiguration> Dialog;
  if (Dialog->ShowModal() != mrOk) return false;
  SetClosingInterval(Dialog->ClosingInterval());
  SetCheckingInterval(Dialog->CheckingInterval());
  SetMailProgram(Dialog->MailProgram());
  SetLanguageId(Dialog->LanguageId());
  SetSoundMode(Dialog->SoundMode());
  SetSoundFile(Dialog->SoundFile());
  SetCheckUpdates(Dialog->CheckUpdates());
  return true;
}
