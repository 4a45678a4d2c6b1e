// What the check of every account does with its cache of seen ids.
#include "mail/uAccountCache.h"

#include <utility>

namespace {

std::string LoadedText(TdmResource& Data, const std::string& CacheFile) {
  auto Unsaved = Data.FUnsavedCaches.find(CacheFile);
  return Unsaved != Data.FUnsavedCaches.end() ? Unsaved->second : ReadCacheFile(CacheFile);
}

}  // namespace

TAccountCache::TAccountCache(TdmResource& Data, std::string CacheFile)
    : Seen(UserLocaleCollation()),
      FData(Data),
      FCacheFile(std::move(CacheFile)),
      FCountBefore(Data.FNewCount),
      FSizeBefore(Data.FNewSize) {
  Seen.LoadFromText(LoadedText(Data, FCacheFile));
}

void TAccountCache::CountNew(const std::string& From, int64_t Bytes) {
  if (FData.FNewCount == FCountBefore) FFirstSender = From;
  FData.CountNewMessage(From, Bytes);
}

void TAccountCache::Save() {
  if (!Changed && !FData.FUnsavedCaches.count(FCacheFile)) return;
  const std::string Text = Seen.SaveToText();
  // Without the record the mail is still found at the next check: its
  // failure fails nothing.
  if (FData.FNewCount > FCountBefore) {
    try {
      FData.SavePendingAnnouncement(FCacheFile, Text, FData.FNewCount - FCountBefore, FData.FNewSize - FSizeBefore,
                                    FFirstSender);
    } catch (const Exception& E) {
      FData.LogException(E);
    }
  }
  try {
    WriteCacheFile(FCacheFile, Text);
    FData.FUnsavedCaches.erase(FCacheFile);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    // Once, not at every cycle while the file stays closed.
    if (!FData.FUnsavedCaches.count(FCacheFile)) FData.LogException(E);
    FData.FUnsavedCaches[FCacheFile] = Text;
  }
}

std::string AccountFailureText(const std::string& AccountId, const std::string& Server, const std::string& What) {
  return "Mail check of account " + AccountId + (Server.empty() ? "" : " on " + Server) + " failed: " + What;
}
