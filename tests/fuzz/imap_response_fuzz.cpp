// The IMAP response reader over any bytes a server may send, and the
// command-side helpers over any text. Each result is checked against what
// the input itself says, not against a second copy of the reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imap/ImapResponse.h"

using namespace imapresponse;

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Every string value inside Value is a piece of the response's text.
void CheckValue(const TImapValue& Value, const std::string& Text, int Depth) {
  if (Depth > 40) Fail();
  if (Value.Kind == TImapValue::List) {
    if (!Value.Text.empty()) Fail();
    for (const TImapValue& Item : Value.Items) CheckValue(Item, Text, Depth + 1);
    return;
  }
  if (!Value.Items.empty()) Fail();
  if (Value.Kind == TImapValue::Atom || Value.Kind == TImapValue::Nil) {
    if (Value.Text.empty() || Text.find(Value.Text) == std::string::npos) Fail();
  }
  if (Value.Text.size() > Text.size()) Fail();
}

void CheckResponse(const std::string& Text) {
  TImapResponse Response;
  std::string Error;
  if (!ParseResponse(Text, Response, Error)) {
    if (Error.empty()) Fail();
    return;
  }
  if (Response.Tag.empty()) Fail();
  switch (Response.Kind) {
    case TImapResponse::Continuation:
      if (Response.Tag != "+" || Text[0] != '+') Fail();
      break;
    case TImapResponse::StatusReply:
      if (Response.Status != "OK" && Response.Status != "NO" && Response.Status != "BAD" &&
          Response.Status != "BYE" && Response.Status != "PREAUTH")
        Fail();
      if (Response.Text.find_first_of("\r\n") != std::string::npos) Fail();
      break;
    case TImapResponse::DataReply:
      if (Response.Tag != "*" || Response.Name.empty() || Response.Name != AsciiUpper(Response.Name)) Fail();
      for (const TImapValue& Value : Response.Values) CheckValue(Value, Text, 0);
      break;
  }
  if (Text.compare(0, Response.Tag.size(), Response.Tag) != 0) Fail();
}

void CheckQuoting(const std::string& Text) {
  std::string Quoted;
  const bool Quotable = QuoteString(Text, Quoted);
  const bool Plain = std::none_of(Text.begin(), Text.end(), [](char C) {
    auto Code = static_cast<unsigned char>(C);
    return Code == 0 || Code == '\r' || Code == '\n' || Code >= 128;
  });
  if (Quotable != Plain) Fail();
  if (!Quotable) return;
  // What the client quotes, a server reads back as it was.
  TImapResponse Response;
  std::string Error;
  if (!ParseResponse("* 1 FETCH (X " + Quoted + ")\r\n", Response, Error)) Fail();
  if (Response.Values.size() != 1 || Response.Values[0].Items.size() != 2) Fail();
  if (Response.Values[0].Items[1].Text != Text) Fail();
}

void CheckUidSet(const uint8_t* Data, std::size_t Size) {
  std::vector<uint32_t> Uids;
  uint32_t Uid = 0;
  for (std::size_t I = 0; I < Size && Uids.size() < 200; ++I) {
    Uid += Data[I] % 5 + 1;  // ascending, with runs and gaps
    Uids.push_back(Uid);
  }
  // The set read back names exactly the UIDs it was made of.
  std::vector<uint32_t> Read;
  const std::string Set = UidSet(Uids);
  for (std::size_t Start = 0; Start < Set.size();) {
    std::size_t End = Set.find(',', Start);
    if (End == std::string::npos) End = Set.size();
    const std::string Part = Set.substr(Start, End - Start);
    const std::size_t Colon = Part.find(':');
    uint32_t Low = 0, High = 0;
    if (!TryParseNumber(Part.substr(0, Colon), Low)) Fail();
    if (Colon == std::string::npos)
      High = Low;
    else if (!TryParseNumber(Part.substr(Colon + 1), High) || High <= Low)
      Fail();
    for (uint32_t U = Low; U <= High; ++U) Read.push_back(U);
    Start = End + 1;
  }
  if (Read != Uids) Fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  CheckResponse(Text);
  uint64_t Literal = 0;
  const std::size_t LineEnd = Text.find('\n');
  const std::string Line = Text.substr(0, LineEnd == std::string::npos ? Text.size() : LineEnd);
  if (EndsWithLiteral(Line, Literal) && (Line.empty() || Line.back() != '}')) Fail();
  CheckQuoting(Line);
  CheckUidSet(Data, Size);
  return 0;
}
