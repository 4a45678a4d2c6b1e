// TLS on the POP3 connection's byte stream: for an account that connects
// encrypted, and for the upgrade that STLS asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pop3/Pop3Connection.h"

// Negotiates TLS over Transport and checks that the server's certificate is
// trusted and issued for ServerName; returns the encrypted stream that takes
// Transport's place. Each wait of the handshake is bounded by TimeOut (ms, 0
// none), and none goes past Limit. On failure it raises ETlsError and
// Transport is closed.
std::unique_ptr<TPop3Transport> StartTls(std::unique_ptr<TPop3Transport> Transport, const std::string& ServerName,
                                         int32_t TimeOut, const TPop3Deadline& Limit = {});
