// Host names and addresses against the names a certificate presents: the
// edge cases of the rules that the certificate table does not reach.
#include <gtest/gtest.h>

#include <string>

#include "pop3/TlsNames.h"

namespace {

std::string Bytes(std::initializer_list<int> Values) {
  std::string Result;
  for (int V : Values) Result += static_cast<char>(V);
  return Result;
}

}  // namespace

TEST(TlsNames, HostIsAnAddressOnlyWhenWrittenStrictly) {
  struct TCase {
    const char* Host;
    std::string Address;  // empty: a DNS name
  };
  const TCase Cases[] = {
      {"127.0.0.1", Bytes({127, 0, 0, 1})},
      {"[::1]", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"::ffff:1.2.3.4", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4})},
      {"fe80::1%2", Bytes({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"1:2:3:4:5:6:7:8", Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8})},
      // Octal to some resolvers, short forms to others: no address of ours.
      {"0177.0.0.1", ""},
      {"010.0.0.1", ""},
      {"127.1", ""},
      {"256.0.0.1", ""},
      {"1.2.3.4.", ""},
      {"1::2::3", ""},
      {"1:2:3:4:5:6:7:8:9", ""},
      {"1:2:3:4:5:6:7", ""},
      {"12345::1", ""},
      {"1:", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Host);
    TTlsHost Host = ParseTlsHost(Case.Host);
    EXPECT_EQ(Host.IsAddress, !Case.Address.empty());
    if (Host.IsAddress) {
      EXPECT_EQ(Host.Name, Case.Address);
    }
  }
  EXPECT_EQ(ParseTlsHost("Mail.Example.TEST.").Name, "mail.example.test");
}

TEST(TlsNames, PresentedNameStandsForTheHost) {
  struct TCase {
    std::string Presented;
    const char* Host;  // canonical
    bool Matches;
  };
  const TCase Cases[] = {
      {"MAIL.example.test.", "mail.example.test", true},
      {"*.example.test", "mail.example.test", true},
      {"*.example.test", "example.test", false},
      {"*.example.test", "a.mail.example.test", false},
      {"*.example.test", ".example.test", false},
      {"*.test", "example.test", false},
      {"m*.example.test", "mail.example.test", false},
      {"*.*.example.test", "a.b.example.test", false},
      {"mail.*.test", "mail.example.test", false},
      {"*", "localhost", false},
      // A NUL inside the name ends nothing.
      {std::string("mail.example.test\0.evil.test", 28), "mail.example.test", false},
      {"127.0.0.1", "127.0.0.1", false},
      {"", "", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Presented + " for " + Case.Host);
    EXPECT_EQ(PresentedNameMatches(Case.Presented, Case.Host), Case.Matches);
  }
}

TEST(TlsNames, NameConstraintSubtrees) {
  struct TCase {
    const char* Name;
    const char* Base;
    bool Within;
    bool Overlaps;
  };
  const TCase Cases[] = {
      {"mail.example.test", "example.test", true, true},
      {"Example.Test", "example.test", true, true},
      {"badexample.test", "example.test", false, false},
      {"example.test", ".example.test", false, false},
      {"mail.example.test", ".example.test", true, true},
      {"anything.test", "", true, true},
      // A wildcard may stand for a name of an excluded subtree below it.
      {"*.example.test", "mail.example.test", false, true},
      {"*.example.test", "a.mail.example.test", false, false},
      {"*.example.test", "example.test", true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name) + " in " + Case.Base);
    EXPECT_EQ(DnsWithinSubtree(Case.Name, Case.Base), Case.Within);
    EXPECT_EQ(DnsOverlapsSubtree(Case.Name, Case.Base), Case.Overlaps);
  }
  const std::string TenSlashEight = Bytes({10, 0, 0, 0, 255, 0, 0, 0});
  EXPECT_TRUE(AddressWithinSubtree(Bytes({10, 1, 2, 3}), TenSlashEight));
  EXPECT_FALSE(AddressWithinSubtree(Bytes({11, 1, 2, 3}), TenSlashEight));
  EXPECT_FALSE(AddressWithinSubtree(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3}), TenSlashEight));

  // Permitted subtrees of one family leave the other free.
  TNameConstraints Constraints;
  Constraints.Permitted.Dns = {"example.test"};
  Constraints.Permitted.Addresses = {TenSlashEight};
  TGeneralNames Names;
  Names.Dns = {"mail.example.test"};
  Names.Addresses = {Bytes({10, 9, 9, 9}), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})};
  EXPECT_EQ(NameOutsideConstraints(Names, Constraints), "");
  Names.Addresses.push_back(Bytes({192, 168, 0, 1}));
  EXPECT_EQ(NameOutsideConstraints(Names, Constraints), "192.168.0.1");
  Names.Dns.push_back("localhost");
  EXPECT_EQ(NameOutsideConstraints(Names, Constraints), "localhost");
}

TEST(TlsNames, GeneralNamesAreReadExactlyOrNotAtAll) {
  // SEQUENCE { dNSName "a.te", iPAddress 127.0.0.1, URI "x" }
  const std::string Der =
      Bytes({0x30, 0x0F, 0x82, 0x04, 'a', '.', 't', 'e', 0x87, 0x04, 127, 0, 0, 1, 0x86, 0x01, 'x'});
  TGeneralNames Names;
  ASSERT_TRUE(ParseGeneralNames(Der, Names));
  EXPECT_EQ(Names.Dns, std::vector<std::string>{"a.te"});
  EXPECT_EQ(Names.Addresses, std::vector<std::string>{Bytes({127, 0, 0, 1})});
  EXPECT_TRUE(Names.Other);

  const std::string Broken[] = {
      Der.substr(0, 5),                                   // cut short
      Bytes({0x30, 0x04, 0x82, 0x10, 'a', '.'}),          // a name longer than its list
      Bytes({0x30, 0x02, 0x82, 0x00, 0x00}),              // bytes behind the list
      Bytes({0x31, 0x02, 0x82, 0x00}),                    // no SEQUENCE
      Bytes({0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x82}),  // a length past the end
  };
  for (const std::string& Bad : Broken) {
    TGeneralNames Ignored;
    EXPECT_FALSE(ParseGeneralNames(Bad, Ignored));
  }

  // nameConstraints { permitted { { dNSName "te" } }, excluded { { iPAddress 10/8 } } }
  const std::string Constraints = Bytes({0x30, 0x16, 0xA0, 0x06, 0x30, 0x04, 0x82, 0x02, 't', 'e', 0xA1, 0x0C,
                                         0x30, 0x0A, 0x87, 0x08, 10,   0,    0,    0,    255, 0,   0,    0});
  TNameConstraints Read;
  ASSERT_TRUE(ParseNameConstraints(Constraints, Read));
  EXPECT_EQ(Read.Permitted.Dns, std::vector<std::string>{"te"});
  EXPECT_EQ(Read.Excluded.Addresses, std::vector<std::string>{Bytes({10, 0, 0, 0, 255, 0, 0, 0})});
}
