// The local copies of the publisher's files opened for the readers, which
// themselves only see streams.
#include "sys/Classes.h"
#include "update/uUpdate.h"
#include "update/uVersion.h"

void TVersionList::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  CheckHeader(Stream, FileName);
  LoadFromStream(Stream);
}

void ReadUpdateFile(const std::string& FileName, TVersionNumber& Version, TDateTime& Published, std::string& Page) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  ReadUpdateStream(Stream, Version, Published, Page);
}
