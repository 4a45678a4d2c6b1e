// A read-only stream over bytes held in memory, for the file readers.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "sys/Classes.h"

// Serves a fixed string as a stream, and below it composes the byte strings that tests use as file
// contents. Read and Seek share one position, which stays between 0 and the number of bytes. The
// encoders build on each other: Word and Double give single fields, which Version, Item and Update
// join into records.
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(std::string Bytes) : FBytes(std::move(Bytes)) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0 || FPosition >= FBytes.size()) return 0;
    // Cuts the read at the end: with 10 bytes and the position at 8, a Count of 4 gives 2, and the
    // next call 0.
    size_t Done = std::min(static_cast<size_t>(Count), FBytes.size() - FPosition);
    std::memcpy(Buffer, FBytes.data() + FPosition, Done);
    FPosition += Done;
    return static_cast<int32_t>(Done);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                   : Origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(FPosition)
                                                      : static_cast<int64_t>(FBytes.size());
    // A target outside the bytes is clamped, not refused: from the end of 10 bytes, -3 gives 7 and
    // 5 gives 10.
    FPosition = static_cast<size_t>(std::clamp<int64_t>(Base + Offset, 0, static_cast<int64_t>(FBytes.size())));
    return static_cast<int64_t>(FPosition);
  }

 private:
  std::string FBytes;
  size_t FPosition = 0;
};

// Little-endian field encoders for building test files.
namespace bytes {

inline std::string Word(uint16_t V) { return {static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)}; }
inline std::string Integer(int32_t V) {
  uint32_t U = static_cast<uint32_t>(V);
  return {static_cast<char>(U), static_cast<char>(U >> 8), static_cast<char>(U >> 16), static_cast<char>(U >> 24)};
}
inline std::string Double(double V) {
  std::string Result(8, '\0');
  std::memcpy(Result.data(), &V, 8);  // the test machines are little-endian
  return Result;
}
inline std::string Version(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build) {
  return Word(Major) + Word(Minor) + Word(Release) + Word(Build);
}
// One version list item: date, version, text and its zero byte.
inline std::string Item(double Date, uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build,
                        const std::string& Text) {
  // The zero byte needs the count constructor, since appending the literal "\0" would add nothing.
  return Double(Date) + Version(Major, Minor, Release, Build) + Text + std::string(1, '\0');
}
inline std::string Header() { return std::string("VILF") + Word(0x0100); }
// An update file: version, publication, page length and page.
inline std::string Update(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build, double Published,
                          const std::string& Page) {
  // The page starts at byte 18 and must not exceed 65535 bytes, the most its length field holds.
  return Version(Major, Minor, Release, Build) + Double(Published) + Word(static_cast<uint16_t>(Page.size())) + Page;
}

}  // namespace bytes
