// What the check of every account does with its cache of seen ids, whatever
// its protocol: the list loaded, the new mail counted, the list saved.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

// Runs the check of one account, whatever its protocol: anything that fails
// inside it ends this account's check only, logged with the account (and
// Server, once Check has named it) and kept for the tray; the application
// closing unwinds the cycle without a trace. A failure for which Logged
// answers true was logged when its outage began: it is kept, not logged.
template <class F, class L>
bool GuardAccountCheck(TdmResource& Data, const std::string& AccountId, const std::string& Server, F&& Check,
                       L&& Logged) {
  try {
    return Check();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    if (Logged(E)) {
      Data.FAccountFailure = E.Message();
      return false;
    }
    Data.FailAccount(E);
    return false;
  } catch (const std::exception& E) {
    // Memory running out or a library call failing: nothing else in the
    // record would say which account.
    Data.FailAccount(Exception(AccountFailureText(AccountId, Server, E.what())));
    return false;
  } catch (...) {
    Data.FailAccount(Exception(AccountFailureText(AccountId, Server, "unknown exception")));
    return false;
  }
}

template <class F>
bool GuardAccountCheck(TdmResource& Data, const std::string& AccountId, const std::string& Server, F&& Check) {
  return GuardAccountCheck(Data, AccountId, Server, std::forward<F>(Check), [](const Exception&) { return false; });
}
