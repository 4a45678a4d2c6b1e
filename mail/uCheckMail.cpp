// The check of every account: new mail counted, seen ids kept.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "core/uData.h"
#include "mail/uAccountCache.h"
#include "mail/uMessageCache.h"

namespace {

// How many summaries of a mode-all check are asked for at a time, so that a
// message count of any size never becomes a list of that size.
constexpr int32_t SummarySlice = 4096;

// One account's whole conversation is bounded, however its server paces the
// answers, so the accounts after it are still checked: at least a minute,
// more for an account given a long time-out.
constexpr int32_t MinConversationTimeOut = 60 * 1000;
constexpr int64_t TimeOutsPerConversation = 12;

int32_t ConversationTimeOutFor(int32_t TimeOut) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(TimeOutsPerConversation * TimeOut, MinConversationTimeOut, INT32_MAX));
}

// Connects, runs Talk and says goodbye; after a failure the goodbye is still
// tried, but the first failure is the one that is passed on.
template <class F>
void Converse(TNMPOP3& Pop3, F&& Talk) {
  Pop3.Connect();
  try {
    Talk();
  } catch (...) {
    try {
      Pop3.Disconnect();
    } catch (...) {
    }
    throw;
  }
  Pop3.Disconnect();
}

// CleanUniqueId without a copy for the usual id, which has nothing to clean
// but the line end of the reply it came in.
std::string_view CleanedId(TdmResource& Data, std::string_view Id, std::string& Cleaned) {
  std::string_view Plain = Id;
  while (!Plain.empty() && (Plain.back() == '\n' || Plain.back() == '\r')) Plain.remove_suffix(1);
  for (char C : Plain) {
    const auto Code = static_cast<unsigned char>(C);
    if (Code < 32 && Code != 9) {
      Cleaned = Data.CleanUniqueId(std::string(Id));
      return Cleaned;
    }
  }
  return Plain;
}

}  // namespace

std::string TdmResource::CleanUniqueId(const std::string& S) {
  std::string Result;
  Result.reserve(S.size());
  for (char C : S) {
    auto Code = static_cast<unsigned char>(C);
    if (Code >= 32 || Code == 9) Result += C;
  }
  return Result;
}

void TdmResource::CountNewMessage(const std::string& From, int64_t Bytes) {
  if (FNewCount == 0) FFirstSender = From;
  ++FNewCount;
  FNewSize += Bytes;
}

void TdmResource::ResetTally() {
  FNewCount = 0;
  FNewSize = 0;
  FFirstSender.clear();
  FNewAccounts.clear();
}

bool TdmResource::CheckMail() {
  TStringList Accounts;
  GetMailAccounts(Accounts);
  PurgePasswords(Accounts);
  ResetTally();
  KeepTrayAccounts(Accounts);
  bool Result = false;
  if (Accounts.Count() == 0) {
    UpdateTray();
    return false;
  }

  FPop3 = new TNMPOP3(this);
  struct TClientHolder {
    TdmResource& Data;
    ~TClientHolder() {
      Data.FPop3->Free();
      Data.FPop3 = nullptr;
    }
  } Holder{*this};
  FPop3->ServerMemory = FPop3Memory;
  FPop3->OnAuthenticationNeeded = [this](bool& Handled) { Pop3Authenticate(Handled); };
  FPop3->OnAuthenticationFailed = [this](bool& Handled) { Pop3Authenticate(Handled); };
  FPop3->OnEncryptionDecision = [this](bool Offered, bool& Required) { Pop3EncryptionDecision(Offered, Required); };
  FPop3->OnAuthenticationSucceeded = [this] { Pop3AuthenticationSucceeded(); };
  for (int I = 0; I < Accounts.Count(); ++I)
    if (CheckAndNoteAccount(Accounts[I])) Result = true;
  UpdateTray();
  return Result;
}

bool TdmResource::CheckAndNoteAccount(const std::string& AccountId) {
  FAccountFailure.clear();
  const bool Result = CheckAccount(AccountId);
  if (Result) FNewAccounts.push_back(AccountId);
  NoteAccountResult(AccountId, FAccountFailure);
  return Result;
}

bool TdmResource::CheckAccount(const std::string& AccountId) {
  // Named in the record of a failure that does not name it itself.
  std::string Server;
  // The server refused every way of asking for unique ids; the account
  // and its server, as FNoUniqueIdServers keeps them.
  bool NoUniqueIds = false;
  std::string IdServer;
  FRememberPassword = false;
  FPasswordToRemember.clear();
  return GuardAccountCheck(
      *this, AccountId, Server,
      [&]() -> bool {
        // IMAP accounts have a check of their own (mail/uCheckImap.cpp).
        if (IsImapAccount(AccountId)) return CheckImapAccount(AccountId);
        FAccountId = AccountId;
        std::string CacheFile = GetCacheFileName(AccountId);
        TCheckMode Mode = LoadAccount(AccountId);
        TNMPOP3& Pop3 = *FPop3;
        Server = Pop3.Host;
        IdServer = AccountId + " " + Pop3.Host + ":" + IntToStr(Pop3.Port);
        Pop3.PrefetchUniqueIds = Mode == cmUnique;
        Pop3.PrefetchSummaries = false;
        Pop3.ConversationTimeOut = ConversationTimeOutFor(Pop3.TimeOut);

        if (Mode == cmAll) {
          bool Result = false;
          Converse(Pop3, [&] {
            const int64_t Count = Pop3.MessageCount();
            std::vector<int32_t> Numbers;
            for (int64_t First = 1; First <= Count; First += SummarySlice) {
              Numbers.clear();
              for (int64_t N = First; N < First + SummarySlice && N <= Count; ++N)
                Numbers.push_back(static_cast<int32_t>(N));
              Pop3.FetchSummaries(
                  Numbers, [this](int32_t, const TSummary& Summary) { CountNewMessage(Summary.From, Summary.Bytes); });
            }
            Result = Count > 0;
          });
          return Result;
        }

        if (Mode != cmUnique) return false;

        TAccountCache Cached(*this, CacheFile);
        TSeenIdList& Seen = Cached.Seen;
        bool& Changed = Cached.Changed;
        // Knowing no id, the check will want the summary of about every message.
        Pop3.PrefetchSummaries = Seen.Count() == 0;
        bool Result = false;
        auto CountNew = [&](const TSummary& Summary) { Cached.CountNew(Summary.From, Summary.Bytes); };
        // Whatever this check adds is saved, also when it fails half-way.
        auto Save = [&] { Cached.Save(); };
        try {
          Converse(Pop3, [&] {
            // Taken for an empty mailbox, a count that cannot be read would
            // empty the cache, and the next check would announce every message
            // again.
            if (!Pop3.MessageCountKnown()) throw Exception("POP3 server gave no message count in its reply to STAT");
            const int32_t Count = Pop3.MessageCount();
            // The ids are decided as the listing arrives, in server order, as
            // the one-by-one walk would decide them. A new id enters the list
            // before its summary has come, so that a second copy on the server
            // counts as seen; a failure takes back the ids from the failed
            // message on.
            const int Loaded = Seen.Count();
            std::vector<int32_t> NewNumbers;
            std::string Cleaned;
            const bool Listed = Pop3.FetchUniqueIds([&](int32_t N, std::string_view Id) {
              if (Seen.MarkSeenOrAdd(CleanedId(*this, Id, Cleaned))) NewNumbers.push_back(N);
            });
            if (Listed && Count > 0) FNoUniqueIdServers.erase(IdServer);
            if (Listed) {
              std::size_t Counted = 0;
              try {
                Pop3.FetchSummaries(
                    NewNumbers,
                    [&](int32_t, const TSummary& Summary) {
                      CountNew(Summary);
                      ++Counted;
                      Changed = true;
                      Result = true;
                    },
                    true);
              } catch (...) {
                Seen.Truncate(Loaded + static_cast<int>(Counted));
                throw;
              }
            } else {
              // The listing did not stand in for the single commands: what it
              // marked and added is taken back (every loaded entry came in unseen).
              Seen.Truncate(Loaded);
              Seen.ClearSeen();
              for (int32_t N = 1; N <= Count; ++N) {
                std::string Id;
                try {
                  Id = CleanUniqueId(Pop3.FetchUniqueId(N));
                } catch (const Exception& E) {
                  // Refused for the first message too, with the conversation
                  // still standing: the server has no UIDL.
                  if (N != 1 || !Pop3.Connected()) throw;
                  NoUniqueIds = true;
                  throw Exception(
                      AccountFailureText(AccountId, Server,
                                         "the POP3 server has no UIDL, which leaving mail on the server needs (" +
                                             E.Message() + "); not logged again until it answers UIDL"));
                }
                if (N == 1) FNoUniqueIdServers.erase(IdServer);
                int Index = Seen.IndexOf(Id);
                if (Index >= 0) {
                  Seen.MarkSeen(Index);
                  continue;
                }
                Pop3.FetchSummary(N);
                CountNew(Pop3.Summary());
                Seen.Add(Id, 1);
                Changed = true;
                Result = true;
              }
            }
          });
          if (Seen.RemoveUnseen()) Changed = true;
        } catch (...) {
          try {
            Save();
          } catch (const Exception& E) {
            // Both failures belong in the log.
            LogException(E);
          }
          throw;
        }
        Save();
        return Result;
      },
      [&](const Exception&) {
        // One record an outage: the server stays without UIDL for every cycle.
        return NoUniqueIds && !FNoUniqueIdServers.insert(IdServer).second;
      });
}

void TdmResource::FailAccount(const Exception& E) {
  LogException(E);
  FAccountFailure = E.Message();
}
