// An icon in the notification area with a tooltip, a click and a menu.
//
//   auto* ti = new TTrayIcon(this);
//   ti->OnClick = [](TComponent*) { ... };          // a click, or Enter/Space
//   ti->SetMenu({{"&Open", true, [](TComponent*) { ... }}});
//   ti->Show(LoadIconA(nullptr, IDI_WARNING), "Something to tell");
//   ti->Hide();
//
// The icon is put back when the shell restarts and removed when the
// component goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sys/Win32.h"
#include "ui/Forms.h"

// Tips and menu captions are UTF-8.
struct TTrayMenuItem {
  std::string Caption;
  bool Default = false;  // drawn bold: what a click does
  TNotifyEvent OnClick;
};

class TTrayIcon : public TComponent {
 public:
  explicit TTrayIcon(TComponent* Owner);
  ~TTrayIcon() override;

  // The longest tooltip the shell shows, in bytes of UTF-8 (never more
  // characters); longer ones are cut.
  static constexpr std::size_t MaxTip = 127;

  // Adds the icon or changes it; the tip is cut to MaxTip and loses its control characters.
  void Show(HICON Icon, const std::string& Tip);
  void Hide();
  bool Visible() const { return FVisible; }
  const std::string& Tip() const { return FTip; }
  // Whether the shell holds the icon now (it may have lost it on a restart).
  bool InShell() const;
  // The window the shell reports to; the icon's identity together with its id.
  HWND Handle() const { return FWindow; }

  void SetMenu(std::vector<TTrayMenuItem> Items) { FMenu = std::move(Items); }

  TNotifyEvent OnClick;
  // While it answers true, clicks and the menu do nothing.
  std::function<bool()> Busy;

  // The tip as the shell gets it: control characters become blanks, and a
  // longer text ends in "..." within MaxTip bytes.
  static std::string CleanTip(const std::string& Tip);

  // What the shell's messages do; also the way tests click the icon.
  void Click();
  void PopupMenu(int X, int Y);

 private:
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
  bool Notify(DWORD Message) const;
  void Add();
  bool Idle() const;

  HWND FWindow = nullptr;
  bool FVisible = false;
  // The shell took version 3 of its reports.
  bool FVersioned = false;
  HICON FIcon = nullptr;
  std::string FTip;
  std::vector<TTrayMenuItem> FMenu;
};
