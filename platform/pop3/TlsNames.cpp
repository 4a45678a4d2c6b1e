// Host names and addresses against what a certificate presents.
#include "pop3/TlsNames.h"

#include <cstdint>
#include <cstdio>

namespace {

// Only the ASCII letters A to Z are folded, without asking the locale; bytes from 0x80 up pass
// unchanged, so a comparison gives the same result under any user setting.
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

std::string LowerName(std::string_view Name) {
  std::string Result(Name);
  for (char& C : Result) C = Lower(C);
  return Result;
}

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (Lower(A[I]) != Lower(B[I])) return false;
  return true;
}

// Takes off one dot at most, and "." becomes empty. The result is a view of the caller's bytes,
// not a copy.
std::string_view WithoutTrailingDot(std::string_view Name) {
  if (!Name.empty() && Name.back() == '.') Name.remove_suffix(1);
  return Name;
}

// The size test must come first, since the subtraction would wrap for a shorter Name. The match is
// purely textual: "badexample.test" ends with "example.test", so callers see to the label boundary
// themselves.
bool EndsWithName(std::string_view Name, std::string_view Suffix) {
  return Name.size() >= Suffix.size() && SameName(Name.substr(Name.size() - Suffix.size()), Suffix);
}

// One DER element: its tag and its contents. Only the short tags that
// certificates use here.
struct TElement {
  unsigned char Tag = 0;
  std::string_view Contents;
};

// Takes one element off the front of Der, so that repeated calls walk through its siblings. Der
// moves on only on success; on failure it stays put, though Element.Tag may already be
// overwritten. Contents points into the same bytes, which must outlive it.
bool ReadElement(std::string_view& Der, TElement& Element) {
  if (Der.size() < 2) return false;
  Element.Tag = static_cast<unsigned char>(Der[0]);
  // Low five bits all set announce a tag number that goes on in further bytes, which this reader
  // does not follow.
  if ((Element.Tag & 0x1F) == 0x1F) return false;
  size_t Length = static_cast<unsigned char>(Der[1]);
  size_t Header = 2;
  // In the long form the low seven bits count the length bytes that follow: 82 01 2C gives a
  // Length of 300 and a Header of 4.
  if (Length & 0x80) {
    const size_t Bytes = Length & 0x7F;
    // A count of zero is the indefinite length, which DER does not allow. At most four bytes keep
    // Length from overflowing a 32-bit size_t.
    if (Bytes == 0 || Bytes > 4 || Der.size() < 2 + Bytes) return false;
    Length = 0;
    for (size_t I = 0; I < Bytes; ++I) Length = (Length << 8) | static_cast<unsigned char>(Der[2 + I]);
    Header += Bytes;
  }
  // Header is known to fit by now, so the subtraction cannot wrap, whereas Header + Length could
  // with a huge Length.
  if (Der.size() - Header < Length) return false;
  Element.Contents = Der.substr(Header, Length);
  Der.remove_prefix(Header + Length);
  return true;
}

constexpr unsigned char SequenceTag = 0x30;
constexpr unsigned char DnsNameTag = 0x82;    // [2] IMPLICIT IA5String
constexpr unsigned char IpAddressTag = 0x87;  // [7] IMPLICIT OCTET STRING

bool AddGeneralName(const TElement& Name, TGeneralNames& Names) {
  if (Name.Tag == DnsNameTag)
    Names.Dns.emplace_back(Name.Contents);
  else if (Name.Tag == IpAddressTag)
    Names.Addresses.emplace_back(Name.Contents);
  else
    Names.Other = true;
  return true;
}

// The GeneralSubtree sequences of one side of a nameConstraints extension.
bool ParseSubtrees(std::string_view Der, TGeneralNames& Names) {
  while (!Der.empty()) {
    TElement Subtree, Base;
    if (!ReadElement(Der, Subtree) || Subtree.Tag != SequenceTag) return false;
    // Reading Base also removes it from Subtree.Contents, so whatever is left there is a minimum
    // or maximum.
    if (!ReadElement(Subtree.Contents, Base)) return false;
    // A minimum or maximum other than the default is not used in practice
    // and cannot be honoured for host names: such a subtree counts as none
    // of the kinds checked here.
    if (!Subtree.Contents.empty())
      Names.Other = true;
    else
      AddGeneralName(Base, Names);
  }
  return true;
}

// Bytes is written only on success, most significant part first; on failure it keeps what it held.
bool ParseIpv4(std::string_view Text, std::string& Bytes) {
  std::string Result;
  for (int Part = 0; Part < 4; ++Part) {
    if (Part > 0) {
      if (Text.empty() || Text[0] != '.') return false;
      Text.remove_prefix(1);
    }
    size_t Digits = 0;
    unsigned Value = 0;
    while (Digits < Text.size() && Text[Digits] >= '0' && Text[Digits] <= '9') {
      Value = Value * 10 + static_cast<unsigned>(Text[Digits] - '0');
      // Giving up at the fourth digit keeps Value at 999 or below, so the sum cannot overflow
      // however long the text is.
      if (++Digits > 3) return false;
    }
    // A leading zero reads as octal to some resolvers: no address of ours.
    if (Digits == 0 || Value > 255 || (Digits > 1 && Text[0] == '0')) return false;
    Result += static_cast<char>(Value);
    Text.remove_prefix(Digits);
  }
  // Anything after the fourth part, as in "1.2.3.4.5", makes the text no address.
  if (!Text.empty()) return false;
  Bytes = Result;
  return true;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  C = Lower(C);
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Groups points at Head until "::" is met and at Tail from then on; the zeros between them are
// filled in at the end, when the number of missing bytes is known.
bool ParseIpv6(std::string_view Text, std::string& Bytes) {
  std::string Head, Tail;  // the groups before and after "::"
  bool Compressed = false;
  std::string* Groups = &Head;
  // A leading "::" has to be taken here, because the loop expects each round to start with a
  // digit. A single leading colon therefore fails there.
  if (Text.substr(0, 2) == "::") {
    Compressed = true;
    Groups = &Tail;
    Text.remove_prefix(2);
  }
  while (!Text.empty()) {
    // An IPv4 tail ("::ffff:1.2.3.4") ends the address.
    if (Text.find('.') != std::string_view::npos && Text.find(':') == std::string_view::npos) {
      // The dotted part adds four bytes, the room of two groups, so the length check at the end
      // holds for it as well.
      std::string V4;
      if (!ParseIpv4(Text, V4)) return false;
      *Groups += V4;
      Text = {};
      break;
    }
    size_t Digits = 0;
    unsigned Value = 0;
    for (int Hex; Digits < Text.size() && (Hex = HexValue(Text[Digits])) >= 0; ++Digits) {
      if (Digits == 4) return false;
      Value = Value * 16 + static_cast<unsigned>(Hex);
    }
    if (Digits == 0) return false;
    *Groups += static_cast<char>(Value >> 8);
    *Groups += static_cast<char>(Value & 0xFF);
    Text.remove_prefix(Digits);
    if (Text.empty()) break;
    if (Text[0] != ':') return false;
    Text.remove_prefix(1);
    if (!Text.empty() && Text[0] == ':') {
      // With a second "::" nobody could tell how many zeros each of them stands for.
      if (Compressed) return false;
      Compressed = true;
      Groups = &Tail;
      Text.remove_prefix(1);
    } else if (Text.empty()) {
      // A single colon at the end ("1:2:") is refused, while "1::" took the branch above and ends
      // the loop normally.
      return false;
    }
  }
  const size_t Have = Head.size() + Tail.size();
  // At most 14 bytes leave "::" at least one group to stand for; without it all 16 must be
  // written. "2001:db8::1" has four bytes in Head and two in Tail, so ten zeros go between.
  if (Compressed ? Have > 14 : Have != 16) return false;
  Bytes = Head + std::string(16 - Have, '\0') + Tail;
  return true;
}

bool IsHostNameCharacter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_' || C == '.';
}

}  // namespace

// A colon decides for IPv6. An empty result can serve as the failure because a parsed address has
// 4 or 16 bytes.
std::string ParseIpAddress(std::string_view Text) {
  std::string Bytes;
  if (Text.find(':') != std::string_view::npos) {
    // A scope ("fe80::1%2") names an interface, not the address itself.
    if (!ParseIpv6(Text.substr(0, Text.find('%')), Bytes)) return "";
  } else if (!ParseIpv4(Text, Bytes)) {
    return "";
  }
  return Bytes;
}

TTlsHost ParseTlsHost(std::string_view Host) {
  TTlsHost Result;
  std::string_view Bare = Host;
  // Brackets, as in "[::1]", are dropped only for the attempt to read an address; a name is taken
  // from Host as given.
  if (Bare.size() > 2 && Bare.front() == '[' && Bare.back() == ']') Bare = Bare.substr(1, Bare.size() - 2);
  Result.Name = ParseIpAddress(Bare);
  Result.IsAddress = !Result.Name.empty();
  if (!Result.IsAddress) Result.Name = LowerName(WithoutTrailingDot(Host));
  return Result;
}

bool ParseGeneralNames(std::string_view Der, TGeneralNames& Names) {
  TElement Sequence;
  // ReadElement has moved Der past the sequence, so bytes still left in it are trailing data and
  // refused. Names read before a later failure stay in Names, which is of no use when the result
  // is false.
  if (!ReadElement(Der, Sequence) || Sequence.Tag != SequenceTag || !Der.empty()) return false;
  while (!Sequence.Contents.empty()) {
    TElement Name;
    if (!ReadElement(Sequence.Contents, Name)) return false;
    AddGeneralName(Name, Names);
  }
  return true;
}

bool ParseNameConstraints(std::string_view Der, TNameConstraints& Constraints) {
  TElement Sequence;
  if (!ReadElement(Der, Sequence) || Sequence.Tag != SequenceTag || !Der.empty()) return false;
  while (!Sequence.Contents.empty()) {
    TElement Side;
    if (!ReadElement(Sequence.Contents, Side)) return false;
    // 0xA0 and 0xA1 are the context tags [0] and [1], the permitted and the excluded side. Either
    // may be missing, and its lists then stay as they were.
    if (Side.Tag == 0xA0) {
      if (!ParseSubtrees(Side.Contents, Constraints.Permitted)) return false;
    } else if (Side.Tag == 0xA1) {
      if (!ParseSubtrees(Side.Contents, Constraints.Excluded)) return false;
    } else {
      return false;
    }
  }
  return true;
}

TPresentedName ClassifyPresentedName(std::string_view Presented) {
  Presented = WithoutTrailingDot(Presented);
  if (Presented.empty()) return TPresentedName::Malformed;
  if (!ParseIpAddress(Presented).empty()) return TPresentedName::Address;
  std::string_view Rest = Presented;
  if (Rest.substr(0, 2) == "*.") Rest.remove_prefix(2);
  for (char C : Rest)
    if (C == '*') return TPresentedName::BadWildcard;
  for (char C : Rest)
    if (!IsHostNameCharacter(C)) return TPresentedName::Malformed;
  if (Rest.empty() || Rest.front() == '.' || Rest.find("..") != std::string_view::npos)
    return TPresentedName::Malformed;
  // The sizes differ only when "*." was taken off. "*.com" leaves "com", which has no dot and is
  // refused; "*.example.test" leaves two labels and passes.
  if (Rest.size() != Presented.size() && Rest.find('.') == std::string_view::npos) return TPresentedName::BadWildcard;
  return TPresentedName::Usable;
}

bool PresentedNameMatches(std::string_view Presented, std::string_view Host) {
  if (ClassifyPresentedName(Presented) != TPresentedName::Usable || Host.empty()) return false;
  Presented = WithoutTrailingDot(Presented);
  if (Presented.substr(0, 2) != "*.") return SameName(Presented, Host);
  // The wildcard stands for one whole, non-empty label.
  const size_t FirstDot = Host.find('.');
  // Both sides are compared from their first dot on. For "*.example.test" the host
  // "mail.example.test" gives ".example.test" and matches, while "a.mail.example.test" gives
  // ".mail.example.test" and does not.
  return FirstDot != std::string_view::npos && FirstDot > 0 && SameName(Presented.substr(1), Host.substr(FirstDot));
}

bool DnsWithinSubtree(std::string_view Name, std::string_view Base) {
  Name = WithoutTrailingDot(Name);
  Base = WithoutTrailingDot(Base);
  if (Base.empty()) return true;
  // The leading dot takes part in the comparison, so it marks the label boundary by itself.
  if (Base.front() == '.') return Name.size() > Base.size() && EndsWithName(Name, Base);
  if (SameName(Name, Base)) return true;
  // The character before the suffix must be a dot. With the base "example.test",
  // "mail.example.test" has one at index 4, but "badexample.test" has a "d" at index 2. The size
  // test guards that index against wrapping.
  return Name.size() > Base.size() && EndsWithName(Name, Base) && Name[Name.size() - Base.size() - 1] == '.';
}

bool DnsOverlapsSubtree(std::string_view Name, std::string_view Base) {
  if (DnsWithinSubtree(Name, Base)) return true;
  // "*.example.test" may stand for "mail.example.test" and whatever lies below it.
  Name = WithoutTrailingDot(Name);
  if (Name.substr(0, 2) != "*.") return false;
  std::string_view Parent = Name.substr(2);
  std::string_view Bare = WithoutTrailingDot(Base);
  if (!Bare.empty() && Bare.front() == '.') Bare.remove_prefix(1);
  const size_t FirstDot = Bare.find('.');
  // The base must lie one label below the wildcard's parent: "*.example.test" overlaps
  // "mail.example.test", but not "a.mail.example.test", whose remainder is "mail.example.test".
  return FirstDot != std::string_view::npos && FirstDot > 0 && SameName(Bare.substr(FirstDot + 1), Parent);
}

bool AddressWithinSubtree(std::string_view Address, std::string_view BaseAndMask) {
  // The mask takes the second half, so this also keeps an IPv4 address from being held against an
  // IPv6 subtree.
  if (BaseAndMask.size() != 2 * Address.size()) return false;
  for (size_t I = 0; I < Address.size(); ++I) {
    const auto Mask = static_cast<unsigned char>(BaseAndMask[Address.size() + I]);
    if ((static_cast<unsigned char>(Address[I]) & Mask) != (static_cast<unsigned char>(BaseAndMask[I]) & Mask))
      return false;
  }
  return true;
}

std::string FormatIpAddress(std::string_view Address) {
  // Room for the longest pieces, ".255" and ":ffff", with their terminator.
  char Part[8];
  std::string Text;
  if (Address.size() == 4) {
    for (size_t I = 0; I < 4; ++I) {
      std::snprintf(Part, sizeof Part, I ? ".%u" : "%u", static_cast<unsigned char>(Address[I]));
      Text += Part;
    }
  } else {
    // Groups are written without leading zeros and never shortened to "::", so ::1 comes out as
    // 0:0:0:0:0:0:0:1.
    for (size_t I = 0; I + 1 < Address.size(); I += 2) {
      std::snprintf(Part, sizeof Part, I ? ":%x" : "%x",
                    static_cast<unsigned>(static_cast<unsigned char>(Address[I]) << 8 |
                                          static_cast<unsigned char>(Address[I + 1])));
      Text += Part;
    }
  }
  return Text;
}

std::string NameOutsideConstraints(const TGeneralNames& Names, const TNameConstraints& Constraints) {
  for (const std::string& Name : Names.Dns) {
    // Without permitted DNS subtrees every name is permitted; with some, one of them must contain
    // it.
    bool Permitted = Constraints.Permitted.Dns.empty();
    for (const std::string& Base : Constraints.Permitted.Dns) Permitted = Permitted || DnsWithinSubtree(Name, Base);
    bool Excluded = false;
    // Overlap is enough here, but not for the permitted side: "*.example.test" is turned down when
    // only "mail.example.test" is excluded, and also when only that is permitted.
    for (const std::string& Base : Constraints.Excluded.Dns) Excluded = Excluded || DnsOverlapsSubtree(Name, Base);
    if (!Permitted || Excluded) return Name;
  }
  for (const std::string& Address : Names.Addresses) {
    // Starts as allowed, falls to false once a permitted subtree of the same family exists, and
    // then needs a match. Permitted IPv4 subtrees alone thus leave IPv6 addresses allowed.
    bool Permitted = true;
    // Only subtrees of the address's own family constrain it.
    for (const std::string& Base : Constraints.Permitted.Addresses)
      if (Base.size() == 2 * Address.size()) Permitted = false;
    for (const std::string& Base : Constraints.Permitted.Addresses)
      Permitted = Permitted || AddressWithinSubtree(Address, Base);
    bool Excluded = false;
    for (const std::string& Base : Constraints.Excluded.Addresses)
      Excluded = Excluded || AddressWithinSubtree(Address, Base);
    if (!Permitted || Excluded) return FormatIpAddress(Address);
  }
  return "";
}
