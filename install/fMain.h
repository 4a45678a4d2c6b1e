// The status window, shown when the program starts without a switch.
#pragma once

#include "ui/Forms.h"

class TfmMain : public TForm {
 public:
  explicit TfmMain(TComponent* Owner);

  void FormCreate(TComponent* Sender);
};

extern TfmMain* fmMain;
