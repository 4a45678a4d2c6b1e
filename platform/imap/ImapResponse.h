// Reading IMAP4rev1 responses (RFC 3501): the structure of one response,
// literals included. Plain text work, no system calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imapresponse {

// One element of a response's data: an atom (numbers, flags and fetch item
// names such as BODY[HEADER.FIELDS (FROM)] among them), a string (quoted or
// literal), NIL, or a parenthesised list.
struct TImapValue {
  enum TKind { Atom, String, Nil, List };
  TKind Kind = Atom;
  std::string Text;
  std::vector<TImapValue> Items;
};

struct TImapResponse {
  enum TKind { Continuation, StatusReply, DataReply };
  TKind Kind = DataReply;
  // "*" for an untagged response, "+" for a continuation request, otherwise
  // the tag of the command it completes.
  std::string Tag;
  // Status responses: OK, NO, BAD, BYE or PREAUTH, in capitals.
  std::string Status;
  // The response code in brackets split at blanks, its name in capitals
  // ("UIDVALIDITY", "3857529045"); empty without one.
  std::vector<std::string> Code;
  // The human-readable text after the status and code.
  std::string Text;
  // Data responses: the leading number where there is one ("* 3 EXISTS").
  bool HasNumber = false;
  uint32_t Number = 0;
  // Data responses: the name in capitals (EXISTS, FETCH, CAPABILITY ...)
  // and everything after it.
  std::string Name;
  std::vector<TImapValue> Values;
};

// When Line (without its line end) ends with a literal's announcement
// "{n}" or "{n+}", its byte count.
bool EndsWithLiteral(const std::string& Line, uint64_t& Size);

// Parses one whole response: its lines with their line ends, each literal's
// bytes following its announcement's line end. False with Error set when
// the response is malformed.
bool ParseResponse(const std::string& Text, TImapResponse& Response, std::string& Error);

// An unsigned 32-bit decimal number and nothing else.
bool TryParseNumber(const std::string& Text, uint32_t& Value);

// ASCII letters in capitals.
std::string AsciiUpper(std::string Text);

// The value of a fetch item list (UID 7 FLAGS (\Seen) ...) named Name, or
// null when the list has none.
const TImapValue* FetchItem(const TImapValue& List, const std::string& Name);

// Whether the flag list holds Flag, ASCII case ignored.
bool HasFlag(const TImapValue& Flags, const std::string& Flag);

// An astring for a command: the text quoted when it can be, with its
// backslashes and quotes escaped; false when it needs a literal (line
// breaks, 8-bit characters, NUL).
bool QuoteString(const std::string& Text, std::string& Quoted);

// A UID set in the shortest form for ascending Uids ("3:5,9").
std::string UidSet(const std::vector<uint32_t>& Uids);

}  // namespace imapresponse
