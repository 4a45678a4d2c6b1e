// The failure of an encrypted connection, apart from the system's TLS
// headers, so that code above the transport can raise and catch it.
#pragma once

#include "sys/SysUtils.h"

// A failed handshake, a rejected certificate, a broken encrypted stream, or
// a connection that should have been encrypted and is not.
class ETlsError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ETlsError"; }
};
