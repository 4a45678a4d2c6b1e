// A native fuzz target for the header decoders (not part of the cross build):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Iplatform -I. \
//     tests/notify/decode_fuzz.cpp notify/uDecode.cpp notify/uMailto.cpp platform/sys/SysUtils.cpp \
//     -o /tmp/decode_fuzz && /tmp/decode_fuzz -max_total_time=60
// The system's converters are replaced by byte-level stand-ins of the same
// contract: same length for KOI8-R, empty for invalid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "notify/uDecode.h"
#include "notify/uMailto.h"

namespace {

std::string FakeKoi8r(const std::string& Text) {
  unsigned char Table[256];
  for (int I = 0; I < 256; ++I) Table[I] = static_cast<unsigned char>(I ^ (I >= 0x80 ? 0x20 : 0));
  return RecodeWithTable(Text, Table);
}

std::string FakeUtf8(const std::string& Text) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    auto B = static_cast<unsigned char>(Text[I]);
    if (B < 0x80) {
      Out += Text[I];
      continue;
    }
    std::size_t More = B >= 0xE0 ? 2 : B >= 0xC0 ? 1 : 3;
    if (More == 3 || I + More >= Text.size()) return "";
    for (std::size_t J = 1; J <= More; ++J)
      if ((static_cast<unsigned char>(Text[I + J]) & 0xC0) != 0x80) return "";
    Out += '?';
    I += More;
  }
  return Out;
}

bool FakeSameText(const std::string& A, const std::string& B) { return LowerCase(A) == LowerCase(B); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const TCharsetConverters With{FakeKoi8r, FakeUtf8, FakeSameText};
  std::string From(reinterpret_cast<const char*>(Data), Size);
  std::string Address = ExtractAddress(From);
  std::string Target = MailtoTarget(Address);
  for (char C : Target)
    if (static_cast<unsigned char>(C) <= 32 || C == '?' || C == '#' || C == '&') __builtin_trap();
  try {
    std::string Shown = DecodeDisplayNameWith(ExtractDisplayName(From), Address, With);
    if (Shown.empty() && !Address.empty()) __builtin_trap();
  } catch (const EConvertError&) {
    // A malformed escape; the window shows the address instead.
  }
  DecodeBase64(From);
  return 0;
}
