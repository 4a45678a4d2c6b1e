// New mail pushed by IMAP servers (IDLE, RFC 2177): one connection per IMAP
// account idles on INBOX between the check cycles, and news of a new
// message starts that account's check at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imap/Imap.h"
#include "sys/Win32.h"
#include "ui/Timer.h"

class TdmResource;

class TImapPush {
 public:
  // An idle is renewed before the 30 minutes after which a server may end it.
  static constexpr uint32_t RenewInterval = 25 * 60 * 1000;
  // A dropped connection is opened again after a pause that doubles up to a cap.
  static constexpr uint32_t DefaultFirstPause = 5 * 1000;
  static constexpr uint32_t DefaultMaxPause = 10 * 60 * 1000;
  // Whatever its server does, an account gets no more than Budget
  // connections (idles and the checks their news start) in any Window.
  static constexpr uint32_t DefaultWindow = 60 * 1000;
  static constexpr std::size_t Budget = 5;
  // News in a burst gives one check.
  static constexpr uint32_t Settle = 250;

  // Milliseconds; the defaults unless a test asks for others.
  struct TTimings {
    uint32_t FirstPause = DefaultFirstPause;
    uint32_t MaxPause = DefaultMaxPause;
    uint32_t Renew = RenewInterval;
    uint32_t Window = DefaultWindow;
    // The bound of each conversation on an idle connection; 0 leaves it to
    // the client, which derives it from the account's time-out.
    int32_t Conversation = 0;
  };

  explicit TImapPush(TdmResource& Data);
  TImapPush(TdmResource& Data, const TTimings& Timings);
  ~TImapPush();
  TImapPush(const TImapPush&) = delete;
  TImapPush& operator=(const TImapPush&) = delete;

  // What a check of the account has just seen: whether its server can push,
  // and the mailbox that an idle opened later is compared with.
  void Checked(const std::string& AccountId, const TImapClient& Imap);
  // Lets go of accounts that are gone, and has every IMAP account whose
  // last check saw IDLE idle soon: never inside the caller, which is the
  // check cycle.
  void Refresh();
  // How many accounts idle now.
  int Idling() const;

 private:
  struct TIdler;
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  static void CALLBACK Signalled(void* Context, BOOLEAN TimedOut);
  TIdler* Find(uint32_t Key);
  TIdler& IdlerFor(const std::string& AccountId);
  // A check, its window, or work of the push's own runs: the push neither
  // opens nor reads its connections now.
  bool Deferred() const;
  // Counts a connection against the account's budget; false when there is
  // none left in the window.
  bool Spend(TIdler& Idler);
  void Open(TIdler& Idler);
  void Close(TIdler& Idler);
  void Arm(TIdler& Idler);
  void Disarm(TIdler& Idler);
  void Failed(TIdler& Idler, const Exception& E);
  void CheckSoon(TIdler& Idler);
  void DataArrived(uint32_t Key);
  // Reads what the idles have received, a bounded slice at a time.
  void Drain();
  void Tick();
  void RunPendingChecks();
  // Sets the timer to the next renewal or opening that is due; off when none is.
  void Schedule();

  TdmResource& FData;
  TTimings FTimings;
  HWND FWindow = nullptr;
  std::vector<std::unique_ptr<TIdler>> FIdlers;
  uint32_t FNextKey = 1;
  TTimer* FTimer = nullptr;
  TTimer* FSettle = nullptr;
  TTimer* FDrain = nullptr;
  bool FBusy = false;
};
