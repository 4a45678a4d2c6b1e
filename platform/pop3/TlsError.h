// The failure of an encrypted connection, apart from the system's TLS
// headers, so that code above the transport can raise and catch it.
#pragma once

#include <functional>
#include <string>

#include "sys/SysUtils.h"

// A failed handshake, a rejected certificate, a broken encrypted stream, or
// a connection that should have been encrypted and is not.
class ETlsError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ETlsError"; }
};

// Not a failure: what the log should hold of a connection that went on (a
// certificate accepted without its revocation checked).
class ETlsWarning : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ETlsWarning"; }
};

// Where the encrypted connections report their warnings; none at first.
// The handler must not throw.
void SetTlsWarningHandler(std::function<void(const ETlsWarning&)> Handler);
