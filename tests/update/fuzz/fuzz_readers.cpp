// Native fuzzing of the version list and update file readers: any bytes give
// a result or one of the readers' own exceptions, never a crash, a leak or a
// read past the end (AddressSanitizer and UndefinedBehaviorSanitizer watch).
#include <cstddef>
#include <cstdint>
#include <string>

#include "../BytesStream.h"
#include "update/uUpdate.h"
#include "update/uVersion.h"

// The system layer's pieces that the readers link against.
TDateTime Now() { return 0; }

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  {
    TVersionList List;
    List.Add()->Text = "kept unless the header is good";
    TBytesStream Stream(Bytes);
    try {
      List.CheckHeader(Stream, "version.dat");
      List.LoadFromStream(Stream);
    } catch (const EReadError&) {
    } catch (const EVersionFileError&) {
    }
    for (int I = 0; I < List.Count(); ++I) {
      if (List.Items(I)->Owner() != &List) __builtin_trap();
      (void)VersionToText(List.Items(I)->Version);
    }
  }
  {
    TBytesStream Stream(Bytes);
    TVersionNumber Version;
    TDateTime Published = 0;
    std::string Page;
    try {
      ReadUpdateStream(Stream, Version, Published, Page);
      if (Page.size() + 18 > Size) __builtin_trap();
      (void)IsPublishedLater(Published, 45000.5);
    } catch (const EReadError&) {
    }
  }
  return 0;
}
