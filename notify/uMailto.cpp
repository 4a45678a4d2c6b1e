// The percent-encoded mailto target of a sender link.
#include "notify/uMailto.h"

#include <cstring>

namespace {

bool IsAlnum(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'); }

// The signs that an address's local part may hold unquoted.
bool IsLocalChar(char C) { return C != '\0' && (IsAlnum(C) || std::strchr("!#$%&'*+-/=?^_`{|}~.", C)); }

// What a "mailto:" address may show as it is; the rest is percent-encoded.
bool IsPlainInUrl(char C) { return C != '\0' && (IsAlnum(C) || std::strchr("-._~!$'*+", C)); }

bool IsDomainChar(char C) { return IsAlnum(C) || C == '-' || C == '.'; }

}  // namespace

std::string MailtoTarget(const std::string& Address) {
  std::string Result = "mailto:";
  if (Address.empty()) return Result;
  std::size_t At = Address.find('@');
  if (At == 0 || At == std::string::npos || At + 1 == Address.size()) return "";
  std::string Local = Address.substr(0, At), Domain = Address.substr(At + 1);
  for (char C : Local)
    if (!IsLocalChar(C)) return "";
  for (char C : Domain)
    if (!IsDomainChar(C)) return "";
  static const char kHex[] = "0123456789ABCDEF";
  for (char C : Local) {
    if (IsPlainInUrl(C)) {
      Result += C;
    } else {
      Result += '%';
      Result += kHex[static_cast<unsigned char>(C) >> 4];
      Result += kHex[static_cast<unsigned char>(C) & 15];
    }
  }
  return Result + "@" + Domain;
}
