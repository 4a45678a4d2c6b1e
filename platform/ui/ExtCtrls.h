// Pictures, shapes, panels and bevels.
//
//   auto* im = new TImage(this, {8, 8, 48, 48});
//   im->LoadIcon("SECURITY");      // an icon resource of the executable, centred
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "ui/Controls.h"

// Shows an icon at its own size, centred in the control.
class TImage : public TWinControl {
 public:
  explicit TImage(TWinControl* Parent, const TBounds& Bounds = {0, 0, 105, 105});

  // Raises EOSError when the executable has no such icon.
  void LoadIcon(const std::string& ResourceName);
  HICON Icon() const { return FIcon.get(); }

 protected:
  ~TImage() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  struct TIconDeleter {
    void operator()(HICON Icon) const { DestroyIcon(Icon); }
  };
  std::unique_ptr<std::remove_pointer_t<HICON>, TIconDeleter> FIcon;
  int FIconWidth = 0, FIconHeight = 0;
};
