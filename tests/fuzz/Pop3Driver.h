// Runs the POP3 client natively over scripted server bytes (NativeSystem.cpp)
// and checks what it sent: only the commands that read a mailbox, the
// password never before an encryption the server offered, and every command
// line whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pop3/Pop3.h"

namespace pop3driver {

// A client set up as the account check sets it up.
void Prepare(TNMPOP3& Pop3, bool PrefetchUniqueIds, bool SecureConnection);
// Fails the run (a trap the fuzzer reports) when the sent commands break a rule.
void CheckSent(const std::string& Sent);
// Fails the run when a summary holds what no header line can give it.
void CheckSummary(const TSummary& Summary);
// FNV-1a of the input: where the chunks of the scripted stream end.
uint32_t Hash(const uint8_t* Data, std::size_t Size);

}  // namespace pop3driver
