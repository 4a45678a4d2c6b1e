// IMAP responses read into their parts, and quoting for commands.
#include "imap/ImapResponse.h"

namespace imapresponse {

namespace {

// Wider than a strict atom: backslash and asterisk pass, so "\Seen" and the tag "*" are read as
// atoms, and so do bytes from 128 up. The cast keeps those bytes from turning negative and being
// taken for control characters.
bool IsAtomChar(char C) {
  auto Code = static_cast<unsigned char>(C);
  if (Code <= 32 || Code == 127) return false;
  switch (C) {
    case '(':
    case ')':
    case '{':
    case '"':
    case ']':
      return false;
    default:
      return true;
  }
}

// Lists nested deeper than this are no IMAP a notifier asks for; the bound
// keeps a hostile server from exhausting the stack.
constexpr int MaxDepth = 32;

// A cursor over one complete response. The reading methods advance FPos and return false after
// noting a reason; they do not move back, so a failure ends the parse. The text is held by
// reference and must outlive the parser.
class TParser {
 public:
  explicit TParser(const std::string& Text) : FText(Text) {}

  bool AtEnd() const { return FPos >= FText.size() || AtLineEnd(); }
  // Both "\r\n" and a bare "\n" end a line; a lone "\r" does not.
  bool AtLineEnd() const {
    return FText.compare(FPos, 2, "\r\n") == 0 || (FPos < FText.size() && FText[FPos] == '\n');
  }
  bool Peek(char C) const { return FPos < FText.size() && FText[FPos] == C; }
  void SkipBlanks() {
    while (Peek(' ')) ++FPos;
  }

  // An atom up to the next blank or bracket; a "[...]" section inside it,
  // as in BODY[HEADER.FIELDS (FROM)], belongs to it, blanks and all.
  bool Atom(std::string& Result) {
    std::size_t Start = FPos;
    while (FPos < FText.size()) {
      char C = FText[FPos];
      if (C == '[') {
        std::size_t Close = FText.find(']', FPos);
        std::size_t Break = FText.find_first_of("\r\n", FPos);
        // The section must close on its own line. Without a line end, Break is npos, the largest
        // value, and any bracket found is accepted.
        if (Close == std::string::npos || Close > Break) return Fail("unclosed section");
        FPos = Close + 1;
      } else if (IsAtomChar(C)) {
        ++FPos;
      } else {
        break;
      }
    }
    if (FPos == Start) return Fail("atom expected");
    Result = FText.substr(Start, FPos - Start);
    return true;
  }

  // Expects FPos on the opening quote. A backslash makes the next character count as itself, so
  // "a\"b" yields a"b.
  bool Quoted(std::string& Result) {
    ++FPos;
    Result.clear();
    while (FPos < FText.size()) {
      char C = FText[FPos++];
      if (C == '"') return true;
      if (C == '\r' || C == '\n') break;
      if (C == '\\') {
        if (FPos >= FText.size()) break;
        C = FText[FPos++];
      }
      Result += C;
    }
    return Fail("unclosed quoted string");
  }

  bool Literal(std::string& Result) {
    std::size_t Close = FText.find('}', FPos);
    if (Close == std::string::npos) return Fail("unclosed literal");
    std::string Count = FText.substr(FPos + 1, Close - FPos - 1);
    // The plus of a "{5+}" announcement does not change how many bytes follow.
    if (!Count.empty() && Count.back() == '+') Count.pop_back();
    uint32_t Size = 0;
    if (!TryParseNumber(Count, Size)) return Fail("bad literal size");
    FPos = Close + 1;
    if (FText.compare(FPos, 2, "\r\n") == 0)
      FPos += 2;
    else if (Peek('\n'))
      ++FPos;
    else
      return Fail("literal without a line end");
    // FPos never exceeds the length here, so the subtraction cannot wrap, and Size is compared
    // with what really remains.
    if (FText.size() - FPos < Size) return Fail("literal cut short");
    Result = FText.substr(FPos, Size);
    FPos += Size;
    return true;
  }

  // Chooses by the first character and calls itself for list items. Top-level values have depth 0,
  // so a value at depth 32 is still read and one at 33 fails.
  bool Value(TImapValue& Result, int Depth) {
    if (Depth > MaxDepth) return Fail("lists nested too deeply");
    if (Peek('(')) {
      ++FPos;
      Result.Kind = TImapValue::List;
      for (;;) {
        SkipBlanks();
        if (Peek(')')) {
          ++FPos;
          return true;
        }
        if (AtEnd()) return Fail("unclosed list");
        TImapValue Item;
        if (!Value(Item, Depth + 1)) return false;
        Result.Items.push_back(std::move(Item));
      }
    }
    if (Peek('"')) {
      Result.Kind = TImapValue::String;
      return Quoted(Result.Text);
    }
    if (Peek('{')) {
      Result.Kind = TImapValue::String;
      return Literal(Result.Text);
    }
    if (!Atom(Result.Text)) return false;
    // Only an unquoted NIL is the absent value; a quoted "NIL" was returned above as a string.
    Result.Kind = AsciiUpper(Result.Text) == "NIL" ? TImapValue::Nil : TImapValue::Atom;
    return true;
  }

  // A stray closing bracket is not skipped: it reaches Atom, which fails, and the whole response
  // is rejected.
  bool Values(std::vector<TImapValue>& Result) {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return true;
      TImapValue Item;
      if (!Value(Item, 0)) return false;
      Result.push_back(std::move(Item));
    }
  }

  // The rest of the line, line end dropped.
  std::string Rest() {
    std::size_t End = FText.find_first_of("\r\n", FPos);
    std::string Result = FText.substr(FPos, End == std::string::npos ? std::string::npos : End - FPos);
    FPos = End == std::string::npos ? FText.size() : End;
    return Result;
  }

  // An optional "[CODE args]" and the text of a status response.
  void StatusText(TImapResponse& Response) {
    SkipBlanks();
    if (Peek('[')) {
      std::size_t Close = FText.find(']', FPos);
      std::size_t Break = FText.find_first_of("\r\n", FPos);
      // A bracket that does not close on this line is no code and stays part of the text.
      if (Close != std::string::npos && Close < Break) {
        std::string Code = FText.substr(FPos + 1, Close - FPos - 1);
        for (std::size_t Start = 0; Start < Code.size();) {
          std::size_t Blank = Code.find(' ', Start);
          if (Blank == std::string::npos) Blank = Code.size();
          // "[UIDVALIDITY 42] ok" gives the code words "UIDVALIDITY" and "42" and the text "ok";
          // doubled blanks add no empty words.
          if (Blank > Start) Response.Code.push_back(Code.substr(Start, Blank - Start));
          Start = Blank + 1;
        }
        if (!Response.Code.empty()) Response.Code[0] = AsciiUpper(Response.Code[0]);
        FPos = Close + 1;
        SkipBlanks();
      }
    }
    Response.Text = Rest();
  }

  const std::string& Error() const { return FError; }

 private:
  bool Fail(const char* Why) {
    // The first reason is kept, being the one closest to the cause.
    if (FError.empty()) FError = Why;
    return false;
  }

  const std::string& FText;
  std::size_t FPos = 0;
  std::string FError;
};

bool IsStatus(const std::string& Word) {
  return Word == "OK" || Word == "NO" || Word == "BAD" || Word == "BYE" || Word == "PREAUTH";
}

}  // namespace

// Changes ASCII letters only, whatever the locale, so protocol words compare the same on every
// system.
std::string AsciiUpper(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Text;
}

bool TryParseNumber(const std::string& Text, uint32_t& Value) {
  if (Text.empty()) return false;
  uint64_t Result = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Result = Result * 10 + static_cast<unsigned>(C - '0');
    // Checked after each digit, so the 64-bit sum cannot overflow on a long input. 4294967295 is
    // accepted and 4294967296 refused; Value is untouched on failure.
    if (Result > 0xFFFFFFFFull) return false;
  }
  Value = static_cast<uint32_t>(Result);
  return true;
}

// Expects the line without its line end. For "x {12}" the brace is at 2 and the length is 6, so
// two characters, "12", are read as the size.
bool EndsWithLiteral(const std::string& Line, uint64_t& Size) {
  if (Line.empty() || Line.back() != '}') return false;
  std::size_t Open = Line.rfind('{');
  if (Open == std::string::npos) return false;
  std::string Count = Line.substr(Open + 1, Line.size() - Open - 2);
  if (!Count.empty() && Count.back() == '+') Count.pop_back();
  // Nineteen digits fit an unsigned 64-bit number, so the sum below cannot overflow; the limit on
  // the size itself is ReadResponse's task.
  if (Count.empty() || Count.size() > 19) return false;
  uint64_t Result = 0;
  for (char C : Count) {
    if (C < '0' || C > '9') return false;
    Result = Result * 10 + static_cast<unsigned>(C - '0');
  }
  Size = Result;
  return true;
}

bool ParseResponse(const std::string& Text, TImapResponse& Response, std::string& Error) {
  Response = TImapResponse();
  TParser Parser(Text);
  // Tested first, because '+' is also an atom character and would otherwise be read as a tag.
  if (Parser.Peek('+')) {
    Response.Kind = TImapResponse::Continuation;
    Response.Tag.assign(1, '+');
    Response.Text = Parser.Rest().substr(1);
    if (!Response.Text.empty() && Response.Text[0] == ' ') Response.Text.erase(0, 1);
    return true;
  }
  std::string Word;
  if (!Parser.Atom(Response.Tag) || !Parser.Peek(' ')) {
    Error = "response without a tag";
    return false;
  }
  Parser.SkipBlanks();
  if (!Parser.Atom(Word)) {
    Error = "response without a status or name";
    return false;
  }
  if (IsStatus(AsciiUpper(Word))) {
    Response.Kind = TImapResponse::StatusReply;
    Response.Status = AsciiUpper(Word);
    Parser.StatusText(Response);
    return true;
  }
  // Only untagged responses carry data; a tagged one has to report how its command ended.
  if (Response.Tag != "*") {
    Error = "tagged response without a status";
    return false;
  }
  Response.Kind = TImapResponse::DataReply;
  // In "* 23 EXISTS" the number comes before the name: Number becomes 23 and the next atom is the
  // name.
  if (TryParseNumber(Word, Response.Number)) {
    Response.HasNumber = true;
    Parser.SkipBlanks();
    if (!Parser.Atom(Word)) {
      Error = "numbered response without a name";
      return false;
    }
  }
  Response.Name = AsciiUpper(Word);
  if (!Parser.Values(Response.Values)) {
    Error = Parser.Error();
    return false;
  }
  return true;
}

// Fetch data alternate between name and value, so only every second item is compared, and a value
// that looks like a name is not mistaken for one. Name must be given in upper case; a last name
// without a value is ignored.
const TImapValue* FetchItem(const TImapValue& List, const std::string& Name) {
  if (List.Kind != TImapValue::List) return nullptr;
  for (std::size_t I = 0; I + 1 < List.Items.size(); I += 2) {
    const TImapValue& Key = List.Items[I];
    if (Key.Kind == TImapValue::Atom && AsciiUpper(Key.Text) == Name) return &List.Items[I + 1];
  }
  return nullptr;
}

// Anything but a list has no items and so yields false.
bool HasFlag(const TImapValue& Flags, const std::string& Flag) {
  const std::string Wanted = AsciiUpper(Flag);
  for (const TImapValue& Item : Flags.Items)
    if (Item.Kind == TImapValue::Atom && AsciiUpper(Item.Text) == Wanted) return true;
  return false;
}

// Returns false for text a quoted string cannot carry, and the caller must then send a literal;
// Quoted is left incomplete in that case.
bool QuoteString(const std::string& Text, std::string& Quoted) {
  Quoted.assign(1, '"');
  for (char C : Text) {
    auto Code = static_cast<unsigned char>(C);
    if (Code == 0 || Code == '\r' || Code == '\n' || Code >= 128) return false;
    if (C == '"' || C == '\\') Quoted += '\\';
    Quoted += C;
  }
  Quoted += '"';
  return true;
}

// Joins runs of consecutive numbers to keep the command short: 3, 4, 5, 9 becomes "3:5,9". Only
// neighbours in the list are joined, so the input should be sorted in ascending order.
std::string UidSet(const std::vector<uint32_t>& Uids) {
  std::string Result;
  for (std::size_t I = 0; I < Uids.size();) {
    std::size_t J = I;
    while (J + 1 < Uids.size() && Uids[J + 1] == Uids[J] + 1) ++J;
    if (!Result.empty()) Result += ',';
    Result += std::to_string(Uids[I]);
    if (J > I) Result += ':' + std::to_string(Uids[J]);
    I = J + 1;
  }
  return Result;
}

}  // namespace imapresponse
