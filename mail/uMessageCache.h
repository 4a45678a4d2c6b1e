// The seen-id list of one account and its ".mil" cache file format.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// How ids are compared. Equal decides; Key must give the same text for every
// two ids that Equal finds equal (it may give the same text for others too).
struct TIdCollation {
  std::function<std::string(const std::string&)> Key;
  std::function<bool(const std::string&, const std::string&)> Equal;
};

// The user locale's case-insensitive comparison, AnsiSameText, the one
// TStringList::IndexOf makes (mail/uMessageCacheFile.cpp).
TIdCollation UserLocaleCollation();

// Ids in list order, each with a seen counter; duplicates allowed. A lookup
// finds the first entry equal to the id, as a search from the start would,
// but through a hash of the ids' keys.
class TSeenIdList {
 public:
  explicit TSeenIdList(TIdCollation Collation);

  int Count() const { return static_cast<int>(FEntries.size()); }
  const std::string& Id(int Index) const { return FEntries[static_cast<std::size_t>(Index)].Id; }
  int Seen(int Index) const { return FEntries[static_cast<std::size_t>(Index)].Seen; }

  // The first entry equal to Id, -1 when there is none.
  int IndexOf(const std::string& Id) const;
  void MarkSeen(int Index) { ++FEntries[static_cast<std::size_t>(Index)].Seen; }
  void Add(const std::string& Id, int Seen);
  // IndexOf, then MarkSeen, or Add(Id, 1) when there is no such entry, with
  // one key for both; true when Id was added.
  bool MarkSeenOrAdd(const std::string& Id);
  // Drops the entries from Count on (the last ones added).
  void Truncate(int Count);
  // Deletes every entry still unseen; true when there was one.
  bool RemoveUnseen();

  // Replaces the entries with the ids of a cache file's text, all unseen.
  void LoadFromText(const std::string& Text);
  // Every id followed by CR LF; nothing for no ids.
  std::string SaveToText() const;

 private:
  struct TEntry {
    std::string Id;
    std::string Key;
    int Seen;
  };
  int Find(const std::string& Id, const std::string& Key) const;
  void Append(const std::string& Id, std::string Key, int Seen);
  void Rebuild();
  TIdCollation FCollation;
  std::vector<TEntry> FEntries;
  // Key to the indices of its entries, ascending.
  std::unordered_map<std::string, std::vector<int>> FIndex;
};

// The ids of a cache file's text: lines end at CR, LF or CR LF, a NUL ends
// the text, an empty line is an empty id, the last line end adds nothing.
std::vector<std::string> ParseCacheText(const std::string& Text);

// The cache file (mail/uMessageCacheFile.cpp). Reading a missing file gives
// an empty text. Writing replaces the file in one step: the text goes to a
// temporary file beside it first, so a failed write leaves the old file as
// it was.
std::string ReadCacheFile(const std::string& FileName);
void WriteCacheFile(const std::string& FileName, const std::string& Text);
