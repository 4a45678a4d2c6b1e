// The seen-id list and its text form.
#include "mail/uMessageCache.h"

#include <algorithm>
#include <utility>

namespace {

// Room for the slots stays at least twice the entries, so probe runs stay short.
constexpr std::size_t LoadFactorInverse = 2;
constexpr std::size_t MinimumSlots = 16;

constexpr uint32_t FnvOffset = 2166136261u;
constexpr uint32_t FnvPrime = 16777619u;

bool IsPrintableAscii(std::string_view Id) {
  for (char C : Id) {
    if (C < 0x20 || C > 0x7E) return false;
  }
  return true;
}

// Letters and digits only, ASCII case folded: whatever else the locale's
// comparison does with punctuation and blanks, it never makes two ids equal
// whose letters and digits differ in more than case.
uint32_t AsciiHash(std::string_view Id) {
  uint32_t Hash = FnvOffset;
  for (char C : Id) {
    if (C >= 'A' && C <= 'Z') {
      C = static_cast<char>(C - 'A' + 'a');
    } else if (!((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'))) {
      continue;
    }
    Hash = (Hash ^ static_cast<unsigned char>(C)) * FnvPrime;
  }
  return Hash;
}

// Calls Line(Start, Length) for every id of a cache file's text. A NUL is
// never part of an id (the check drops control characters from every id it
// stores), so a line with one was damaged on the disk, most often by a
// block of zeros a crash left: that line is skipped, and the ids after it
// still count as seen.
template <class F>
void ForEachCacheLine(const std::string& Text, F&& Line) {
  const std::size_t End = Text.size();
  std::size_t Start = 0;
  while (Start < End) {
    std::size_t Break = Text.find_first_of("\r\n", Start);
    if (Break == std::string::npos) Break = End;
    const std::string_view Id(Text.data() + Start, Break - Start);
    if (Id.find('\0') == std::string_view::npos) Line(Start, Break - Start);
    if (Break == End) return;
    Start = Break + 1;
    if (Text[Break] == '\r' && Start < End && Text[Start] == '\n') ++Start;
  }
}

}  // namespace

TSeenIdList::TSeenIdList(TIdCollation Collation) : FCollation(Collation) {}

uint32_t TSeenIdList::HashOf(std::string_view Id) {
  if (!FCollationHash && !IsPrintableAscii(Id)) UseCollationHash();
  return FCollationHash ? FCollation.Hash(Id) : AsciiHash(Id);
}

void TSeenIdList::UseCollationHash() {
  FCollationHash = true;
  for (TEntry& Entry : FEntries) Entry.Hash = FCollation.Hash(IdOf(Entry));
  Rebuild(FSlots.size());
}

int TSeenIdList::IndexOf(std::string_view Id) { return Find(Id, HashOf(Id)); }

int TSeenIdList::Find(std::string_view Id, uint32_t Hash) const {
  if (FSlots.empty()) return -1;
  const std::size_t Mask = FSlots.size() - 1;
  for (std::size_t Slot = Hash & Mask; FSlots[Slot] >= 0; Slot = (Slot + 1) & Mask) {
    const TEntry& Entry = FEntries[static_cast<std::size_t>(FSlots[Slot])];
    if (Entry.Hash != Hash) continue;
    // The same bytes are equal under any comparison; most lookups end here.
    std::string_view Other = IdOf(Entry);
    if (Id == Other || FCollation.Equal(Id, Other)) return FSlots[Slot];
  }
  return -1;
}

void TSeenIdList::Add(std::string_view Id, int Seen) {
  const uint32_t Hash = HashOf(Id);
  Append(Id, Hash, Seen);
}

bool TSeenIdList::MarkSeenOrAdd(std::string_view Id) {
  const uint32_t Hash = HashOf(Id);
  int Index = Find(Id, Hash);
  if (Index >= 0) {
    MarkSeen(Index);
    return false;
  }
  Append(Id, Hash, 1);
  return true;
}

void TSeenIdList::Append(std::string_view Id, uint32_t Hash, int Seen) {
  const auto Start = static_cast<uint32_t>(FText.size());
  FText.append(Id);
  FEntries.push_back({Start, static_cast<uint32_t>(Id.size()), Hash, Seen});
  if (FEntries.size() * LoadFactorInverse > FSlots.size())
    Rebuild(std::max(MinimumSlots, FSlots.size() * 2));
  else
    Place(Count() - 1);
}

void TSeenIdList::Place(int Index) {
  const std::size_t Mask = FSlots.size() - 1;
  std::size_t Slot = FEntries[static_cast<std::size_t>(Index)].Hash & Mask;
  while (FSlots[Slot] >= 0) Slot = (Slot + 1) & Mask;
  FSlots[Slot] = Index;
}

void TSeenIdList::Rebuild(std::size_t Capacity) {
  std::size_t Slots = MinimumSlots;
  while (Slots < Capacity || Slots < FEntries.size() * LoadFactorInverse) Slots *= 2;
  FSlots.assign(Slots, -1);
  // In list order: that keeps the entries of one hash ascending along their probe sequence.
  for (int I = 0; I < Count(); ++I) Place(I);
}

void TSeenIdList::Truncate(int NewCount) {
  const std::size_t Mask = FSlots.size() - 1;
  while (Count() > NewCount) {
    // The last entry placed is the only one whose removal leaves no gap in
    // another's probe sequence: none was placed after it.
    const int Index = Count() - 1;
    std::size_t Slot = FEntries.back().Hash & Mask;
    while (FSlots[Slot] != Index) Slot = (Slot + 1) & Mask;
    FSlots[Slot] = -1;
    FEntries.pop_back();
  }
  FText.resize(FEntries.empty() ? 0 : FEntries.back().Start + FEntries.back().Length);
}

bool TSeenIdList::RemoveUnseen() {
  if (std::none_of(FEntries.begin(), FEntries.end(), [](const TEntry& Entry) { return Entry.Seen == 0; })) return false;
  std::string Text;
  std::size_t Kept = 0;
  for (const TEntry& Entry : FEntries) {
    if (Entry.Seen == 0) continue;
    TEntry& Moved = FEntries[Kept++];
    const auto Start = static_cast<uint32_t>(Text.size());
    Text.append(IdOf(Entry));
    Moved = {Start, Entry.Length, Entry.Hash, Entry.Seen};
  }
  FText = std::move(Text);
  FEntries.resize(Kept);
  Rebuild(MinimumSlots);
  return true;
}

void TSeenIdList::ClearSeen() {
  for (TEntry& Entry : FEntries) Entry.Seen = 0;
}

void TSeenIdList::LoadFromText(std::string Text) {
  FEntries.clear();
  FSlots.clear();
  FCollationHash = false;
  FText = std::move(Text);
  std::size_t Lines = 0;
  ForEachCacheLine(FText, [&](std::size_t, std::size_t) { ++Lines; });
  FEntries.reserve(Lines);
  bool Ascii = true;
  ForEachCacheLine(FText, [&](std::size_t Start, std::size_t Length) {
    const std::string_view Id(FText.data() + Start, Length);
    Ascii = Ascii && IsPrintableAscii(Id);
    FEntries.push_back({static_cast<uint32_t>(Start), static_cast<uint32_t>(Length), 0, 0});
  });
  FCollationHash = !Ascii;
  for (TEntry& Entry : FEntries) Entry.Hash = FCollationHash ? FCollation.Hash(IdOf(Entry)) : AsciiHash(IdOf(Entry));
  Rebuild(MinimumSlots);
}

std::string TSeenIdList::SaveToText() const {
  std::string Text;
  Text.reserve(FText.size() + 2 * FEntries.size());
  for (const TEntry& Entry : FEntries) {
    Text.append(IdOf(Entry));
    Text += "\r\n";
  }
  return Text;
}

std::vector<std::string> ParseCacheText(const std::string& Text) {
  std::vector<std::string> Ids;
  ForEachCacheLine(Text, [&](std::size_t Start, std::size_t Length) { Ids.push_back(Text.substr(Start, Length)); });
  return Ids;
}
