// The update file's reader, apart from file access and the network.
#include <cmath>

#include "sys/Classes.h"
#include "update/uUpdate.h"

void ReadUpdateStream(TStream& Stream, TVersionNumber& Version, TDateTime& Published, std::string& Page) {
  TVersionNumber NewVersion = ReadVersionNumber(Stream);
  TDateTime NewPublished = ReadDateTime(Stream);
  std::string NewPage(ReadWord(Stream), '\0');
  if (!NewPage.empty()) Stream.ReadBuffer(NewPage.data(), static_cast<int32_t>(NewPage.size()));
  // A short file changes none of the results.
  Version = NewVersion;
  Published = NewPublished;
  Page = std::move(NewPage);
}

namespace {

// Whole seconds of a date-time, from its value rounded to the millisecond,
// so that 14:07:00 stored as 14:06:59.9999... stays 14:07:00.
double WholeSeconds(TDateTime Value) { return std::floor(std::nearbyint(Value * 86400000.0) / 1000.0); }

}  // namespace

bool IsPublishedLater(TDateTime Published, TDateTime ExeTime) {
  return WholeSeconds(Published) > WholeSeconds(ExeTime);
}
