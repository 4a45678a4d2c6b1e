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
  // Pauses and the renewal in milliseconds; DefaultFirstPause and DefaultMaxPause unless a test asks for others.
  explicit TImapPush(TdmResource& Data, uint32_t FirstPause = DefaultFirstPause, uint32_t MaxPause = DefaultMaxPause,
                     uint32_t Renew = RenewInterval);
  ~TImapPush();
  TImapPush(const TImapPush&) = delete;
  TImapPush& operator=(const TImapPush&) = delete;

  // Idles for every IMAP account that has a server announcing IDLE and a
  // remembered password, and lets go of accounts that are gone.
  void Refresh();
  // How many accounts idle now.
  int Idling() const;

  // An idle is renewed before the 30 minutes after which a server may end it.
  static constexpr uint32_t RenewInterval = 25 * 60 * 1000;
  // A dropped connection is opened again after a pause that doubles up to a cap.
  static constexpr uint32_t DefaultFirstPause = 5 * 1000;
  static constexpr uint32_t DefaultMaxPause = 10 * 60 * 1000;
  // News in a burst gives one check.
  static constexpr uint32_t Settle = 250;

 private:
  struct TIdler;
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  static void CALLBACK Signalled(void* Context, BOOLEAN TimedOut);
  TIdler* Find(uint32_t Key);
  void Open(TIdler& Idler);
  void Close(TIdler& Idler);
  void Arm(TIdler& Idler);
  void Disarm(TIdler& Idler);
  void Failed(TIdler& Idler, const Exception& E);
  void DataArrived(uint32_t Key);
  void Tick();
  void RunPendingChecks();
  // Sets the timer to the next renewal or reopening that is due; off when none is.
  void Schedule();

  TdmResource& FData;
  uint32_t FFirstPause;
  uint32_t FMaxPause;
  uint32_t FRenew;
  HWND FWindow = nullptr;
  std::vector<std::unique_ptr<TIdler>> FIdlers;
  uint32_t FNextKey = 1;
  TTimer* FTimer = nullptr;
  TTimer* FSettle = nullptr;
  bool FBusy = false;
};
