// The hidden window of the resident instance: other processes of the
// program find it by its class name and title and send it requests.
#pragma once

#include "ui/Forms.h"

class TfmMailvane : public TForm {
 public:
  explicit TfmMailvane(TComponent* Owner);

  void FormCreate(TComponent* Sender);
  void FormDestroy(TComponent* Sender);

 protected:
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;
};

extern TfmMailvane* fmMailvane;
