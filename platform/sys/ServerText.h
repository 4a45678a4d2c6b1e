// Text a server sent, made fit for an error message: a peer may send
// anything, and every message goes into the error log, once per failing
// check. Plain text work, no system calls.
#pragma once

#include <cstddef>
#include <string>

// The longest part of a server's text that one message carries.
constexpr std::size_t MaxServerTextInMessage = 300;

// Text with its control characters (line breaks, NUL, ESC ...) shown as "?",
// so that it stays one line of one record; cut after MaxServerTextInMessage
// bytes, the cut marked with the number of bytes it had in all.
std::string ServerTextForMessage(const std::string& Text);
