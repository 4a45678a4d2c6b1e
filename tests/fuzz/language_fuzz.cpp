// The language file: any bytes as its text, read the way the program reads
// it. The section list, each section name taken as a locale number, and the
// texts that are patterns for Format given the arguments the program gives
// them. The profile syntax itself is the system's (here a stand-in with its
// documented contract, NativeSystem.cpp); what is ours is cutting the
// returned buffers into names and texts and formatting with what the file
// says. The first input byte chooses small buffers, so the cuts are met.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NativePeer.h"
#include "sys/IniFiles.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

const char* const kFile = "mailvane.lng";
// The buffers the program reads into (core/uTexts.cpp).
constexpr std::size_t kTextBufferSize = 2048;
constexpr std::size_t kSectionNamesBufferSize = 16384;

// Every section name of the file, read into a buffer that always suffices.
std::vector<std::string> AllNames(std::size_t FileSize) {
  // No name is longer than the file, and each takes one NUL more.
  std::string Buffer(2 * FileSize + 2, '\0');
  DWORD Length = GetPrivateProfileSectionNamesA(Buffer.data(), static_cast<DWORD>(Buffer.size()), kFile);
  std::vector<std::string> Names;
  for (std::size_t Start = 0; Start < Length;) {
    std::size_t Stop = Buffer.find('\0', Start);
    Names.push_back(Buffer.substr(Start, Stop - Start));
    Start = Stop + 1;
  }
  return Names;
}

void CheckNames(std::size_t BufferSize, const std::vector<std::string>& All, std::size_t AllBytes) {
  const std::vector<std::string> Names = ReadProfileSectionNames(kFile, BufferSize);
  // A cut list is the file's names from the first on, never a name cut short.
  if (Names.size() > All.size()) Fail();
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (Names[I] != All[I]) Fail();
  if (AllBytes + 2 < BufferSize && Names.size() != All.size()) Fail();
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
  nativepeer::SetProfileText(std::string(reinterpret_cast<const char*>(Data) + 1, Size - 1));

  const std::vector<std::string> All = AllNames(Size);
  std::size_t AllBytes = 0;
  for (const std::string& Name : All) AllBytes += Name.size() + 1;
  CheckNames(kSectionNamesBufferSize, All, AllBytes);
  if (Small) CheckNames(Data[0] >> 1, All, AllBytes);

  for (const std::string& Name : ReadProfileSectionNames(kFile, kSectionNamesBufferSize)) {
    const int32_t LocaleId = StrToIntDef("$" + Name, 0);
    if (LocaleId <= 0) continue;
    (void)LanguageNameFromLocaleID(static_cast<unsigned long>(LocaleId));
    const std::string Section = IntToHex(static_cast<uint32_t>(LocaleId), 4);
    if (StrToIntDef("$" + Section, 0) != LocaleId) Fail();
    for (int Number : {2, 211, 212, 400}) {
      const std::size_t BufferSize = Small ? Data[0] >> 1 : kTextBufferSize;
      const std::string Text = ReadProfileString(kFile, Section, IntToStr(Number), "", BufferSize);
      if (BufferSize > 0 && Text.size() >= BufferSize) Fail();
      FormatAs(Number, Text);
    }
  }
  return 0;
}
