#include "core/uData.h"

// Temporary: the notification windows are not built yet; nothing is shown.
void TdmResource::ShowMailNotification() {}

void TdmResource::ShowUpdateNotification() {}
