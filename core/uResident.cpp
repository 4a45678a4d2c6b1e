#include "core/uData.h"

#include <mmsystem.h>
#include <wininet.h>

HWND TdmResource::FindResidentWindow() { return FindWindowA("TfmMailvane", Application->Title().c_str()); }

void TdmResource::ApplyCheckingInterval() { tiChecking->SetInterval(static_cast<uint32_t>(GetCheckingInterval())); }

bool TdmResource::IsConnected() {
  DWORD Flags = 0;
  return InternetGetConnectedState(&Flags, 0) != FALSE;
}

void TdmResource::PlayMailSound() {
  std::string Sound;
  DWORD Kind = 0;
  switch (GetSoundMode()) {
    case smScheme:
      Sound = "MailBeep";
      Kind = SND_ALIAS;
      break;
    case smFile:
      Sound = GetSoundFile();
      if (!FileExists(Sound)) Sound.clear();
      Kind = SND_FILENAME;
      break;
    default:
      break;
  }
  // Asynchronous, and silent when the device is busy: the new-mail window
  // opens while the sound plays.
  if (!Sound.empty()) PlaySoundA(Sound.c_str(), nullptr, Kind | SND_ASYNC | SND_NOWAIT);
}

void TdmResource::tiCheckingTimer(TComponent* Sender) {
  auto* Timer = static_cast<TTimer*>(Sender);
  Timer->SetEnabled(false);
  // A close request handled inside the cycle leaves the timer off.
  auto Restart = [Timer] {
    if (!Application->Terminated()) Timer->SetEnabled(true);
  };
  try {
    if (IsConnected()) {
      if (CheckMail()) {
        PlayMailSound();
        ShowMailNotification();
      }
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
