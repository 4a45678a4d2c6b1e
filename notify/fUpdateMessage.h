// The announcement of a newly published version: a borderless, rounded,
// always-on-top window above the task bar.
#pragma once

#include <string>

#include "sys/DateUtils.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"
#include "update/uVersion.h"

class TfmUpdateMessage : public TForm {
 public:
  explicit TfmUpdateMessage(TComponent* Owner);

  // Shows the version, its publication and, for a web address, the link to
  // Page; returns when the window has closed.
  int Execute(const TVersionNumber& Version, const std::string& Page, TDateTime Published);

  void FormCreate(TComponent* Sender);
  void FormDestroy(TComponent* Sender);
  void FormShow(TComponent* Sender);
  void tiClosingTimer(TComponent* Sender);
  void laDetailClick(TComponent* Sender);
  void laCancelClick(TComponent* Sender);
  void LinkMouseEnter(TComponent* Sender);
  void LinkMouseLeave(TComponent* Sender);

  const std::string& PageAddress() const { return FPageAddress; }

  TShape* shClient;
  TLabel* laTitle;
  TLabel* laDetail;
  TLabel* laCancel;
  TPanel* paText;
  TLabel* laInformation;
  TLabel* laVersionTitle;
  TLabel* laVersion;
  TLabel* laPublishDateTitle;
  TLabel* laPublishDate;
  TTimer* tiClosing;

 protected:
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  std::string FPageAddress;
};
