// What the native fuzzing build puts behind the system calls
// (NativeSystem.cpp): the bytes a POP3 server sends, in chunks of varying
// size, and what the client sent back.
#pragma once

#include <cstdint>
#include <string>

namespace nativepeer {

// The next connection receives Bytes; Seed varies where the chunks end, so
// that lines arrive split at any point.
void ServeBytes(std::string Bytes, uint32_t Seed);
// Everything the client has sent since ServeBytes.
const std::string& Sent();

}  // namespace nativepeer
