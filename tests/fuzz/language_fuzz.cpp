// The language file: any bytes as its text, read the way the program reads
// it. The section list, each section name taken as a locale number, and the
// texts that are patterns for Format given the arguments the program gives
// them. The reader of the file's lines is ours, as is formatting with what
// the file says. The first input byte chooses small buffers, so the cuts
// are met.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/IniFiles.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// The buffers the program reads into (core/uTexts.cpp).
constexpr std::size_t kTextBufferSize = 2048;
constexpr std::size_t kSectionNamesBufferSize = 16384;

// A name or a text as the reader hands it on: one line's worth, a C string.
void CheckPiece(const std::string& Piece) {
  if (Piece.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) Fail();
}

void CheckNames(std::string_view File, std::size_t BufferSize, const std::vector<std::string>& All,
                std::size_t AllBytes) {
  const std::vector<std::string> Names = ProfileSectionNames(File, BufferSize);
  // A cut list is the file's names from the first on, never a name cut short.
  if (Names.size() > All.size()) Fail();
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (Names[I] != All[I]) Fail();
  if (AllBytes + 2 < BufferSize && Names.size() != All.size()) Fail();
  // A cut list fills the BufferSize - 2 bytes as far as whole names go.
  if (Names.size() == All.size()) return;
  std::size_t Bytes = 0;
  for (const std::string& Name : Names) Bytes += Name.size() + 1;
  if (Bytes + 2 > std::max<std::size_t>(BufferSize, 2)) Fail();
  if (Bytes + All[Names.size()].size() + 1 + 2 <= BufferSize) Fail();
}

// Formats Text as the program does with its text Number; a broken pattern
// may only raise the conversion error.
void FormatAs(int Number, const std::string& Text) {
  const std::string Path = "C:\\Program Files\\Mail\\mail.exe", Count = "3 new messages", Size = "12 Kb";
  try {
    std::string Out;
    switch (Number) {
      case 2:
        Out = Format(Text, {Path, 2});
        break;
      case 211:
        Out = Format(Text, {Count, Size});
        break;
      case 212:
        Out = Format(Text, {Size});
        break;
      default:
        Out = Format(Text, {std::string("pop.example.org")});
        break;
    }
    // Widths are bounded: every placeholder gives at most a field's worth.
    if (Out.size() > Text.size() * (10000 + Path.size())) Fail();
  } catch (const EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const bool Small = Data[0] & 1;
  const std::string_view File(reinterpret_cast<const char*>(Data) + 1, Size - 1);

  // No list is longer than the file, and each name takes one NUL more.
  const std::vector<std::string> All = ProfileSectionNames(File, 2 * Size + 2);
  std::size_t AllBytes = 0;
  for (const std::string& Name : All) {
    CheckPiece(Name);
    AllBytes += Name.size() + 1;
  }
  CheckNames(File, kSectionNamesBufferSize, All, AllBytes);
  if (Small) CheckNames(File, Data[0] >> 1, All, AllBytes);

  for (const std::string& Name : ProfileSectionNames(File, kSectionNamesBufferSize)) {
    const int32_t LocaleId = StrToIntDef("$" + Name, 0);
    if (LocaleId <= 0) continue;
    (void)LanguageNameFromLocaleID(static_cast<unsigned long>(LocaleId));
    const std::string Section = IntToHex(static_cast<uint32_t>(LocaleId), 4);
    if (StrToIntDef("$" + Section, 0) != LocaleId) Fail();
    for (int Number : {2, 211, 212, 400}) {
      const std::size_t BufferSize = Small ? Data[0] >> 1 : kTextBufferSize;
      const std::string Text = ProfileString(File, Section, IntToStr(Number), "", BufferSize);
      if (BufferSize > 0 && Text.size() >= BufferSize) Fail();
      CheckPiece(Text);
      // A cut text is the start of the whole one.
      if (Small && ProfileString(File, Section, IntToStr(Number), "", kTextBufferSize).compare(0, Text.size(), Text))
        Fail();
      FormatAs(Number, Text);
    }
  }
  return 0;
}
