// The sender link's target: the address comes from anyone's mail header.
#include <gtest/gtest.h>

#include <string>

#include "notify/uDecode.h"
#include "notify/uMailto.h"

namespace {

struct TMailtoCase {
  std::string Address, Target;
};

TEST(MailtoTest, PlainAddressesAreEncodedOthersInert) {
  const TMailtoCase Cases[] = {
      {"user@example.com", "mailto:user@example.com"},
      {"first.last+tag@mail-1.example.org", "mailto:first.last+tag@mail-1.example.org"},
      // A sender without an address still opens an empty message.
      {"", "mailto:"},
      // Signs that would start parameters, a fragment or an escape in the URL.
      {"a?subject=x@example.com", "mailto:a%3Fsubject%3Dx@example.com"},
      {"a&b@example.com", "mailto:a%26b@example.com"},
      {"a#b@example.com", "mailto:a%23b@example.com"},
      {"50%@example.com", "mailto:50%25@example.com"},
      {"a/b@example.com", "mailto:a%2Fb@example.com"},
      // Not a plain address: the link does nothing.
      {"a@example.com?cc=boss@example.com", ""},
      {"a@example.com&body=x", ""},
      {"a@example.com#x", ""},
      {"a b@example.com", ""},
      {"a\r\nbcc:x@example.com", ""},
      {"a@b@example.com", ""},
      {"@example.com", ""},
      {"user@", ""},
      {"no-at-sign", ""},
      {"\"quoted\"@example.com", ""},
      {"a:b@example.com", ""},
      {"\xE9t\xE9@example.com", ""},
      {std::string("a@exa\0mple.com", 14), ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(MailtoTarget(C.Address), C.Target) << C.Address;
}

TEST(MailtoTest, AngleBracketsCannotSmuggleParameters) {
  EXPECT_EQ(MailtoTarget(ExtractAddress(" Evil <a@example.com?body=run%20this> ")), "");
  EXPECT_EQ(MailtoTarget(ExtractAddress(" Good <good@example.com>")), "mailto:good@example.com");
}

}  // namespace
