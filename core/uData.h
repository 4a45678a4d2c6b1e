// The data module: every non-window operation of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/uTextIds.h"
#include "imap/Imap.h"
#include "pop3/Pop3.h"
#include "sys/Classes.h"
#include "sys/Registry.h"
#include "sys/SysUtils.h"
#include "ui/Forms.h"
#include "ui/Timer.h"
#include "update/uVersion.h"

// Requests that other processes of the program send to the resident window.
constexpr UINT WM_RESIDENTCLOSE = 0x0500;
constexpr UINT WM_RESIDENTRELOAD = 0x0501;

class TResidentTray;

enum TSoundMode : int32_t { smNone = 0, smScheme = 1, smFile = 2 };
// How an account is checked; callers treat any other value as cmSkip.
enum TCheckMode : int32_t { cmAll = 0, cmUnique = 1, cmSkip = -1 };

// The program's settings key under HKEY_CURRENT_USER.
extern const char* const SettingsKey;

class TImapPush;

// What a setting reads as when it is missing. LanguageID: the system's
// default locale; Sound: smNone; Play: empty.
constexpr int32_t DefaultCheckingInterval = 60000;
constexpr int32_t DefaultClosingInterval = 30000;
extern const char* const DefaultMailProgram;
constexpr bool DefaultCheckUpdates = true;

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

  // Settings; every getter reads the registry. In the resident a value that
  // cannot be read (one of another type) is logged once, until it reads
  // again, and its default is used: no setting may keep mail from being
  // announced. Elsewhere the getter fails with the registry's error.
  bool FSettingsFallBack = false;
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
  // The same text in UTF-8, for a window to show in its own letters: the
  // language file's texts are in their locale's ANSI code page; the default
  // is UTF-8 already.
  std::string GetDisplayText(int Number, const std::string& Default, int32_t LanguageId = 0);
  std::string GetDisplayText(int Number);
  // Text Number formatted with Args. A language file's text that does not
  // format with them (a placeholder too many, or of another type) gives way
  // to the built-in text, logged once per text: a translation never keeps
  // a window from showing.
  std::string FormatText(int Number, std::initializer_list<TVarRec> Args);
  std::string FormatDisplayText(int Number, std::initializer_list<TVarRec> Args);
  void GetLanguages(TStringList& Items);

  // Resident window and check cycle.
  HWND FindResidentWindow();
  void ApplyCheckingInterval();
  bool IsConnected();
  void PlayMailSound();
  void tiCheckingTimer(TComponent* Sender);

  // Mail accounts (mail/uAccounts.cpp).
  bool IsMailAccount(const std::string& AccountId);
  void GetMailAccounts(TStringList& Accounts);
  std::string GetCacheFileName(const std::string& AccountId);
  TCheckMode LoadAccount(const std::string& AccountId);

  // Stored passwords (mail/uPasswords.cpp); protected data are raw bytes.
  std::string ProtectPassword(const std::string& Password);
  std::string UnprotectPassword(const std::string& Data);
  void PurgePasswords(const TStringList& Accounts);

  // Accounts that are never logged on in the clear again, since their server
  // once offered encryption (mail/uPasswords.cpp): one value per account id
  // in a key beside the passwords, holding the server's name, purged with
  // them. The mark holds whatever the account's server name becomes.
  bool GetAccountRequiresTls(const std::string& AccountId);
  void SetAccountRequiresTls(const std::string& AccountId, const std::string& Server);
  void Pop3EncryptionDecision(bool Offered, bool& Required);

  // Logon (mail/uLogon.cpp).
  void Pop3Authenticate(bool& Handled);
  bool RequestLogon();
  // The server of the account being checked has accepted its credentials:
  // a password typed with "Remember" ticked is stored only now.
  void Pop3AuthenticationSucceeded();
  // What RequestLogon leaves for Pop3AuthenticationSucceeded; forgotten
  // at the start of each account's check.
  bool FRememberPassword = false;
  std::string FPasswordToRemember;

  // Mail check (mail/uCheckMail.cpp).
  bool CheckMail();
  // Counts one new message into the tally shared by all accounts of a check.
  void CountNewMessage(const std::string& From, int64_t Bytes);
  // Empties the tally and its accounts for a check of its own (the cycle's
  // or the push's), so that the window and the tray name only its accounts.
  void ResetTally();
  bool CheckAccount(const std::string& AccountId);
  // CheckAccount as every check runs it, the cycle's and the push's: the
  // account joins the tally's accounts when it had mail, and the tray
  // learns how its check ended.
  bool CheckAndNoteAccount(const std::string& AccountId);
  // Logs why the account's check failed and keeps it for the tray icon.
  void FailAccount(const Exception& E);
  std::string CleanUniqueId(const std::string& S);

  // The announcement of new mail the caches already hold
  // (mail/uPendingAnnouncement.cpp): saved with the cache, removed once the
  // new-mail window has shown, shown at the next start when it is still there.
  std::string GetPendingAnnouncementFileName();
  // Before CacheText replaces CacheFile: Count new messages in it, Size
  // bytes in all, the first from Sender.
  void SavePendingAnnouncement(const std::string& CacheFile, const std::string& CacheText, int32_t Count, int64_t Size,
                               const std::string& Sender);
  // Into the tally, what the caches written took in; false when nothing.
  bool LoadPendingAnnouncement();
  void RemovePendingAnnouncement();
  // At the resident's start (core/uResident.cpp): what stopped writes of
  // the caches left is removed, and a pending announcement shown.
  void ResidentStart();

  // Notifications (notify/).
  void ShowMailNotification();
  // The mail program of the settings, else the system's default mail client
  // (notify/uMailProgram.cpp); false when none could be started: the user
  // is told so in a box, once a run, and every failure is logged.
  bool OpenMailProgram();
  bool FMailClientMissingShown = false;
  // The error log, in Notepad where no program opens its extension.
  void OpenErrorLog();
  void ShowUpdateNotification();

  // Updates (update/).
  std::string GetUpdateFileName();
  std::string GetVersionListFileName();
  void DownloadVersionList();
  bool DownloadUpdate();

  // Installation (install/uInstall.cpp). The autostart command and the
  // installed file name are in UTF-8: the registry keeps them in Unicode.
  std::string GetAutostartCommand();
  // An empty command removes the autostart value.
  void SetAutostartCommand(const std::string& Command);
  std::string GetReadmeFileName();
  void RegisterUninstall();
  // The entry as written on a system of the NT family (WinNT) or outside it.
  void RegisterUninstall(bool WinNT);
  void Uninstall(bool ShowMessages);
  void InstallProgram();
  void UninstallProgram();
  // The executable named by the autostart value; empty when not installed.
  std::string GetInstalledFileName();
  // The status window, as the main form (install/fMain.cpp).
  void CreateStatusWindow();

  // The resident's icon in the notification area (notify/uTray.cpp): there
  // only while announced mail went unseen or an account's last check failed.
  void StartTray();
  void StopTray();
  // The new-mail window of the last check closed by itself.
  void NoteMissedMail();
  // How the last check of an account ended; an empty Failure is a success.
  void NoteAccountResult(const std::string& AccountId, const std::string& Failure);
  void UpdateTray();
  // Accounts that are gone no longer count as failing.
  void KeepTrayAccounts(const TStringList& AccountIds);
  // Runs the check cycle at once, unless one is running (core/uResident.cpp).
  void CheckNow();
  // The Settings dialog; on OK its values are stored and true is returned
  // (settings_dialog/uEditSettings.cpp).
  bool EditSettings();
  // The user's choice of the icon, "TrayIcon": off only for "0".
  bool GetTrayIcon();
  void SetTrayIcon(bool Value);

  const TVersionNumber& Version() const { return FVersion; }

  // The resident's check cycle; the status window's refresh timer has the same name.
  TTimer* tiChecking;

  // The new-mail tally of the last CheckMail.
  int32_t FNewCount = 0;
  int64_t FNewSize = 0;
  std::string FFirstSender;

  // The accounts of the last CheckMail with new mail, in the order checked.
  std::vector<std::string> FNewAccounts;
  TResidentTray* FTray = nullptr;
  // Why the account being checked failed; empty while it has not.
  std::string FAccountFailure;

  // The text of each message-id cache whose last write failed, by file
  // name; read in place of the file for the life of the process.
  std::map<std::string, std::string> FUnsavedCaches;
  // The accounts left on the server whose server gave no unique ids at
  // their last check ("id host:port"): logged when that began, not at
  // every cycle.
  std::set<std::string> FNoUniqueIdServers;

  // The POP3 client, only while CheckMail runs, and the account being checked.
  TNMPOP3* FPop3 = nullptr;
  std::string FAccountId;
  // What the POP3 clients learnt of their servers, for every check of the
  // process: a client lives for one CheckMail only.
  std::shared_ptr<TPop3ServerMemory> FPop3Memory = std::make_shared<TPop3ServerMemory>();

  // IMAP accounts (mail/uAccounts.cpp, mail/uCheckImap.cpp): the client
  // exists only while such an account is checked; the logon serves it then.
  bool IsImapAccount(const std::string& AccountId);
  TCheckMode LoadImapAccount(const std::string& AccountId);
  bool CheckImapAccount(const std::string& AccountId);
  TImapClient* FImap = nullptr;
  // The encryption decision of Pop3EncryptionDecision for a named account
  // and server, for a connection outside the check (mail/uPasswords.cpp).
  void AccountEncryptionDecision(const std::string& AccountId, const std::string& Server, bool Offered, bool& Required);
  // The resident's idles on IMAP accounts (core/uImapPush.cpp): started
  // before the cycle's first check, so that they hear what each IMAP check
  // sees, and refreshed after each cycle.
  void StartImapPush();
  void NoteImapCheck(const std::string& AccountId, const TImapClient& Imap);
  void RefreshImapPush();
  std::shared_ptr<TImapPush> FImapPush;

 private:
  std::string FormatTranslated(int Number, const std::string& Text, std::initializer_list<TVarRec> Args);
  template <class F>
  auto ReadSetting(const char* Name, decltype(std::declval<F>()()) Default, F&& Read) -> decltype(Read());
  std::unique_ptr<TRegistryIniFile> FSettings;
  // The texts already logged as not fitting their values.
  std::set<int> FUnfitTexts;
  // The settings whose last read failed and was logged.
  std::set<std::string> FUnreadableSettings;
  TVersionNumber FVersion;
  // Held while this process is the resident instance.
  std::shared_ptr<void> FResidentMutex;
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
// Appends the record of E to the error log beside the executable; a log
// that cannot be written drops the record. Never throws.
void AppendErrorLog(const Exception& E);
// The program entry's guard: runs Body and logs what escapes it (the
// application's and data module's constructors, before any exception event
// is hooked up). The process's exit code: 0, or 1 after an exception.
int RunLogged(const std::function<void()>& Body) noexcept;
// The name of the mutex that the resident instance holds.
extern const char* const ResidentMutexName;

// Where the program keeps its own files.
// The folder of the program's own files (message-id caches, error log,
// downloaded update files) for the executable ExeFileName, with a trailing
// delimiter: the executable's folder when it can be written there, already
// holds caches, or does not exist, otherwise the user's local
// application-data folder "Mailvane", made when missing. Chosen at the first
// call for a folder and kept for the life of the process.
std::string GetDataDirectory(const std::string& ExeFileName);
// The folder of the running executable's own files.
std::string GetDataDirectory();
// The error log of the running executable, and the previous generation of a log.
std::string GetErrorLogFileName();
std::string PreviousErrorLogFileName(const std::string& LogName);

// Requests from another process of the program to the resident window.
// How long the sender waits for the resident window to handle a request.
constexpr UINT ResidentAnswerTimeOut = 10000;
// Sends Request (WM_RESIDENTCLOSE or WM_RESIDENTRELOAD) and waits at most
// ResidentAnswerTimeOut for it to be handled. A resident that does not answer
// in time gets the request posted as well, so that it acts on it once it
// handles messages again; false then.
bool SendResidentRequest(HWND Resident, UINT Request);
