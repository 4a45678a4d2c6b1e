// The data module: every non-window operation of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sys/Classes.h"
#include "sys/Registry.h"
#include "sys/SysUtils.h"
#include "ui/Forms.h"
#include "ui/Timer.h"
#include "update/uVersion.h"

// Requests that other processes of the program send to the resident window.
constexpr UINT WM_RESIDENTCLOSE = 0x0500;
constexpr UINT WM_RESIDENTRELOAD = 0x0501;

enum TSoundMode : int32_t { smNone = 0, smScheme = 1, smFile = 2 };

// The program's settings key under HKEY_CURRENT_USER.
extern const char* const SettingsKey;

class TdmResource : public TDataModule {
 public:
  explicit TdmResource(TComponent* Owner);

  void DataModuleCreate(TComponent* Sender);
  void DataModuleDestroy(TComponent* Sender);

  // Start-up and shared routines.
  bool HasSwitch(const std::string& Name);
  bool IsSwitchAt(int Index, const std::string& Name);
  void ExecuteFile(const std::string& FileName, int ShowCmd, const std::string& Parameters = "",
                   const std::string& Directory = "");
  std::string GetVersionText();

  // Error log.
  void LogException(const Exception& E);
  void ApplicationException(TComponent* Sender, const Exception& E);

  // Settings; every getter reads the registry.
  int32_t GetCheckingInterval();
  void SetCheckingInterval(int32_t Value);
  int32_t GetClosingInterval();
  void SetClosingInterval(int32_t Value);
  std::string GetMailProgram();
  void SetMailProgram(const std::string& Value);
  int32_t GetLanguageId();
  void SetLanguageId(int32_t Value);
  int32_t GetSoundMode();
  void SetSoundMode(int32_t Value);
  std::string GetSoundFile();
  void SetSoundFile(const std::string& Value);
  bool GetCheckUpdates();
  void SetCheckUpdates(bool Value);

  // Localised texts.
  std::string GetLanguageFileName();
  std::string GetText(int Number, const std::string& Default, int32_t LanguageId = 0);
  // The built-in default of the text.
  std::string GetText(int Number);
  void GetLanguages(TStringList& Items);

  // Resident window and check cycle.
  HWND FindResidentWindow();
  void ApplyCheckingInterval();
  bool IsConnected();
  void PlayMailSound();
  void tiCheckingTimer(TComponent* Sender);

  // Mail check.
  bool CheckMail();
  // Notifications.
  void ShowMailNotification();
  void ShowUpdateNotification();
  // Updates.
  void DownloadVersionList();
  bool DownloadUpdate();
  // Installation.
  void Uninstall(bool ShowMessages);

  TTimer* tiChecking;

  // The new-mail tally of the last CheckMail.
  int32_t FNewCount = 0;
  int64_t FNewSize = 0;
  std::string FFirstSender;

 private:
  std::unique_ptr<TRegistryIniFile> FSettings;
  TVersionNumber FVersion;
};

extern TdmResource* dmResource;

// Plain routines shared by the whole program.
// True when Param is "-" or "/" followed by exactly Name, ignoring case.
bool IsSwitchText(const std::string& Param, const std::string& Name);
std::string GetAppName();
bool IsWinNT();
void GetFileVersion(const std::string& FileName, TVersionNumber& Version);
// What PlayMailSound plays for a sound mode: nothing when Name is empty.
struct TMailSound {
  std::string Name;
  DWORD Flags;
};
TMailSound ChooseMailSound(int32_t SoundMode, const std::string& SoundFile);
// The error log's record of one exception, written at Time.
std::string FormatLogRecord(double Time, const std::string& ClassName, const std::string& Message);
