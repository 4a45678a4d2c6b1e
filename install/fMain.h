// The status window, shown when the program starts without a switch.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "ui/ComCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"

class TfmMain : public TForm {
 public:
  explicit TfmMain(TComponent* Owner);

  TGroupBox* gbInstall;
  TLabel* laDirectoryTitle;
  TLabel* laDirectory;
  TLabel* laInstallStatusTitle;
  TLabel* laInstallStatus;
  TButton* bnInstall;
  TGroupBox* gbCache;
  TGauge* gaCache;
  TLabel* laMin;
  TLabel* laPos;
  TLabel* laMax;
  TButton* bnClear;
  TButton* bnExit;
  TButton* bnConfiguration;
  // The status window's own five-second refresh of its figures; not the
  // data module's check timer of the same name.
  TTimer* tiChecking;

  void FormCreate(TComponent* Sender);
  void FormShow(TComponent* Sender);
  void FormCloseQuery(TComponent* Sender, bool& CanClose);
  void bnInstallClick(TComponent* Sender);
  void bnClearClick(TComponent* Sender);
  void bnExitClick(TComponent* Sender);
  void bnConfigurationClick(TComponent* Sender);
  void tiCheckingTimer(TComponent* Sender);

  void Localize();
  void UpdateInstallState();
  void UpdateCacheState();
  std::string FormatCacheSize(int64_t Value);
  void TryClose();

  bool Busy() const { return FBusy; }

 private:
  // The folder of the caches that the installed copy uses, else this one.
  std::string CacheDirectory();
  // The window's texts in the stored language, in UTF-8; a language that
  // cannot be read is shown once and the default one is used.
  std::string Text(int Number);
  std::string Text(int Number, const std::string& Default);
  // A failing figure is shown in the error box once while it keeps failing.
  void ShowFailure(const Exception& E);
  // Fill sets a figure; when it fails, Blank leaves the figure empty.
  void ShowFigure(const std::function<void()>& Fill, const std::function<void()>& Blank);
  // The folder in UTF-8, in the label and in full as its tooltip.
  void ShowDirectory(const std::string& Directory);
  void FillInstallState();
  void FillCacheState();
  bool FBusy = false;
  // The messages shown, and whether the current refresh failed.
  std::set<std::string> FShownFailures;
  bool FFailed = false;
};

extern TfmMain* fmMain;

// The share of the drive that the caches take, in whole per cent (halves to
// the even neighbour); 0 when the free space is unknown (negative) or both are 0.
int CachePercent(int64_t Total, int64_t Free);
