// The announcement of new mail that the caches already count as seen: kept
// on disk from the cache write until the new-mail window has shown, so that
// a process stopped in between still announces it, at its next start.
//
// Each entry is written before its cache and carries a fingerprint of the
// text the cache is about to hold. At the start an entry counts only when
// its cache holds that text: a stop before the cache was replaced leaves the
// ids unseen, the next check finds them again, and nothing is announced twice.
#include <charconv>
#include <cstdio>
#include <vector>

#include "core/uData.h"
#include "mail/uMessageCache.h"

namespace {

struct TEntry {
  int32_t Count = 0;
  int64_t Size = 0;
  std::string Print;
  std::string CacheFile;
  std::string Sender;
};

// FNV-1a, 64 bits: a changed cache gives another print.
std::string Fingerprint(const std::string& Text) {
  uint64_t Hash = 0xCBF29CE484222325ull;
  for (char C : Text) {
    Hash ^= static_cast<unsigned char>(C);
    Hash *= 0x100000001B3ull;
  }
  char Buffer[17];
  std::snprintf(Buffer, sizeof Buffer, "%016llx", static_cast<unsigned long long>(Hash));
  return Buffer;
}

template <class T>
bool ParseNumber(const std::string& Text, T& Value) {
  const char* End = Text.data() + Text.size();
  auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
  return Error == std::errc() && Stop == End;
}

// One line: count, size, print and cache file, each ended by a tab, then the
// sender. Neither a file name nor a header line holds a line feed, and a
// file name holds no tab.
std::string EntryLine(const TEntry& E) {
  return IntToStr(E.Count) + "\t" + IntToStr(E.Size) + "\t" + E.Print + "\t" + E.CacheFile + "\t" + E.Sender + "\n";
}

bool ParseEntry(const std::string& Line, TEntry& E) {
  std::string Fields[4];
  std::size_t Start = 0;
  for (std::string& Field : Fields) {
    const std::size_t Tab = Line.find('\t', Start);
    if (Tab == std::string::npos) return false;
    Field = Line.substr(Start, Tab - Start);
    Start = Tab + 1;
  }
  E.Print = Fields[2];
  E.CacheFile = Fields[3];
  E.Sender = Line.substr(Start);
  return ParseNumber(Fields[0], E.Count) && E.Count > 0 && ParseNumber(Fields[1], E.Size) && E.Size >= 0 &&
         !E.CacheFile.empty();
}

// The entries that can be read; a line that cannot is left out.
std::vector<TEntry> ParseEntries(const std::string& Text) {
  std::vector<TEntry> Entries;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) break;  // a line without its end was cut short
    TEntry E;
    if (ParseEntry(Text.substr(Start, End - Start), E)) Entries.push_back(std::move(E));
    Start = End + 1;
  }
  return Entries;
}

}  // namespace

std::string TdmResource::GetPendingAnnouncementFileName() { return GetDataDirectory() + "pending.mvn"; }

void TdmResource::SavePendingAnnouncement(const std::string& CacheFile, const std::string& CacheText, int32_t Count,
                                          int64_t Size, const std::string& Sender) {
  const std::string FileName = GetPendingAnnouncementFileName();
  TEntry New;
  New.Count = Count;
  New.Size = Size;
  New.Print = Fingerprint(CacheText);
  New.CacheFile = CacheFile;
  New.Sender = Sender;
  std::string Text;
  for (const TEntry& E : ParseEntries(ReadCacheFile(FileName))) {
    if (!AnsiSameText(E.CacheFile, CacheFile)) {
      Text += EntryLine(E);
      continue;
    }
    // A cache shared by two accounts: the new text holds the earlier ids too.
    New.Count += E.Count;
    New.Size += E.Size;
    New.Sender = E.Sender;
  }
  WriteCacheFile(FileName, Text + EntryLine(New));
}

bool TdmResource::LoadPendingAnnouncement() {
  int32_t Count = 0;
  int64_t Size = 0;
  std::string Sender;
  for (const TEntry& E : ParseEntries(ReadCacheFile(GetPendingAnnouncementFileName()))) {
    std::string Cache;
    try {
      Cache = ReadCacheFile(E.CacheFile);
    } catch (const Exception&) {
      continue;
    }
    if (Fingerprint(Cache) != E.Print) continue;
    if (Count == 0) Sender = E.Sender;
    Count += E.Count;
    Size += E.Size;
  }
  if (Count <= 0) {
    // Nothing in it can be announced, now or later.
    RemovePendingAnnouncement();
    return false;
  }
  FNewCount = Count;
  FNewSize = Size;
  FFirstSender = Sender;
  return true;
}

void TdmResource::RemovePendingAnnouncement() { DeleteFileA(GetPendingAnnouncementFileName().c_str()); }
