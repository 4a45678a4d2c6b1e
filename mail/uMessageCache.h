// The seen-id list of one account and its ".mil" cache file format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How ids are compared. Equal decides; Hash must give the same value for
// every two ids that Equal finds equal (it may give the same value for
// others too).
struct TIdCollation {
  uint32_t (*Hash)(std::string_view Id);
  bool (*Equal)(std::string_view A, std::string_view B);
};

// The user locale's case-insensitive comparison, AnsiSameText, the one
// TStringList::IndexOf makes (mail/uMessageCacheFile.cpp).
TIdCollation UserLocaleCollation();

// Ids in list order, each with a seen counter; duplicates allowed. A lookup
// finds the first entry equal to the id, as a search from the start would,
// but through a hash table.
//
// While every id involved is printable ASCII the table is keyed by the ids'
// letters and digits with ASCII case folded: two such ids the locale calls
// equal always share that key, and it costs no call into the system. The
// first other id (in a lookup or an addition) moves the whole list over to
// the collation's own hash, which also relates ids across the two kinds.
class TSeenIdList {
 public:
  explicit TSeenIdList(TIdCollation Collation);

  int Count() const { return static_cast<int>(FEntries.size()); }
  std::string_view Id(int Index) const { return IdOf(FEntries[static_cast<std::size_t>(Index)]); }
  int Seen(int Index) const { return FEntries[static_cast<std::size_t>(Index)].Seen; }

  // The first entry equal to Id, -1 when there is none.
  int IndexOf(std::string_view Id);
  void MarkSeen(int Index) { ++FEntries[static_cast<std::size_t>(Index)].Seen; }
  void Add(std::string_view Id, int Seen);
  // IndexOf, then MarkSeen, or Add(Id, 1) when there is no such entry, with
  // one hash for both; true when Id was added.
  bool MarkSeenOrAdd(std::string_view Id);
  // Drops the entries from Count on (the last ones added).
  void Truncate(int Count);
  // Deletes every entry still unseen; true when there was one.
  bool RemoveUnseen();
  // Every entry back to unseen.
  void ClearSeen();

  // Replaces the entries with the ids of a cache file's text, all unseen.
  // The ids stay in the text they came in: no copy of each.
  void LoadFromText(std::string Text);
  // Every id followed by CR LF; nothing for no ids.
  std::string SaveToText() const;

 private:
  struct TEntry {
    uint32_t Start;  // in FText
    uint32_t Length;
    uint32_t Hash;
    int32_t Seen;
  };
  std::string_view IdOf(const TEntry& Entry) const { return {FText.data() + Entry.Start, Entry.Length}; }
  uint32_t HashOf(std::string_view Id);
  int Find(std::string_view Id, uint32_t Hash) const;
  void Append(std::string_view Id, uint32_t Hash, int Seen);
  void Place(int Index);
  void Rebuild(std::size_t Capacity);
  void UseCollationHash();

  TIdCollation FCollation;
  bool FCollationHash = false;
  // The ids' bytes; an entry's id is a piece of it.
  std::string FText;
  std::vector<TEntry> FEntries;
  // Open addressing: entry indices, -1 for a free slot. Entries of one hash
  // lie along its probe sequence in ascending order, so the first equal
  // entry found is the first in the list.
  std::vector<int32_t> FSlots;
};

// The ids of a cache file's text: lines end at CR, LF or CR LF, a line with
// a NUL in it is damaged and skipped, an empty line is an empty id, the last
// line end adds nothing.
std::vector<std::string> ParseCacheText(const std::string& Text);

// The cache file (mail/uMessageCacheFile.cpp). Reading a missing file gives
// an empty text; so does a file larger than any cache, after it has been
// renamed to DamagedCacheFileName beside itself and logged (EReadError when
// it cannot be renamed). Writing replaces the file in one step: the text goes to a
// temporary file beside it first, so a failed write leaves the old file as
// it was.
std::string ReadCacheFile(const std::string& FileName);
std::string DamagedCacheFileName(const std::string& FileName);
void WriteCacheFile(const std::string& FileName, const std::string& Text);

// The temporary files of cache writes in Directory that were stopped before
// they ended (the process killed, the machine off): their total size, and
// their removal, which every cache write does first.
int64_t CacheLeftoverBytes(const std::string& Directory);
void RemoveCacheLeftovers(const std::string& Directory);

// Called as a write of FileName reaches each of its steps: "create" (the
// temporary file made), "write" (its first piece written), "close" and
// "replace" (the file in its place). The program sets none; a test build
// sets one to stop the process exactly there.
using TCacheWriteStep = void (*)(const char* Step, const std::string& FileName);
extern TCacheWriteStep CacheWriteStep;
