// The new-mail window: a small rounded pop-up above the task bar with the
// sender (one message) or the number and size (several), and two links.
#pragma once

#include <cstdint>
#include <string>

#include "notify/uNotify.h"

class TfmMessage : public TNotifyForm {
 public:
  explicit TfmMessage(TComponent* Owner);

  TLabel* laOpen;

  void FormCreate(TComponent* Sender);
  void laOpenClick(TComponent* Sender);
  void SenderMouseEnter(TComponent* Sender);
  void SenderMouseLeave(TComponent* Sender);
  void SenderClick(TComponent* Sender);

  // Builds the text for Count new messages from Sender's From text and their
  // total Size, shows the window modally and returns its modal result once
  // it has closed. Count 0 shows nothing.
  int Execute(int32_t Count, const std::string& Sender, int64_t Size);

  std::string FormatMessageCount(int32_t Count);
  std::string FormatSize(int64_t Size);
  // Lay the words of Text out in paText from (X, Y), leaving X and Y where
  // the next word goes; words past the panel's bottom edge are left out.
  // The sender's words are UTF-8, the plain words the language's bytes.
  void AddSenderWords(const std::string& Text, int& X, int& Y);
  void AddPlainWords(const std::string& Text, int& X, int& Y);
  // The display name as shown, in UTF-8; the sender's address when it cannot be read.
  std::string DecodeDisplayName(const std::string& Name);

  const std::string& SenderAddress() const { return FSenderAddress; }

 private:
  TLabel* NewWordLabel(int X, int Y);
  void PlaceWord(TLabel* La, const std::string& Caption, int& X, int& Y);
  // A word that would start at Y lies below the panel and is never seen: a
  // sender of thousands of words must not cost a window for each of them.
  bool PanelFull(int Y) const;
  void SetSenderHighlight(bool Hot);
  // The mouse pointer is over one of the sender's words.
  bool PointerOnSender() const;
  std::string FSenderAddress;
};
