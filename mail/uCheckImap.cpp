// The check of one IMAP account against its cache of seen ids.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/uData.h"
#include "mail/uAccountCache.h"
#include "mail/uMessageCache.h"

namespace {

// A message's id in the cache: the UID is only unique together with the
// mailbox's UIDVALIDITY, so a mailbox that was rebuilt never matches the
// ids it had before.
std::string MessageId(uint32_t UidValidity, uint32_t Uid) {
  return std::to_string(UidValidity) + "." + std::to_string(Uid);
}

// What tells an announced message again once its UID no longer can, when
// the server has given the mailbox a new UIDVALIDITY (some give one at every
// read-only session): its Message-ID, or without one its sender, date and
// size. Hashed, so that the cache line stays short and holds no line break.
std::string Fingerprint(const TImapClient::TSummary& Summary) {
  const std::string Text = !Summary.MessageId.empty()
                               ? "m" + Summary.MessageId
                               : "h" + Summary.From + "\n" + Summary.Date + "\n" + std::to_string(Summary.Bytes);
  // FNV-1a, 64 bits.
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char C : Text) {
    Hash ^= C;
    Hash *= 1099511628211ull;
  }
  static const char Digits[] = "0123456789abcdef";
  std::string Result(16, '0');
  for (int I = 15; I >= 0; --I, Hash >>= 4) Result[static_cast<std::size_t>(I)] = Digits[Hash & 15];
  return Result;
}

// The cache line that keeps a message's fingerprint, right after its id's
// line. To a reader that knows only ids it is one that no message has, and
// it goes at the end of that reader's next complete check.
std::string FingerprintLine(const std::string& Id, const std::string& Print) { return Id + " #" + Print; }

// The fingerprint lines of a loaded cache: by the id they belong to, and by
// fingerprint for those of another UIDVALIDITY than the mailbox has now.
struct TFingerprints {
  std::unordered_map<std::string, int> OfId;
  std::unordered_map<std::string, int> Earlier;

  TFingerprints(const TSeenIdList& Seen, uint32_t Validity) {
    const std::string Current = std::to_string(Validity) + ".";
    for (int I = 0; I < Seen.Count(); ++I) {
      const std::string_view Line = Seen.Id(I);
      const std::size_t Mark = Line.find(" #");
      if (Mark == std::string_view::npos) continue;
      const std::string Id(Line.substr(0, Mark));
      OfId.emplace(Id, I);
      if (Id.compare(0, Current.size(), Current) != 0) Earlier.emplace(std::string(Line.substr(Mark + 2)), I);
    }
  }
};

}  // namespace

bool TdmResource::CheckImapAccount(const std::string& AccountId) {
  // Named in the record of a failure that does not name it itself.
  std::string Server;
  return GuardAccountCheck(*this, AccountId, Server, [&]() -> bool {
    FAccountId = AccountId;
    std::string CacheFile = GetCacheFileName(AccountId);
    TImapClient Imap;
    struct TClientHolder {
      TdmResource& Data;
      ~TClientHolder() { Data.FImap = nullptr; }
    } Holder{*this};
    FImap = &Imap;
    if (LoadImapAccount(AccountId) != cmUnique) return false;
    Server = Imap.Host;
    Imap.OnAuthenticationNeeded = [this](bool& Handled) { Pop3Authenticate(Handled); };
    Imap.OnAuthenticationFailed = [this](bool& Handled) { Pop3Authenticate(Handled); };
    Imap.OnEncryptionDecision = [this](bool Offered, bool& Required) { Pop3EncryptionDecision(Offered, Required); };
    Imap.OnAuthenticationSucceeded = [this] { Pop3AuthenticationSucceeded(); };

    TAccountCache Cached(*this, CacheFile);
    TSeenIdList& Seen = Cached.Seen;
    bool& Changed = Cached.Changed;
    bool Result = false;
    // Whatever this check adds is saved, also when it fails half-way.
    auto Save = [&] { Cached.Save(); };
    // Messages not in the list before; the unseen ones count once their
    // summary has come, so a failure leaves the rest to be news next time.
    std::vector<TImapClient::TMessage> Fresh;
    // The fingerprint of each unseen fresh message whose summary came.
    std::map<uint32_t, std::string> Summarised;
    uint32_t Validity = 0;
    bool Added = false;
    auto AddFresh = [&] {
      if (Added) return;
      Added = true;
      for (const TImapClient::TMessage& Message : Fresh) {
        auto Print = Summarised.find(Message.Uid);
        if (!Message.Seen && Print == Summarised.end()) continue;
        const std::string Id = MessageId(Validity, Message.Uid);
        Seen.Add(Id, 1);
        if (Print != Summarised.end()) Seen.Add(FingerprintLine(Id, Print->second), 1);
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
        TFingerprints Prints(Seen, Validity);
        // A message read elsewhere before this check is no news; it is
        // remembered all the same, so that it stays no news when it is
        // marked unread again. New ids join the list in server order.
        for (const TImapClient::TMessage& Message : Messages) {
          const std::string Id = MessageId(Validity, Message.Uid);
          int Index = Seen.IndexOf(Id);
          if (Index < 0) {
            Fresh.push_back(Message);
            continue;
          }
          Seen.MarkSeen(Index);
          auto Print = Prints.OfId.find(Id);
          if (Print != Prints.OfId.end()) Seen.MarkSeen(Print->second);
        }
        std::vector<uint32_t> Unseen;
        for (const TImapClient::TMessage& Message : Fresh)
          if (!Message.Seen) Unseen.push_back(Message.Uid);
        Imap.FetchSummaries(Unseen, [&](const TImapClient::TSummary& Summary) {
          std::string Print = Fingerprint(Summary);
          // Announced under the mailbox's earlier UIDVALIDITY.
          const bool Known = Prints.Earlier.count(Print) > 0;
          Summarised[Summary.Uid] = std::move(Print);
          if (Known) return;
          if (Summary.SenderCut)
            LogException(Exception(
                Format("IMAP message %u of account %s on %s: its From field is longer than %u bytes; it is announced "
                       "without a sender",
                       {Summary.Uid, AccountId, Imap.Host, static_cast<uint32_t>(TImapClient::SummaryHeaderLimit)})));
          Cached.CountNew(Summary.From, Summary.Bytes);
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
      NoteImapCheck(AccountId, Imap);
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
  });
}
