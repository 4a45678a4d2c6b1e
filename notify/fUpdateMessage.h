// The announcement of a newly published version: a borderless, rounded,
// always-on-top window above the task bar.
#pragma once

#include <string>

#include "sys/DateUtils.h"
#include "notify/uNotify.h"
#include "update/uVersion.h"

class TfmUpdateMessage : public TNotifyForm {
 public:
  explicit TfmUpdateMessage(TComponent* Owner);

  // Shows the version, its publication and, for a web address, the link to
  // Page; returns when the window has closed.
  int Execute(const TVersionNumber& Version, const std::string& Page, TDateTime Published);

  void FormCreate(TComponent* Sender);
  void laDetailClick(TComponent* Sender);

  const std::string& PageAddress() const { return FPageAddress; }

  TLabel* laDetail;
  TLabel* laInformation;
  TLabel* laVersionTitle;
  TLabel* laVersion;
  TLabel* laPublishDateTitle;
  TLabel* laPublishDate;

 private:
  std::string FPageAddress;
};
