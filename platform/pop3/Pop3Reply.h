// Reading POP3 replies (RFC 1939): fields, status, the summary of a header
// block. Plain text work, no system calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pop3reply {

// Field Index (0-based) of Line, empty when there are fewer. Fields are
// split at every single blank: two blanks in a row give an empty field.
std::string Field(const std::string& Line, std::size_t Index);

// Positive when the first field contains "+OK".
bool IsPositive(const std::string& Line);
// Positive when the first field is exactly "+OK".
bool IsExactlyPositive(const std::string& Line);

// The response code of a reply (RFC 2449), as in "-ERR [IN-USE] Mailbox
// in use": the text between the brackets right after the status word, in
// capitals; empty when the reply has none.
std::string ResponseCode(const std::string& Reply);

// A signed 32-bit decimal number with an optional sign and nothing else.
bool TryParseDecimal(const std::string& Text, int32_t& Value);

// The line without its CR LF, CR or LF end.
std::string WithoutLineEnd(const std::string& Line);

// What "UIDL n" answers: the third field of the reply; when no blank follows
// it, it runs to the end of the line and keeps the line end. Reply keeps its
// line end.
std::string UniqueIdOf(const std::string& Reply);

// The value of the last From field, unfolded: the text after its colon
// (the blank after the colon included) with the lines that continue it
// joined on, only their line breaks taken away. The field name is matched
// without regard to ASCII case, blanks before the colon allowed. Empty when
// there is none. Lines are without their line ends.
std::string FromOf(const std::vector<std::string>& HeaderLines);
// The same for the field named Name, leading blanks removed.
std::string HeaderValue(const std::vector<std::string>& HeaderLines, const std::string& Name);

// Whether a line of a CAPA listing names the capability Name (ASCII case ignored).
bool HasCapability(const std::vector<std::string>& CapaLines, const std::string& Name);
// Whether a CAPA listing says that the server deletes a message once it has
// been read ("EXPIRE 0", also written without its blank as "EXPIRE0").
bool DeletesWhatIsRead(const std::vector<std::string>& CapaLines);

}  // namespace pop3reply
