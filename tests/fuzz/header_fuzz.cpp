// One message's header block as a server sends it after TOP, read by the
// POP3 client's summary and then turned into the sender the new-mail window
// shows: the From line's address, its display name decoded, the mailto
// target. The conversation around the block is a good one; the block is any
// bytes (the first input byte varies where the chunks end).
#include <cstddef>
#include <cstdint>
#include <string>

#include "NativePeer.h"
#include "Pop3Driver.h"
#include "notify/uDecode.h"
#include "notify/uMailto.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Byte-level stand-ins for the system's code pages, with their contracts:
// KOI8-R keeps the length, invalid UTF-8 gives nothing.
std::string FakeKoi8r(const std::string& Text) {
  unsigned char Table[256];
  for (int I = 0; I < 256; ++I) Table[I] = static_cast<unsigned char>(I >= 0xC0 ? I ^ 0x20 : I);
  return RecodeWithTable(Text, Table);
}

std::string FakeUtf8(const std::string& Text) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const auto B = static_cast<unsigned char>(Text[I]);
    if (B < 0x80) {
      Out += Text[I];
      continue;
    }
    const std::size_t More = B >= 0xF0 ? 3 : B >= 0xE0 ? 2 : B >= 0xC0 ? 1 : 0;
    if (More == 0 || I + More >= Text.size()) return "";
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
  if (Size == 0) return 0;
  const std::string Block(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  nativepeer::ServeBytes("+OK ready\r\n-ERR no CAPA\r\n+OK\r\n+OK\r\n+OK 1 120\r\n+OK\r\n" + Block +
                             "\r\n\r\n.\r\n+OK 1 120\r\n+OK bye\r\n",
                         pop3driver::Hash(Data, Size));
  TNMPOP3 Pop3(nullptr);
  pop3driver::Prepare(Pop3, false, false);
  try {
    Pop3.Connect();
    Pop3.FetchSummary(1);
  } catch (const Exception&) {
    // A block over the limit, or one whose "." line ends it early so that
    // what follows is taken for the size.
    return 0;
  }
  const TSummary& Summary = Pop3.Summary();
  pop3driver::CheckSummary(Summary);
  if (LowerCase(Block).find("from") == std::string::npos && !Summary.From.empty()) Fail();

  const std::string Address = ExtractAddress(Summary.From);
  for (char C : MailtoTarget(Address))
    if (static_cast<unsigned char>(C) <= 32 || C == '?' || C == '#' || C == '&') Fail();
  try {
    const TCharsetConverters With{FakeKoi8r, FakeUtf8, FakeSameText};
    const std::string Shown = DecodeDisplayNameWith(ExtractDisplayName(Summary.From), Address, With);
    if (Shown.empty() && !Address.empty()) Fail();
  } catch (const EConvertError&) {
    // A broken escape: the window shows the address instead.
  }
  return 0;
}
