// The Settings dialog: the status window stores what it reads after OK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/ComCtrls.h"
#include "ui/Dialogs.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "update/uVersion.h"

// Track bar positions in seconds.
extern const int CheckingIntervals[18];
extern const int ClosingIntervals[13];

// The first position up to Last whose table value is Milliseconds / 1000; 0 when none.
int IntervalPosition(const int* Table, int Last, int32_t Milliseconds);
// The word form for a count: 0 one (count modulo 20 is 1), 1 few (2 to 4), 2 many.
int IntervalWordForm(int Count);

// The settings that the dialog shows, in the order they are stored.
enum TConfigurationValue : int {
  cvClosingInterval,
  cvCheckingInterval,
  cvMailProgram,
  cvLanguageId,
  cvSoundMode,
  cvSoundFile,
  cvCheckUpdates,
  cvTrayIcon,
};

class TfmConfiguration : public TForm {
 public:
  explicit TfmConfiguration(TComponent* Owner);

  TPageControl* pcMain;
  TTabSheet* tsMain;
  TLabel* laCheckingIntervalTitle;
  TTrackBar* tbCheckingInterval;
  TLabel* laCheckingInterval;
  TLabel* laClosingIntervalTitle;
  TTrackBar* tbClosingInterval;
  TLabel* laClosingInterval;
  TLabel* laExecute;
  TEdit* edExecute;
  TButton* bnExecuteSelect;
  TLabel* laLanguage;
  TComboBox* cbLanguage;
  TTabSheet* tsSound;
  TRadioButton* rbSoundNone;
  TRadioButton* rbSoundSchemes;
  TRadioButton* rbSoundFile;
  TEdit* edSoundFile;
  TButton* bnSoundFileBrowse;
  TButton* bnTest;
  TTabSheet* tsUpdater;
  TCheckBox* cbAutomaticUpdates;
  TCheckBox* cbTrayIcon;
  TLabel* laUpdateText;
  TGroupBox* gbUpdateInformation;
  TLabel* laCurrentVersionTitle;
  TLabel* laCurrentVersion;
  TBevel* beUpdateVersion;
  TLabel* laNewVersionTitle;
  TLabel* laNewVersion;
  TLabel* laPulishDateTitle;
  TLabel* laPulishDate;
  TButton* bnOK;
  TButton* bnCancel;
  TOpenDialog* odExecute;
  TOpenDialog* odPlay;

  // The settings as the dialog shows them.
  int32_t ClosingInterval() const;
  void SetClosingInterval(int32_t Value);
  int32_t CheckingInterval() const;
  void SetCheckingInterval(int32_t Value);
  std::string MailProgram() const;
  void SetMailProgram(const std::string& Value);
  int32_t LanguageId() const;
  void SetLanguageId(int32_t Value);
  int32_t SoundMode() const;
  void SetSoundMode(int32_t Value);
  std::string SoundFile() const;
  void SetSoundFile(const std::string& Value);
  bool CheckUpdates() const;
  void SetCheckUpdates(bool Value);
  bool TrayIcon() const;
  void SetTrayIcon(bool Value);

  void FormCreate(TComponent* Sender);
  void FormDestroy(TComponent* Sender);
  void FormShow(TComponent* Sender);
  void tbCheckingIntervalChange(TComponent* Sender);
  void tbClosingIntervalChange(TComponent* Sender);
  void cbLanguageChange(TComponent* Sender);
  void cbLanguageCloseUp(TComponent* Sender);
  void bnExecuteSelectClick(TComponent* Sender);
  void bnSoundFileBrowseClick(TComponent* Sender);
  void rbSoundClick(TComponent* Sender);
  void edSoundFileChange(TComponent* Sender);
  void bnTestClick(TComponent* Sender);
  void tsUpdaterShow(TComponent* Sender);
  void laVersionMouseEnter(TComponent* Sender);
  void laVersionMouseLeave(TComponent* Sender);
  void laVersionClick(TComponent* Sender);

  // In UTF-8.
  std::string IntervalToText(int32_t Milliseconds);
  void ShowClosingInterval();
  void ShowCheckingInterval();
  void Localize();
  void UpdateSoundControls();
  void ShowUpdateInformation();
  void OpenVersionPage(const TVersionNumber& Version);

  // False for a setting whose stored value could not be read, while its
  // control still shows the default put there instead: OK must not turn
  // that default into the stored value.
  bool IsToBeStored(TConfigurationValue Value) const;

  int32_t DialogLanguageId() const { return FLanguageId; }
  const TVersionList& VersionList() const { return *FVersionList; }
  const TVersionNumber& NewVersion() const { return FNewVersion; }

 private:
  // The dialog's texts in UTF-8, in the language chosen or else the stored one.
  std::string Text(int Number, const std::string& Default) const;
  void SetLink(TLabel* Label, bool Link, int HintText);
  // Lets the user pick a file for Edit through Dialog.
  bool Browse(TOpenDialog* Dialog, TEdit* Edit);

  // Reads one setting into its control; a value that cannot be read is
  // logged and its control shows Default.
  void LoadValue(TConfigurationValue Value, const std::function<void()>& Load, const std::function<void()>& Default);
  // The property of a setting as text, to tell whether the user changed it.
  std::string ValueText(TConfigurationValue Value) const;

  int32_t FLanguageId = 0;
  // The stored language, or the default one when it cannot be read.
  int32_t FStoredLanguageId = 0;
  // What the controls of the settings that could not be read showed at first.
  std::map<TConfigurationValue, std::string> FUnread;
  std::unique_ptr<TVersionList> FVersionList;
  TVersionNumber FNewVersion;
};
