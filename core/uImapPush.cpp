// New mail pushed by IMAP servers: the idle connections of the resident.
#include "core/uImapPush.h"

#include <algorithm>
#include <deque>

#include "core/uData.h"
#include "ui/WindowClass.h"

namespace {

const char kPushWindowClass[] = "TImapPushWindow";
// Posted from the system's wait thread: an idling connection has news.
constexpr UINT WM_IMAPDATA = WM_APP + 1;
// The timer never fires sooner than this after it was set.
constexpr uint32_t MinTimerDelay = 50;
// How soon work that met a check, its window or other work of the push
// tries again.
constexpr uint32_t BusyRetry = 250;
// How long an idle's responses are read at a time, and the pause between
// two slices in which the message loop runs: a server that floods the
// connection cannot hold the window thread, and news behind the flood is
// still read soon.
constexpr uint32_t SliceTime = 20;
constexpr uint32_t SliceGap = 10;

void StartTimer(TTimer& Timer, uint32_t Interval) {
  Timer.SetEnabled(false);
  Timer.SetInterval(Interval);
  Timer.SetEnabled(true);
}

bool IsDue(DWORD When, DWORD Now) { return static_cast<int32_t>(Now - When) >= 0; }

// The push's own work does not run twice at once: a wait inside it lets
// the window messages through, and with them its timers.
struct TBusyScope {
  explicit TBusyScope(bool& Busy) : Busy(Busy) { Busy = true; }
  ~TBusyScope() { Busy = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;
  bool& Busy;
};

}  // namespace

struct TImapPush::TIdler {
  uint32_t Key = 0;
  std::string AccountId;
  std::unique_ptr<TImapClient> Client;
  HANDLE Wait = nullptr;
  HWND Window = nullptr;
  // What the last check of the account saw; no idle before one has.
  bool Known = false;
  uint32_t Validity = 0;
  uint32_t Exists = 0;
  uint32_t UidNext = 0;
  // The idle is established: since when, and since its last renewal.
  bool Up = false;
  DWORD OpenedAt = 0;
  DWORD IdleSince = 0;
  // To be opened, first or again, at OpenAt; the pause before a reopening.
  bool ToOpen = false;
  DWORD OpenAt = 0;
  uint32_t Pause = 0;
  // The failure of this outage has been logged.
  bool Logged = false;
  bool CheckPending = false;
  // News waits on the connection for the next slice.
  bool Unread = false;
  // The server cannot push: asked no more while the program runs.
  bool NoIdle = false;
  // When the connections of the budget's window were opened, oldest first.
  std::deque<DWORD> Opened;

  bool Idles() const { return Up && Client && Client->Connected(); }
};

TImapPush::TImapPush(TdmResource& Data) : TImapPush(Data, TTimings{}) {}

TImapPush::TImapPush(TdmResource& Data, const TTimings& Timings) : FData(Data), FTimings(Timings) {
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
  FDrain = new TTimer(nullptr);
  FDrain->SetEnabled(false);
  FDrain->SetOnTimer([this](TComponent*) { Drain(); });
}

TImapPush::~TImapPush() {
  FTimer->Free();
  FSettle->Free();
  FDrain->Free();
  for (auto& Idler : FIdlers) Close(*Idler);
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  DestroyWindow(FWindow);
}

int TImapPush::Idling() const {
  int Count = 0;
  for (const auto& Idler : FIdlers)
    if (Idler->Idles()) ++Count;
  return Count;
}

TImapPush::TIdler* TImapPush::Find(uint32_t Key) {
  for (auto& Idler : FIdlers)
    if (Idler->Key == Key) return Idler.get();
  return nullptr;
}

TImapPush::TIdler& TImapPush::IdlerFor(const std::string& AccountId) {
  for (auto& Idler : FIdlers)
    if (Idler->AccountId == AccountId) return *Idler;
  // Appended, never inserted: work of the push under way holds on to the others.
  FIdlers.push_back(std::make_unique<TIdler>());
  TIdler& Idler = *FIdlers.back();
  Idler.Key = FNextKey++;
  Idler.AccountId = AccountId;
  return Idler;
}

bool TImapPush::Deferred() const {
  // The cycle's timer is off while a cycle runs, its window included.
  return FBusy || (Application && Application->Terminated()) || !FData.tiChecking->Enabled() || FData.FPop3 ||
         FData.FImap;
}

bool TImapPush::Spend(TIdler& Idler) {
  const DWORD Now = GetTickCount();
  while (!Idler.Opened.empty() && Now - Idler.Opened.front() >= FTimings.Window) Idler.Opened.pop_front();
  if (Idler.Opened.size() >= Budget) return false;
  Idler.Opened.push_back(Now);
  return true;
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
  Idler.Up = false;
  Idler.Unread = false;
  if (Idler.Client) Idler.Client->Close();
}

void TImapPush::Failed(TIdler& Idler, const Exception& E) {
  const DWORD Now = GetTickCount();
  // An idle that held for a whole window was a sound one: its end starts a
  // new outage. One that ends sooner makes the pauses grow on.
  if (Idler.Up && Now - Idler.OpenedAt >= FTimings.Window) {
    Idler.Pause = 0;
    Idler.Logged = false;
  }
  Close(Idler);
  if (!Idler.NoIdle) {
    Idler.ToOpen = true;
    Idler.Pause = Idler.Pause == 0 ? FTimings.FirstPause : std::min(FTimings.MaxPause, Idler.Pause * 2);
    Idler.OpenAt = Now + Idler.Pause;
  }
  // One outage, one record: a server that stays away must not fill the log.
  if (!Idler.Logged) {
    Idler.Logged = true;
    FData.LogException(E);
  }
}

void TImapPush::CheckSoon(TIdler& Idler) {
  Idler.CheckPending = true;
  // The first news of a burst sets the time; what follows joins it, so a
  // stream of news cannot put the check off.
  if (!FSettle->Enabled()) StartTimer(*FSettle, Settle);
}

void TImapPush::Checked(const std::string& AccountId, const TImapClient& Imap) {
  TIdler& Idler = IdlerFor(AccountId);
  Idler.Known = true;
  Idler.Validity = Imap.UidValidity();
  Idler.Exists = Imap.Exists();
  Idler.UidNext = Imap.UidNext();
  if (!Imap.HasCapability("IDLE") && !Idler.NoIdle) {
    // An idle of its own, if any, is closed by the timer: this runs inside a check.
    Idler.NoIdle = true;
    Idler.ToOpen = false;
    Schedule();
  }
}

void TImapPush::Open(TIdler& Idler) {
  Close(Idler);
  Idler.ToOpen = false;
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
  if (FTimings.Conversation > 0) Client.ConversationTimeOut = FTimings.Conversation;
  // A cycle may run while this connects: the decision names its account itself.
  Client.OnEncryptionDecision = [this, Id = Idler.AccountId, Host = Client.Host](bool Offered, bool& Required) {
    FData.AccountEncryptionDecision(Id, Host, Offered, Required);
  };
  // Without a remembered password the idle stays away: no logon dialog
  // between the cycles.
  if (Client.Password.empty() || Client.UserID.empty()) return;
  if (!Spend(Idler)) {
    Idler.ToOpen = true;
    Idler.OpenAt = Idler.Opened.front() + FTimings.Window;
    return;
  }
  Client.Connect();
  if (!Client.HasCapability("IDLE")) {
    Idler.NoIdle = true;
    Client.Disconnect();
    return;
  }
  Client.ExamineInbox();
  Client.StartIdle();
  Idler.Up = true;
  Idler.OpenedAt = Idler.IdleSince = GetTickCount();
  // Mail that came after the last check (while its window was open, or the
  // connection was down) is not news to this idle: the mailbox tells. Its
  // UIDs only count under the same UIDVALIDITY, which some servers give
  // anew to every session.
  if (Client.Exists() != Idler.Exists || (Client.UidValidity() == Idler.Validity && Client.UidNext() != Idler.UidNext))
    CheckSoon(Idler);
  Arm(Idler);
}

void TImapPush::Refresh() {
  // Work of the push under way holds on to the idlers.
  if (FBusy) return;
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
  for (auto& Item : FIdlers) {
    TIdler& Idler = *Item;
    // Idling already, unable to, or to be opened by the timer after its pause.
    if (!Idler.Known || Idler.NoIdle || Idler.ToOpen || Idler.Idles()) continue;
    Idler.ToOpen = true;
    Idler.OpenAt = GetTickCount();
  }
  Schedule();
}

void TImapPush::DataArrived(uint32_t Key) {
  TIdler* Idler = Find(Key);
  // News for an idle that is being renewed or reopened meanwhile is read there.
  if (!Idler || !Idler->Wait) return;
  UnregisterWait(Idler->Wait);
  Idler->Wait = nullptr;
  Idler->Unread = true;
  Drain();
}

void TImapPush::Drain() {
  FDrain->SetEnabled(false);
  if (Deferred()) {
    StartTimer(*FDrain, BusyRetry);
    return;
  }
  TBusyScope Busy(FBusy);
  bool More = false;
  // By index: a check inside a wait here may add an idler.
  for (std::size_t I = 0; I < FIdlers.size(); ++I) {
    TIdler& Idler = *FIdlers[I];
    if (!Idler.Unread) continue;
    try {
      const DWORD Start = GetTickCount();
      bool Left = false;
      while (Idler.Idles() && Idler.Client->DataReady()) {
        if (GetTickCount() - Start >= SliceTime) {
          Left = true;
          break;
        }
        // Taken note of at once: a failure on the next read must not lose it.
        if (Idler.Client->ReadIdleResponse()) CheckSoon(Idler);
      }
      if (Left) {
        More = true;
        continue;
      }
      Idler.Unread = false;
      if (Idler.Idles()) Arm(Idler);
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& E) {
      Failed(Idler, E);
    }
  }
  if (More) StartTimer(*FDrain, SliceGap);
  Schedule();
}

void TImapPush::Tick() {
  FTimer->SetEnabled(false);
  if (Deferred()) {
    StartTimer(*FTimer, BusyRetry);
    return;
  }
  TBusyScope Busy(FBusy);
  for (std::size_t I = 0; I < FIdlers.size(); ++I) {
    TIdler& Idler = *FIdlers[I];
    try {
      if (Idler.NoIdle) {
        if (Idler.Client && Idler.Client->Connected()) Close(Idler);
        continue;
      }
      const DWORD Now = GetTickCount();
      if (Idler.ToOpen && IsDue(Idler.OpenAt, Now)) {
        Open(Idler);
      } else if (Idler.Idles() && !Idler.Unread && Now - Idler.IdleSince >= FTimings.Renew) {
        Disarm(Idler);
        // News that comes between DONE and the next IDLE still counts.
        const uint32_t Known = Idler.Client->Exists();
        Idler.Client->StopIdle();
        Idler.Client->StartIdle();
        if (Idler.Client->Exists() > Known) CheckSoon(Idler);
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
    if (Idler->NoIdle && Idler->Client && Idler->Client->Connected())
      Due = Now;
    else if (Idler->NoIdle)
      continue;
    else if (Idler->ToOpen)
      Due = Idler->OpenAt;
    else if (Idler->Idles() && !Idler->Unread)
      Due = Idler->IdleSince + FTimings.Renew;
    else
      continue;
    const int32_t Left = static_cast<int32_t>(Due - Now);
    const uint32_t Delay = Left > 0 ? static_cast<uint32_t>(Left) : 0;
    Next = Any ? std::min(Next, Delay) : Delay;
    Any = true;
  }
  FTimer->SetEnabled(false);
  if (!Any) return;
  StartTimer(*FTimer, std::max(Next, MinTimerDelay));
}

void TImapPush::RunPendingChecks() {
  FSettle->SetEnabled(false);
  // A cycle or a window already under way goes first.
  if (Deferred()) {
    StartTimer(*FSettle, Settle);
    return;
  }
  TBusyScope Busy(FBusy);
  std::vector<std::string> Accounts;
  bool Later = false;
  uint32_t Wait = 0;
  for (auto& Idler : FIdlers) {
    if (!Idler->CheckPending) continue;
    if (Spend(*Idler)) {
      Idler->CheckPending = false;
      Accounts.push_back(Idler->AccountId);
      continue;
    }
    // Out of connections for now: the news waits until the window has room.
    const uint32_t Free = Idler->Opened.front() + FTimings.Window - GetTickCount();
    Wait = Later ? std::min(Wait, Free) : Free;
    Later = true;
  }
  if (Later) StartTimer(*FSettle, std::max(Wait, Settle));
  if (Accounts.empty()) return;
  FData.ResetTally();
  bool Mail = false;
  // An account made POP3 since its idle began waits for the cycle: only
  // the cycle has a POP3 client.
  for (const std::string& Id : Accounts)
    if (FData.IsImapAccount(Id) && FData.CheckAndNoteAccount(Id)) Mail = true;
  FData.UpdateTray();
  if (Mail) {
    FData.PlayMailSound();
    FData.ShowMailNotification();
  }
}

void TdmResource::StartImapPush() {
  if (!FImapPush) FImapPush = std::make_shared<TImapPush>(*this);
}

void TdmResource::NoteImapCheck(const std::string& AccountId, const TImapClient& Imap) {
  if (FImapPush) FImapPush->Checked(AccountId, Imap);
}

void TdmResource::RefreshImapPush() {
  StartImapPush();
  FImapPush->Refresh();
}
