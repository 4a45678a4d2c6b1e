// New mail pushed by IMAP servers: the idle connections of the resident.
#include "core/uImapPush.h"

#include <algorithm>

#include "core/uData.h"
#include "ui/WindowClass.h"

namespace {

const char kPushWindowClass[] = "TImapPushWindow";
// Posted from the system's wait thread: an idling connection has news.
constexpr UINT WM_IMAPDATA = WM_APP + 1;
// The timer never fires sooner than this after it was set.
constexpr uint32_t MinTimerDelay = 50;
// How soon a renewal or reopening that met a running check tries again.
constexpr uint32_t BusyRetry = 1000;

}  // namespace

struct TImapPush::TIdler {
  uint32_t Key = 0;
  std::string AccountId;
  std::unique_ptr<TImapClient> Client;
  HANDLE Wait = nullptr;
  HWND Window = nullptr;
  DWORD IdleSince = 0;
  // When the connection is down: when to try again, and how long the pause is.
  DWORD RetryAt = 0;
  uint32_t Pause = 0;
  bool Down = false;
  // The failure of this outage has been logged.
  bool Logged = false;
  bool CheckPending = false;
  // The server cannot push: asked no more while the program runs.
  bool NoIdle = false;
};

TImapPush::TImapPush(TdmResource& Data, uint32_t FirstPause, uint32_t MaxPause, uint32_t Renew)
    : FData(Data), FFirstPause(FirstPause), FMaxPause(MaxPause), FRenew(Renew) {
  EnsureWindowClass(kPushWindowClass, StaticWndProc);
  FWindow = CreateWindowExA(0, kPushWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
  if (!FWindow) RaiseLastOSError();
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  FTimer = new TTimer(nullptr);
  FTimer->SetEnabled(false);
  FTimer->SetOnTimer([this](TComponent*) { Tick(); });
  FSettle = new TTimer(nullptr);
  FSettle->SetEnabled(false);
  FSettle->SetInterval(Settle);
  FSettle->SetOnTimer([this](TComponent*) { RunPendingChecks(); });
}

TImapPush::~TImapPush() {
  FTimer->Free();
  FSettle->Free();
  for (auto& Idler : FIdlers) Close(*Idler);
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  DestroyWindow(FWindow);
}

int TImapPush::Idling() const {
  int Count = 0;
  for (const auto& Idler : FIdlers)
    if (Idler->Client && Idler->Client->Connected()) ++Count;
  return Count;
}

TImapPush::TIdler* TImapPush::Find(uint32_t Key) {
  for (auto& Idler : FIdlers)
    if (Idler->Key == Key) return Idler.get();
  return nullptr;
}

void CALLBACK TImapPush::Signalled(void* Context, BOOLEAN) {
  // The system's wait thread: it only passes the news on to the window thread.
  auto* Idler = static_cast<TIdler*>(Context);
  PostMessageA(Idler->Window, WM_IMAPDATA, Idler->Key, 0);
}

LRESULT CALLBACK TImapPush::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Push = reinterpret_cast<TImapPush*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
  if (Msg == WM_IMAPDATA && Push) {
    if (Application)
      Application->Dispatch(nullptr, [Push, WParam] { Push->DataArrived(static_cast<uint32_t>(WParam)); });
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

void TImapPush::Arm(TIdler& Idler) {
  Disarm(Idler);
  void* Event = Idler.Client ? Idler.Client->DataEvent() : nullptr;
  if (!Event) return;
  Idler.Window = FWindow;
  if (!RegisterWaitForSingleObject(&Idler.Wait, Event, Signalled, &Idler, INFINITE, WT_EXECUTEONLYONCE))
    Idler.Wait = nullptr;
}

void TImapPush::Disarm(TIdler& Idler) {
  if (!Idler.Wait) return;
  // Waits for a callback under way: the idler must outlive it.
  UnregisterWaitEx(Idler.Wait, INVALID_HANDLE_VALUE);
  Idler.Wait = nullptr;
}

void TImapPush::Close(TIdler& Idler) {
  Disarm(Idler);
  if (Idler.Client) Idler.Client->Close();
}

void TImapPush::Failed(TIdler& Idler, const Exception& E) {
  Close(Idler);
  Idler.Down = true;
  Idler.Pause = Idler.Pause == 0 ? FFirstPause : std::min(FMaxPause, Idler.Pause * 2);
  Idler.RetryAt = GetTickCount() + Idler.Pause;
  // One outage, one record: a server that stays away must not fill the log.
  if (!Idler.Logged) {
    Idler.Logged = true;
    FData.LogException(E);
  }
}

void TImapPush::Open(TIdler& Idler) {
  Close(Idler);
  Idler.Client = std::make_unique<TImapClient>();
  // Loading fills the client being worked on; whatever was there before is
  // back afterwards.
  struct TRestore {
    TdmResource& Data;
    TImapClient* Client;
    ~TRestore() { Data.FImap = Client; }
  } Restore{FData, FData.FImap};
  FData.FImap = Idler.Client.get();
  FData.LoadImapAccount(Idler.AccountId);
  FData.FImap = Restore.Client;
  TImapClient& Client = *Idler.Client;
  // A cycle may run while this connects: the decision names its account itself.
  Client.OnEncryptionDecision = [this, Id = Idler.AccountId, Host = Client.Host](bool Offered, bool& Required) {
    FData.AccountEncryptionDecision(Id, Host, Offered, Required);
  };
  // Without a remembered password the idle stays away: no logon dialog
  // between the cycles.
  if (Client.Password.empty() || Client.UserID.empty()) return;
  Client.Connect();
  if (!Client.HasCapability("IDLE")) {
    Client.Disconnect();
    Idler.NoIdle = true;
    return;
  }
  Client.ExamineInbox();
  Client.StartIdle();
  Idler.IdleSince = GetTickCount();
  if (Idler.Down && Idler.Logged) {
    // Mail may have come while the connection was down.
    Idler.CheckPending = true;
    FSettle->SetEnabled(true);
  }
  Idler.Down = false;
  Idler.Logged = false;
  Idler.Pause = 0;
  Arm(Idler);
}

void TImapPush::Refresh() {
  if (FBusy) return;
  FBusy = true;
  struct TDone {
    bool& Busy;
    ~TDone() { Busy = false; }
  } Done{FBusy};
  TStringList Accounts;
  FData.GetMailAccounts(Accounts);
  // Accounts that are gone, or no longer IMAP, let go of their idle.
  for (std::size_t I = FIdlers.size(); I-- > 0;) {
    const std::string& Id = FIdlers[I]->AccountId;
    if (Accounts.IndexOf(Id) < 0 || !FData.IsImapAccount(Id)) {
      Close(*FIdlers[I]);
      FIdlers.erase(FIdlers.begin() + static_cast<std::ptrdiff_t>(I));
    }
  }
  for (int I = 0; I < Accounts.Count(); ++I) {
    const std::string Id = Accounts[I];
    if (!FData.IsImapAccount(Id)) continue;
    TIdler* Idler = nullptr;
    for (auto& Known : FIdlers)
      if (Known->AccountId == Id) Idler = Known.get();
    if (!Idler) {
      FIdlers.push_back(std::make_unique<TIdler>());
      Idler = FIdlers.back().get();
      Idler->Key = FNextKey++;
      Idler->AccountId = Id;
    } else if (Idler->NoIdle || Idler->Down || (Idler->Client && Idler->Client->Connected())) {
      // Idling already, unable to, or to be reopened by the timer after its pause.
      continue;
    }
    try {
      Open(*Idler);
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& E) {
      Failed(*Idler, E);
    }
  }
  Schedule();
}

void TImapPush::DataArrived(uint32_t Key) {
  TIdler* Idler = Find(Key);
  if (!Idler || !Idler->Client || !Idler->Client->Connected()) return;
  // News for an idle that is being renewed or reopened meanwhile is read there.
  if (!Idler->Wait) return;
  UnregisterWait(Idler->Wait);
  Idler->Wait = nullptr;
  try {
    bool Mail = false;
    while (Idler->Client->DataReady())
      if (Idler->Client->ReadIdleResponse()) Mail = true;
    if (Mail) {
      Idler->CheckPending = true;
      // Restarted by each piece of news: a burst gives one check.
      FSettle->SetEnabled(false);
      FSettle->SetEnabled(true);
    }
    Arm(*Idler);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    Failed(*Idler, E);
  }
  Schedule();
}

void TImapPush::Tick() {
  if (FBusy) return;
  // A check under way owns the account being worked on: reopening waits.
  if (FData.FPop3 || FData.FImap) {
    FTimer->SetEnabled(false);
    FTimer->SetInterval(BusyRetry);
    FTimer->SetEnabled(true);
    return;
  }
  FBusy = true;
  struct TDone {
    bool& Busy;
    ~TDone() { Busy = false; }
  } Done{FBusy};
  const DWORD Now = GetTickCount();
  for (auto& Item : FIdlers) {
    TIdler& Idler = *Item;
    try {
      if (Idler.Down && static_cast<int32_t>(Now - Idler.RetryAt) >= 0) {
        Open(Idler);
      } else if (Idler.Client && Idler.Client->Connected() && Now - Idler.IdleSince >= FRenew) {
        Disarm(Idler);
        // News that comes between DONE and the next IDLE still counts.
        const uint32_t Known = Idler.Client->Exists();
        Idler.Client->StopIdle();
        Idler.Client->StartIdle();
        if (Idler.Client->Exists() > Known) {
          Idler.CheckPending = true;
          FSettle->SetEnabled(true);
        }
        Idler.IdleSince = GetTickCount();
        Arm(Idler);
      }
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& E) {
      Failed(Idler, E);
    }
  }
  Schedule();
}

void TImapPush::Schedule() {
  const DWORD Now = GetTickCount();
  bool Any = false;
  uint32_t Next = 0;
  for (const auto& Idler : FIdlers) {
    DWORD Due;
    if (Idler->Down)
      Due = Idler->RetryAt;
    else if (Idler->Client && Idler->Client->Connected())
      Due = Idler->IdleSince + FRenew;
    else
      continue;
    const int32_t Left = static_cast<int32_t>(Due - Now);
    const uint32_t Delay = Left > 0 ? static_cast<uint32_t>(Left) : 0;
    Next = Any ? std::min(Next, Delay) : Delay;
    Any = true;
  }
  FTimer->SetEnabled(false);
  if (!Any) return;
  FTimer->SetInterval(std::max(Next, MinTimerDelay));
  FTimer->SetEnabled(true);
}

void TImapPush::RunPendingChecks() {
  FSettle->SetEnabled(false);
  // A cycle or a window already under way goes first: the cycle's timer is
  // off while it runs, and so is this one while its own check or window is.
  if (FBusy || !FData.tiChecking->Enabled() || FData.FPop3 || FData.FImap) {
    FSettle->SetEnabled(true);
    return;
  }
  FBusy = true;
  struct TDone {
    bool& Busy;
    ~TDone() { Busy = false; }
  } Done{FBusy};
  std::vector<std::string> Accounts;
  for (auto& Idler : FIdlers)
    if (Idler->CheckPending) {
      Idler->CheckPending = false;
      Accounts.push_back(Idler->AccountId);
    }
  if (Accounts.empty()) return;
  FData.FNewCount = 0;
  FData.FNewSize = 0;
  FData.FFirstSender.clear();
  bool Mail = false;
  for (const std::string& Id : Accounts)
    if (FData.CheckImapAccount(Id)) Mail = true;
  if (Mail) {
    FData.PlayMailSound();
    FData.ShowMailNotification();
  }
}

void TdmResource::RefreshImapPush() {
  if (!FImapPush) FImapPush = std::make_shared<TImapPush>(*this);
  FImapPush->Refresh();
}
