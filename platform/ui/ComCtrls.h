// Page controls with tab sheets, track bars, drop-down lists and the bar gauge.
//
//   auto* pc = new TPageControl(this, {8, 8, 375, 276});
//   auto* ts = new TTabSheet(pc);           // appends a tab; parent of controls
//   ts->SetCaption("General");
//   ts->OnShow = [](TComponent*) { ... };   // each time the sheet is selected
//   pc->SetActivePage(ts);
//
//   auto* tb = new TTrackBar(ts, {8, 32, 351, 32});
//   tb->SetRange(0, 17);                    // a tick at every position, ticks below
//   tb->OnChange = ...;                     // user moves and SetPosition alike
//
//   auto* cb = new TComboBox(ts, {8, 219, 351, 21});   // drop-down list, no typing
//   cb->AddItem("English", 0x0409);         // with an object (a number) per item
//   cb->SetItemIndex(0);                    // from code: no OnChange
//
//   auto* ga = new TGauge(gb, {8, 20, 270, 25});
//   ga->SetForeColor(clSkyBlue);
//   ga->SetProgress(42);                    // draws "42%"; the window text too
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/Classes.h"
#include "ui/Controls.h"

class TPageControl;

// A page of a page control; hidden while another page is selected.
class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TPageControl* PageControl);
  TPageControl* PageControl() const { return FPageControl; }
  int PageIndex() const;
  TNotifyEvent OnShow;

 protected:
  ~TTabSheet() override;
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  // The caption is also the text of its tab.
  void CaptionChanged() override;

 private:
  TPageControl* FPageControl;
};

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TWinControl* Parent, const TBounds& Bounds = {0, 0, 289, 193});

  int PageCount() const { return static_cast<int>(FPages.size()); }
  TTabSheet* Pages(int Index) const { return FPages.at(static_cast<size_t>(Index)); }
  TTabSheet* ActivePage() const;
  int ActivePageIndex() const;
  // From code: the sheet's OnShow runs, OnChange does not.
  void SetActivePage(TTabSheet* Page);
  void SetActivePageIndex(int Index);
  // The next page (or the one before), wrapping round, as the user picks
  // it: OnChange runs. A focus inside the page that goes moves to the tab
  // strip, where the user's keys still work.
  void SelectNextPage(bool GoForward);
  // The user picked another tab.
  TNotifyEvent OnChange;

 protected:
  // Its sheets go first, while the page list still exists.
  ~TPageControl() override;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void ShowActivePage();
  RECT PageRect() const;
  std::vector<TTabSheet*> FPages;
};

class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TWinControl* Parent, const TBounds& Bounds = {0, 0, 150, 45});
  int Min() const;
  int Max() const;
  void SetRange(int Min, int Max);
  int Position() const;
  // OnChange runs when the position changes, from code too.
  void SetPosition(int Position);
  TNotifyEvent OnChange;

 protected:
  ~TTrackBar() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  // OnChange once for each position the bar comes to, whoever moved it.
  void NotifyIfMoved();
  int FLastPosition = 0;
};

// A drop-down list without typing; every item carries a number (its object).
// Item texts are UTF-8, shown in their own letters on any system.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TWinControl* Parent, const TBounds& Bounds = {0, 0, 145, 21});
  int Count() const;
  int AddItem(const std::string& Text, uintptr_t Object = 0);
  // Every item of Items with its object, in order; replaces the list.
  void SetItems(const TStringList& Items);
  void Clear();
  std::string Items(int Index) const;
  uintptr_t Objects(int Index) const;
  // -1: none selected.
  int ItemIndex() const;
  void SetItemIndex(int Index);
  bool DroppedDown() const;
  // The user picked an item.
  TNotifyEvent OnChange;
  // The list was closed, with or without a new item.
  TNotifyEvent OnCloseUp;

 protected:
  ~TComboBox() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
  int WindowHeightFor(int Height) const override;
};

// A horizontal bar from MinValue to MaxValue with its percentage in the middle.
class TGauge : public TWinControl {
 public:
  explicit TGauge(TWinControl* Parent, const TBounds& Bounds = {0, 0, 100, 100});
  int Progress() const { return FProgress; }
  void SetProgress(int Progress);
  void SetRange(int MinValue, int MaxValue);
  // The whole number of per cent that is drawn: 0 for an empty range.
  int PercentDone() const;
  void SetForeColor(TColor Color);

 protected:
  ~TGauge() override = default;
  bool HandleReflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  void Changed();
  int FMin = 0, FMax = 100, FProgress = 0;
  TColor FForeColor = clBlack;
  TColor FBackColor = clWhite;
};
