#include "mail/uMessageCache.h"

#include <algorithm>
#include <utility>

TSeenIdList::TSeenIdList(TIdCollation Collation) : FCollation(std::move(Collation)) {}

int TSeenIdList::IndexOf(const std::string& Id) const { return Find(Id, FCollation.Key(Id)); }

int TSeenIdList::Find(const std::string& Id, const std::string& Key) const {
  auto Bucket = FIndex.find(Key);
  if (Bucket == FIndex.end()) return -1;
  for (int Index : Bucket->second) {
    const std::string& Entry = FEntries[static_cast<std::size_t>(Index)].Id;
    // The same bytes are equal under any comparison; most lookups end here.
    if (Id == Entry || FCollation.Equal(Id, Entry)) return Index;
  }
  return -1;
}

void TSeenIdList::Add(const std::string& Id, int Seen) { Append(Id, FCollation.Key(Id), Seen); }

bool TSeenIdList::MarkSeenOrAdd(const std::string& Id) {
  std::string Key = FCollation.Key(Id);
  int Index = Find(Id, Key);
  if (Index >= 0) {
    MarkSeen(Index);
    return false;
  }
  Append(Id, std::move(Key), 1);
  return true;
}

void TSeenIdList::Append(const std::string& Id, std::string Key, int Seen) {
  FIndex[Key].push_back(Count());
  FEntries.push_back({Id, std::move(Key), Seen});
}

void TSeenIdList::Truncate(int NewCount) {
  while (Count() > NewCount) {
    auto Bucket = FIndex.find(FEntries.back().Key);
    Bucket->second.pop_back();
    if (Bucket->second.empty()) FIndex.erase(Bucket);
    FEntries.pop_back();
  }
}

bool TSeenIdList::RemoveUnseen() {
  std::size_t Kept = 0;
  for (std::size_t I = 0; I < FEntries.size(); ++I) {
    if (FEntries[I].Seen == 0) continue;
    if (Kept != I) FEntries[Kept] = std::move(FEntries[I]);
    ++Kept;
  }
  if (Kept == FEntries.size()) return false;
  FEntries.resize(Kept);
  Rebuild();
  return true;
}

void TSeenIdList::Rebuild() {
  FIndex.clear();
  for (std::size_t I = 0; I < FEntries.size(); ++I) FIndex[FEntries[I].Key].push_back(static_cast<int>(I));
}

void TSeenIdList::LoadFromText(const std::string& Text) {
  FEntries.clear();
  FIndex.clear();
  for (std::string& Id : ParseCacheText(Text)) Add(Id, 0);
}

std::string TSeenIdList::SaveToText() const {
  std::string Text;
  for (const TEntry& Entry : FEntries) Text += Entry.Id + "\r\n";
  return Text;
}

std::vector<std::string> ParseCacheText(const std::string& Text) {
  std::vector<std::string> Ids;
  const std::size_t End = std::min(Text.find('\0'), Text.size());
  std::size_t Start = 0;
  while (Start < End) {
    std::size_t Break = Text.find_first_of("\r\n", Start);
    if (Break == std::string::npos || Break >= End) {
      Ids.push_back(Text.substr(Start, End - Start));
      break;
    }
    Ids.push_back(Text.substr(Start, Break - Start));
    Start = Break + 1;
    if (Text[Break] == '\r' && Start < End && Text[Start] == '\n') ++Start;
  }
  return Ids;
}
