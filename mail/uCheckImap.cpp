// The check of one IMAP account against its cache of seen ids.
#include <set>
#include <string>
#include <vector>

#include "core/uData.h"
#include "mail/uMessageCache.h"

namespace {

// A message's id in the cache: the UID is only unique together with the
// mailbox's UIDVALIDITY, so a mailbox that was rebuilt never matches the
// ids it had before.
std::string MessageId(uint32_t UidValidity, uint32_t Uid) {
  return std::to_string(UidValidity) + "." + std::to_string(Uid);
}

}  // namespace

bool TdmResource::CheckImapAccount(const std::string& AccountId) {
  try {
    FAccountId = AccountId;
    std::string CacheFile = GetCacheFileName(AccountId);
    TImapClient Imap;
    struct TClientHolder {
      TdmResource& Data;
      ~TClientHolder() { Data.FImap = nullptr; }
    } Holder{*this};
    FImap = &Imap;
    if (LoadImapAccount(AccountId) != cmUnique) return false;
    Imap.OnAuthenticationNeeded = [this](bool& Handled) { Pop3Authenticate(Handled); };
    Imap.OnAuthenticationFailed = [this](bool& Handled) { Pop3Authenticate(Handled); };
    Imap.OnEncryptionDecision = [this](bool Offered, bool& Required) { Pop3EncryptionDecision(Offered, Required); };
    Imap.OnAuthenticationSucceeded = [this] { Pop3AuthenticationSucceeded(); };

    TSeenIdList Seen(UserLocaleCollation());
    Seen.LoadFromText(ReadCacheFile(CacheFile));
    bool Changed = false;
    bool Result = false;
    // Whatever this check adds is saved, also when it fails half-way.
    auto Save = [&] {
      if (Changed) WriteCacheFile(CacheFile, Seen.SaveToText());
    };
    // Messages not in the list before; the unseen ones count once their
    // summary has come, so a failure leaves the rest to be news next time.
    std::vector<TImapClient::TMessage> Fresh;
    std::set<uint32_t> Counted;
    uint32_t Validity = 0;
    bool Added = false;
    auto AddFresh = [&] {
      if (Added) return;
      Added = true;
      for (const TImapClient::TMessage& Message : Fresh) {
        if (!Message.Seen && Counted.count(Message.Uid) == 0) continue;
        Seen.Add(MessageId(Validity, Message.Uid), 1);
        Changed = true;
      }
    };
    try {
      Imap.Connect();
      try {
        Imap.ExamineInbox();
        std::vector<TImapClient::TMessage> Messages;
        Imap.FetchFlags(Messages);
        Validity = Imap.UidValidity();
        // A message read elsewhere before this check is no news; it is
        // remembered all the same, so that it stays no news when it is
        // marked unread again. New ids join the list in server order.
        for (const TImapClient::TMessage& Message : Messages) {
          int Index = Seen.IndexOf(MessageId(Validity, Message.Uid));
          if (Index >= 0)
            Seen.MarkSeen(Index);
          else
            Fresh.push_back(Message);
        }
        std::vector<uint32_t> Unseen;
        for (const TImapClient::TMessage& Message : Fresh)
          if (!Message.Seen) Unseen.push_back(Message.Uid);
        Imap.FetchSummaries(Unseen, [&](const TImapClient::TSummary& Summary) {
          CountNewMessage(Summary.From, Summary.Bytes);
          Counted.insert(Summary.Uid);
          Result = true;
        });
        AddFresh();
      } catch (...) {
        try {
          Imap.Disconnect();
        } catch (...) {
        }
        throw;
      }
      Imap.Disconnect();
      if (Seen.RemoveUnseen()) Changed = true;
    } catch (...) {
      try {
        AddFresh();
        Save();
      } catch (const Exception& E) {
        // Both failures belong in the log.
        LogException(E);
      }
      throw;
    }
    Save();
    return Result;
  } catch (const EAbort&) {
    // The application is closing: the cycle unwinds without a trace.
    throw;
  } catch (const Exception& E) {
    FailAccount(E);
    return false;
  }
}
