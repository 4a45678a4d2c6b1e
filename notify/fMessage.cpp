// The new-mail window: the sender's words or the tally, and its links.
#include "notify/fMessage.h"

#include <vector>

#include "core/uData.h"
#include "notify/uDecode.h"
#include "notify/uMailto.h"
#include "notify/uMessageText.h"
#include "notify/uNotify.h"

namespace {

const int kClientWidth = 292, kClientHeight = 117;
// The Tag of a label that is a word of the sender link; plain words keep 0.
const intptr_t kSenderWordTag = 1;

// The window's texts are all UTF-8, the sender's name as much as the language file's.
std::string TextOf(int Number) { return dmResource->GetDisplayText(Number); }

}  // namespace

TfmMessage::TfmMessage(TComponent* Owner)
    : TNotifyForm(Owner, "TfmMessage", NotifyFormParams(kClientWidth, kClientHeight, 133)) {
  laOpen = NewLink({164, 93, 64, 16}, "Open ...", [this](TComponent* Sender) { laOpenClick(Sender); });
  NewCancelAndPanel({236, 93, 48, 16}, {8, 40, 276, 45});
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { FormDestroy(Sender); };
}

void TfmMessage::FormCreate(TComponent*) {
  LocalizeFrame();
  laOpen->SetUnicodeCaption(dmResource->GetDisplayText(txOpen, laOpen->UnicodeCaption()));
}

void TfmMessage::laOpenClick(TComponent*) {
  // Nothing started: the window stays, and the mail is still announced.
  if (dmResource->OpenMailProgram()) Close();
}

void TfmMessage::SetSenderHighlight(bool Hot) {
  for (TLabel* La : paText->ControlsOf<TLabel>())
    if (La->Tag() == kSenderWordTag) SetLinkHot(La, Hot);
}

bool TfmMessage::PointerOnSender() const {
  POINT P{};
  if (!GetCursorPos(&P)) return false;
  auto* La = dynamic_cast<TLabel*>(TWinControl::FromHandle(WindowFromPoint(P)));
  return La && La->Parent() == paText && La->Tag() == kSenderWordTag;
}

void TfmMessage::SenderMouseEnter(TComponent*) { SetSenderHighlight(true); }

void TfmMessage::SenderMouseLeave(TComponent*) {
  // Straight onto the next word of the sender: the system may report that
  // word's entry before this word's leave, and the sender must stay lit.
  if (!PointerOnSender()) SetSenderHighlight(false);
}

void TfmMessage::SenderClick(TComponent*) {
  std::string Target = MailtoTarget(FSenderAddress);
  // Not a plain address: nothing that came with the mail is handed to the shell.
  if (!Target.empty()) dmResource->ExecuteFile(Target, SW_SHOWNORMAL);
}

std::string TfmMessage::FormatMessageCount(int32_t Count) { return ::FormatMessageCount(Count, TextOf); }

std::string TfmMessage::FormatSize(int64_t Size) { return ::FormatSize(Size, TextOf); }

std::string TfmMessage::DecodeDisplayName(const std::string& Name) {
  try {
    return DecodeDisplayNameUnicodeWith(Name, FSenderAddress, SystemUnicodeConverters());
  } catch (const Exception& E) {
    // New mail is announced whatever its sender wrote: show the address.
    dmResource->LogException(E);
    return FSenderAddress;
  }
}

namespace {

bool ReadsRightToLeft(const std::string& Utf8) {
  // The first letter with a strong direction decides, as for a paragraph.
  const std::wstring Text = WideFromUtf8(Utf8);
  if (Text.empty()) return false;
  std::vector<WORD> Types(Text.size());
  if (!GetStringTypeW(CT_CTYPE2, Text.c_str(), static_cast<int>(Text.size()), Types.data())) return false;
  for (WORD Type : Types) {
    if (Type == C2_RIGHTTOLEFT) return true;
    if (Type == C2_LEFTTORIGHT) return false;
  }
  return false;
}

}  // namespace

TLabel* TfmMessage::NewWordLabel(int X, int Y) {
  auto* La = new TLabel(paText, {0, 0, 0, 0});
  // X and Y come from the words before it, in real pixels.
  La->SetBounds(X, Y, 0, 0);
  // The words may be the sender's: shown as written, "&" included.
  La->SetShowAccelChar(false);
  La->SetAutoSize(true);
  return La;
}

void TfmMessage::PlaceWord(TLabel* La, const std::string& Caption, int& X, int& Y) {
  La->SetUnicodeCaption(Caption);
  const int Room = paText->ClientWidth();
  int W = La->Width();
  // A word that would reach the panel's right edge starts the next line.
  if (X > 0 && X + W >= Room) {
    X = 0;
    Y += La->Height();
  }
  // Wider than a whole line: cut at the panel's edge, with an ellipsis, and
  // kept so when the link's font changes under the mouse.
  if (W > Room) {
    La->SetAutoSize(false);
    La->SetEndEllipsis(true);
    W = Room;
  }
  La->SetBounds(X, Y, W, La->Height());
  X += W;
}

bool TfmMessage::PanelFull(int Y) const { return Y >= paText->ClientHeight(); }

void TfmMessage::AddSenderWords(const std::string& Text, int& X, int& Y) {
  // A name in a right-to-left script is one run: laid out word by word from
  // the left, its words would read in reverse order, and its letters would
  // not join across them.
  const bool RightToLeft = ReadsRightToLeft(Text);
  const std::vector<std::string> Words = RightToLeft ? std::vector<std::string>{Text} : SplitWords(Text);
  for (const std::string& Word : Words) {
    if (PanelFull(Y)) return;
    TLabel* La = NewWordLabel(X, Y);
    La->SetRightToLeftReading(RightToLeft);
    TFont F = La->Font();
    F.Color = clInfoText;
    F.Style |= fsUnderline;
    La->SetFont(F);
    La->SetCursor(TCursor::crHandPoint);
    La->SetHint(TextOf(txWriteMessage));
    La->SetTag(kSenderWordTag);
    La->OnMouseEnter = [this](TComponent* Sender) { SenderMouseEnter(Sender); };
    La->OnMouseLeave = [this](TComponent* Sender) { SenderMouseLeave(Sender); };
    La->OnClick = [this](TComponent* Sender) { SenderClick(Sender); };
    PlaceWord(La, Word, X, Y);
  }
}

void TfmMessage::AddPlainWords(const std::string& Text, int& X, int& Y) {
  for (const std::string& Word : SplitWords(Text)) {
    if (PanelFull(Y)) return;
    PlaceWord(NewWordLabel(X, Y), RestoreSpaces(Word), X, Y);
  }
}

int TfmMessage::Execute(int32_t Count, const std::string& Sender, int64_t Size) {
  if (Count == 0) return mrNone;
  if (Count == 1) {
    // First: the display name falls back to it.
    FSenderAddress = ExtractAddress(Sender);
    TLabel* First = NewWordLabel(0, 0);
    First->SetUnicodeCaption(TextOf(txNewMailFrom));
    int X = First->Width(), Y = 0;
    AddSenderWords(DecodeDisplayName(ExtractDisplayName(Sender)), X, Y);
    AddPlainWords(dmResource->FormatDisplayText(txNewMessageSize, {FormatSize(Size)}), X, Y);
  } else {
    auto* La = new TLabel(paText);
    La->SetShowAccelChar(false);
    La->SetAlign(TAlign::alClient);
    La->SetWordWrap(true);
    La->SetAlignment(taCenter);
    La->SetLayout(tlCenter);
    La->SetUnicodeCaption(
        RestoreSpaces(dmResource->FormatDisplayText(txNewMessages, {FormatMessageCount(Count), FormatSize(Size)})));
  }
  return ShowModal();
}
