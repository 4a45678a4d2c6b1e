// The resident instance's icon in the notification area: there only while
// announced mail went unseen or an account's last check failed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sys/Classes.h"
#include "sys/DateUtils.h"

class TTrayIcon;

class TResidentTray {
 public:
  explicit TResidentTray(TComponent* Owner);
  ~TResidentTray();
  TResidentTray(const TResidentTray&) = delete;
  TResidentTray& operator=(const TResidentTray&) = delete;

  // A new-mail window closed by itself: Count messages of these accounts
  // (display names) went unseen at When.
  void AddMissed(int32_t Count, const std::vector<std::string>& Accounts, TDateTime When);
  void ForgetMissed();
  // The last check of the account failed for Reason; an empty reason is a success.
  void SetAccountResult(const std::string& AccountId, const std::string& Name, const std::string& Reason);
  // Accounts that are gone no longer count as failing.
  void KeepAccounts(const TStringList& AccountIds);
  void ForgetAll();

  int32_t MissedCount() const { return FMissed; }
  bool Failing() const { return !FFailures.empty(); }
  // The tooltip of the icon as it stands, before the icon's own bound.
  std::string TipText() const;
  TTrayIcon* Icon() const { return FIcon; }
  // Shows, changes or hides the icon; Enabled is the user's setting.
  void Update(bool Enabled);

  // What a click on the icon does.
  void Click();

 private:
  struct TFailure {
    std::string Name;
    std::string Reason;
  };
  void BuildMenu();

  TTrayIcon* FIcon;
  int32_t FMissed = 0;
  std::vector<std::string> FMissedAccounts;
  TDateTime FMissedSince = 0;
  // By account id, so that the order of the tooltip is that of the ids.
  std::map<std::string, TFailure> FFailures;
};

// One line of text for the tooltip: control characters become blanks and
// runs of blanks one blank.
std::string OneLine(const std::string& Text);
