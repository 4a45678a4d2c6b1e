// The version list's file access, apart from its reader.
#include "sys/Classes.h"
#include "update/uVersion.h"

void TVersionList::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  CheckHeader(Stream, FileName);
  LoadFromStream(Stream);
}
