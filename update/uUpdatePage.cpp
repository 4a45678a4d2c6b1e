// A release's page address, checked, and its publication time.
#include "update/uUpdatePage.h"

#include "sys/SysUtils.h"

bool IsWebAddress(const std::string& Address) {
  // The address comes from a downloaded file and ends up on the browser's
  // command line: a blank, a quote or a control character there could add
  // arguments of its own, and no valid address has one unencoded.
  for (char C : Address) {
    auto Byte = static_cast<unsigned char>(C);
    if (Byte <= ' ' || Byte == 0x7F || C == '"') return false;
  }
  for (const char* Scheme : {"http://", "https://"}) {
    const std::string Prefix = Scheme;
    if (LowerCase(Address.substr(0, Prefix.size())) == Prefix) return true;
  }
  return false;
}

std::string FormatPublished(TDateTime Published) {
  return FormatDateTime("DD\".\"MM\".\"YYYY\", \"HH\":\"NN", Published);
}
