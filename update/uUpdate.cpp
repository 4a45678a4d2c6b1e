#include "core/uData.h"

// Temporary: until the update check is built, nothing is fetched and no
// newer version is ever announced.
void TdmResource::DownloadVersionList() {}

bool TdmResource::DownloadUpdate() { return false; }
