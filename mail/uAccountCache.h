// What the check of every account does with its cache of seen ids, whatever
// its protocol: the list loaded, the new mail counted, the list saved.
#pragma once

#include <cstdint>
#include <string>

#include "core/uData.h"
#include "mail/uMessageCache.h"

class TAccountCache {
 public:
  // The list as the cache file holds it, or as memory holds it when the
  // file's last write failed.
  TAccountCache(TdmResource& Data, std::string CacheFile);
  TAccountCache(const TAccountCache&) = delete;
  TAccountCache& operator=(const TAccountCache&) = delete;

  TSeenIdList Seen;
  // The list holds what its file does not.
  bool Changed = false;

  // A new message, into the check's tally and into this account's share of it.
  void CountNew(const std::string& From, int64_t Bytes);
  // Writes the list when it changed, or when an earlier write failed. Its
  // new mail's announcement is saved first, as the file will count it as
  // seen. A write that fails costs neither the announcement nor the ids:
  // they stay in memory, the failure is logged once, and the write is tried
  // again at the next check.
  void Save();

 private:
  TdmResource& FData;
  std::string FCacheFile;
  const int32_t FCountBefore;
  const int64_t FSizeBefore;
  std::string FFirstSender;
};

// The log text of a failure inside an account's check that does not name
// the account itself.
std::string AccountFailureText(const std::string& AccountId, const std::string& Server, const std::string& What);
