// The multimedia and Internet headers need the Windows headers first.
#include "core/uData.h"
#include "mail/uMessageCache.h"

#include <mmsystem.h>
#include <wininet.h>

HWND TdmResource::FindResidentWindow() { return FindWindowA("TfmMailvane", Application->Title().c_str()); }

void TdmResource::ApplyCheckingInterval() { tiChecking->SetInterval(static_cast<uint32_t>(GetCheckingInterval())); }

bool TdmResource::IsConnected() {
  DWORD Flags = 0;
  return InternetGetConnectedState(&Flags, 0) != FALSE;
}

TMailSound ChooseMailSound(int32_t SoundMode, const std::string& SoundFile) {
  // Asynchronous, and silent when the device is busy: the new-mail window
  // opens while the sound plays.
  const DWORD Play = SND_ASYNC | SND_NOWAIT;
  switch (SoundMode) {
    case smScheme:
      return {"MailBeep", SND_ALIAS | Play};
    case smFile:
      return {FileExists(SoundFile) ? SoundFile : "", SND_FILENAME | Play};
    default:
      return {"", 0};
  }
}

void TdmResource::PlayMailSound() {
  int32_t Mode = GetSoundMode();
  TMailSound Sound = ChooseMailSound(Mode, Mode == smFile ? GetSoundFile() : "");
  if (!Sound.Name.empty()) PlaySoundA(Sound.Name.c_str(), nullptr, Sound.Flags);
}

void TdmResource::ResidentStart() {
  RemoveCacheLeftovers(GetDataDirectory());
  if (!LoadPendingAnnouncement()) return;
  // No check may start while the window of the last run's mail is open.
  tiChecking->SetEnabled(false);
  auto Restart = [this] {
    if (!Application->Terminated()) tiChecking->SetEnabled(true);
  };
  try {
    PlayMailSound();
    ShowMailNotification();
  } catch (...) {
    Restart();
    throw;
  }
  Restart();
}

void TdmResource::tiCheckingTimer(TComponent* Sender) {
  // A check under way (the push's, whose waits let this timer through) owns
  // the clients and the account being checked: this tick is left out.
  if (FPop3 || FImap) return;
  auto* Timer = static_cast<TTimer*>(Sender);
  Timer->SetEnabled(false);
  // A close request handled inside the cycle leaves the timer off.
  auto Restart = [Timer] {
    if (!Application->Terminated()) Timer->SetEnabled(true);
  };
  try {
    if (IsConnected()) {
      StartImapPush();
      if (CheckMail()) {
        PlayMailSound();
        ShowMailNotification();
      }
      // IMAP accounts idle between the cycles, so that their mail comes at
      // once; the idles open once the cycle is over.
      RefreshImapPush();
      if (GetCheckUpdates()) {
        DownloadVersionList();
        if (DownloadUpdate()) ShowUpdateNotification();
      }
    }
  } catch (...) {
    Restart();
    throw;
  }
  Restart();
}

void TdmResource::CheckNow() {
  // The timer is off while a cycle runs, the new-mail window's included.
  if (tiChecking->Enabled() && !Application->Terminated()) tiCheckingTimer(tiChecking);
}
