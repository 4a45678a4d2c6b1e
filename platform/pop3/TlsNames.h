// The names a server certificate is issued for, and whether they stand for
// the host the program connects to. Pure logic on the certificate's bytes,
// so that the rules can be tried without the system's certificate store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The host the program was told to connect to, as a certificate must name
// it: an address (4 or 16 bytes) or a DNS name in lower case without its
// trailing dot.
struct TTlsHost {
  bool IsAddress = false;
  std::string Name;
};
TTlsHost ParseTlsHost(std::string_view Host);
// The bytes of a written IPv4 (dotted, four decimal parts) or IPv6 address;
// empty when Text is none.
std::string ParseIpAddress(std::string_view Text);

// The names of a GeneralNames structure that host names are checked against;
// the others (mail addresses, URIs, directory names) are left out.
struct TGeneralNames {
  std::vector<std::string> Dns;        // as written in the certificate
  std::vector<std::string> Addresses;  // raw bytes; with a mask behind them in name constraints
  bool Other = false;                  // names of any other kind were present
};
// Der is the DER of a GeneralNames (the value of a subjectAltName
// extension). False when it is malformed.
bool ParseGeneralNames(std::string_view Der, TGeneralNames& Names);

struct TNameConstraints {
  TGeneralNames Permitted;
  TGeneralNames Excluded;
};
// Der is the value of a nameConstraints extension. False when malformed.
bool ParseNameConstraints(std::string_view Der, TNameConstraints& Constraints);

// How a name that a certificate presents for DNS may be matched.
enum class TPresentedName {
  Usable,
  // A wildcard anywhere but as the whole left-most label, or with fewer
  // than two labels after it (*.com).
  BadWildcard,
  // Written as an IP address: a certificate names addresses only as such.
  Address,
  // Empty, or with characters no host name has.
  Malformed,
};
TPresentedName ClassifyPresentedName(std::string_view Presented);
// Whether Presented stands for the DNS name Host (canonical, as
// ParseTlsHost gives it): equal without regard to case or a trailing dot,
// or a usable wildcard for exactly one label in front of the rest.
bool PresentedNameMatches(std::string_view Presented, std::string_view Host);

// Whether the DNS name Name lies within the subtree Base of a name
// constraint: Base itself or a name below it (only below it when Base
// begins with a dot). A wildcard name counts as what it may stand for.
bool DnsWithinSubtree(std::string_view Name, std::string_view Base);
// Whether a wildcard or plain name could stand for some name of the
// subtree Base (for excluded subtrees, where overlap is enough).
bool DnsOverlapsSubtree(std::string_view Name, std::string_view Base);
// Whether Address (4 or 16 bytes) lies in the subtree BaseAndMask (8 or 32
// bytes: the address and its mask).
bool AddressWithinSubtree(std::string_view Address, std::string_view BaseAndMask);

// The first name of Names (DNS and addresses) that Constraints do not
// allow, written for a person; empty when every name is allowed.
std::string NameOutsideConstraints(const TGeneralNames& Names, const TNameConstraints& Constraints);
// An address as it is written (dotted, or hexadecimal groups).
std::string FormatIpAddress(std::string_view Address);
