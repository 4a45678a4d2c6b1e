// The announcement of new mail that the caches already count as seen: kept
// on disk from the cache write until the new-mail window has shown, so that
// a process stopped in between still announces it, at its next start.
#include <charconv>

#include "core/uData.h"
#include "mail/uMessageCache.h"

namespace {

// Count, size and first sender, one a line; the sender is the rest of the
// text, whatever it holds.
std::string PendingText(int32_t Count, int64_t Size, const std::string& Sender) {
  return IntToStr(Count) + "\r\n" + IntToStr(Size) + "\r\n" + Sender;
}

bool ReadLineAt(const std::string& Text, std::size_t& Start, std::string& Line) {
  const std::size_t End = Text.find("\r\n", Start);
  if (End == std::string::npos) return false;
  Line = Text.substr(Start, End - Start);
  Start = End + 2;
  return true;
}

template <class T>
bool ParseNumber(const std::string& Text, T& Value) {
  const char* End = Text.data() + Text.size();
  auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
  return Error == std::errc() && Stop == End;
}

}  // namespace

std::string TdmResource::GetPendingAnnouncementFileName() {
  return ExtractFilePath(ParamStr(0)) + "pending.mvn";
}

void TdmResource::SavePendingAnnouncement() {
  if (FNewCount <= 0) return;
  WriteCacheFile(GetPendingAnnouncementFileName(), PendingText(FNewCount, FNewSize, FFirstSender));
}

bool TdmResource::LoadPendingAnnouncement() {
  const std::string FileName = GetPendingAnnouncementFileName();
  const std::string Text = ReadCacheFile(FileName);
  std::size_t Start = 0;
  std::string CountText, SizeText;
  int32_t Count = 0;
  int64_t Size = 0;
  if (!ReadLineAt(Text, Start, CountText) || !ReadLineAt(Text, Start, SizeText) ||
      !ParseNumber(CountText, Count) || !ParseNumber(SizeText, Size) || Count <= 0) {
    // A record nobody can read announces nothing, now or later.
    RemovePendingAnnouncement();
    return false;
  }
  FNewCount = Count;
  FNewSize = Size;
  FFirstSender = Text.substr(Start);
  return true;
}

void TdmResource::RemovePendingAnnouncement() { DeleteFileA(GetPendingAnnouncementFileName().c_str()); }
