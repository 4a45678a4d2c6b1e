// The response reader on its own: structure, literals, codes, and the
// malformed responses that must be refused rather than half read.
#include <gtest/gtest.h>

#include "imap/ImapResponse.h"

using namespace imapresponse;

// Feeds complete response texts to ParseResponse and checks the TImapResponse it fills, or the
// error it gives when it refuses. Status replies yield a tag, status, code and free text; data
// replies yield a number, a name and nested values, which FetchItem and HasFlag then search. The
// last test covers the helpers for literals, quoting and UID sets. No server or connection is
// involved.
TEST(ImapResponseTest, StatusResponsesWithTheirCodes) {
  struct TCase {
    std::string Text, Tag, Status;
    std::vector<std::string> Code;
    std::string Rest;
  };
  // The status and the first word of the code come back in upper case, while the code's arguments
  // keep theirs: "capability IMAP4rev1" gives CAPABILITY and IMAP4rev1. A bare line feed also ends
  // a response.
  const TCase Cases[] = {
      {"* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", "*", "OK", {"UIDVALIDITY", "3857529045"}, "UIDs valid"},
      {"a1 ok [capability IMAP4rev1 IDLE] fine\n", "a1", "OK", {"CAPABILITY", "IMAP4rev1", "IDLE"}, "fine"},
      {"a2 NO no such mailbox\r\n", "a2", "NO", {}, "no such mailbox"},
      {"* BYE\r\n", "*", "BYE", {}, ""},
      // Free text may hold what data may not.
      {"a3 BAD (unbalanced \" text {5}\r\n", "a3", "BAD", {}, "(unbalanced \" text {5}"},
  };
  for (const auto& C : Cases) {
    TImapResponse R;
    std::string Error;
    ASSERT_TRUE(ParseResponse(C.Text, R, Error)) << C.Text << Error;
    EXPECT_EQ(R.Kind, TImapResponse::StatusReply);
    EXPECT_EQ(R.Tag, C.Tag);
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.Code, C.Code);
    EXPECT_EQ(R.Text, C.Rest);
  }
}

TEST(ImapResponseTest, FetchWithLiteralsQuotedStringsAndSections) {
  // Holds quotes, parentheses and line breaks that would upset the parser if read as syntax. The
  // literal's count, 34 bytes here, must carry it past them.
  const std::string Header = "From: \"A (b)\" <a@example.test>\r\n\r\n";
  const std::string Text = "* 12 FETCH (UID 5 FLAGS (\\Seen $Junk) RFC822.SIZE 1234 BODY[HEADER.FIELDS (FROM)] {" +
                           std::to_string(Header.size()) + "}\r\n" + Header + " X \"q\\\"x\" Y NIL)\r\n";
  TImapResponse R;
  std::string Error;
  ASSERT_TRUE(ParseResponse(Text, R, Error)) << Error;
  EXPECT_EQ(R.Kind, TImapResponse::DataReply);
  ASSERT_TRUE(R.HasNumber);
  EXPECT_EQ(R.Number, 12u);
  EXPECT_EQ(R.Name, "FETCH");
  ASSERT_EQ(R.Values.size(), 1u);
  // The parenthesised list is one value, with item names and their values alternating inside it.
  const TImapValue& Items = R.Values[0];
  ASSERT_NE(FetchItem(Items, "UID"), nullptr);
  EXPECT_EQ(FetchItem(Items, "UID")->Text, "5");
  EXPECT_TRUE(HasFlag(*FetchItem(Items, "FLAGS"), "\\SEEN"));
  EXPECT_EQ(FetchItem(Items, "RFC822.SIZE")->Text, "1234");
  ASSERT_NE(FetchItem(Items, "BODY[HEADER.FIELDS (FROM)]"), nullptr);
  EXPECT_EQ(FetchItem(Items, "BODY[HEADER.FIELDS (FROM)]")->Text, Header);
  EXPECT_EQ(FetchItem(Items, "X")->Text, "q\"x");
  // An item sent as NIL is found and has the kind Nil; an item that wasn't sent gives nullptr.
  EXPECT_EQ(FetchItem(Items, "Y")->Kind, TImapValue::Nil);
  EXPECT_EQ(FetchItem(Items, "NOPE"), nullptr);
}

TEST(ImapResponseTest, MalformedResponsesAreRefused) {
  const char* Cases[] = {
      "\r\n",
      "a1\r\n",
      "a1 FETCH (UID 1)\r\n",          // tagged data
      "* 1 FETCH (UID 1\r\n",          // unclosed list
      "* 1 FETCH (X \"open\r\n",       // unclosed string
      "* 1 FETCH (X {10}\r\nshort)\r\n",  // literal cut short
      "* 1 FETCH (X {1x}\r\na)\r\n",
      "* 1 FETCH (BODY[HEADER\r\n",
      "* 1 FETCH ((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))\r\n",
  };
  for (const char* Text : Cases) {
    TImapResponse R;
    std::string Error;
    EXPECT_FALSE(ParseResponse(Text, R, Error)) << Text;
    // A refusal must also say why.
    EXPECT_FALSE(Error.empty()) << Text;
  }
}

TEST(ImapResponseTest, LiteralAnnouncementsCommandStringsAndUidSets) {
  uint64_t Size = 0;
  // The line is passed without its line break, and Size receives the announced count. The form
  // with a plus sign, {7+}, is recognised too.
  EXPECT_TRUE(EndsWithLiteral("* 1 FETCH (BODY[] {42}", Size));
  EXPECT_EQ(Size, 42u);
  EXPECT_TRUE(EndsWithLiteral("a {7+}", Size));
  EXPECT_EQ(Size, 7u);
  EXPECT_FALSE(EndsWithLiteral("* OK {}", Size));
  EXPECT_FALSE(EndsWithLiteral("* OK {1a}", Size));
  EXPECT_FALSE(EndsWithLiteral("* OK done", Size));

  struct TQuote {
    std::string Text;
    bool Quotable;
    std::string Quoted;
  };
  // The last text is built with an explicit length, since a plain C string would stop at the NUL
  // and look quotable.
  const TQuote Quotes[] = {
      {"anna", true, "\"anna\""},
      {"a\"b\\c", true, "\"a\\\"b\\\\c\""},
      {"", true, "\"\""},
      {"line\r\nbreak", false, ""},
      {"caf\xE9", false, ""},
      {std::string("nul\0", 4), false, ""},
  };
  for (const auto& Q : Quotes) {
    std::string Quoted;
    EXPECT_EQ(QuoteString(Q.Text, Quoted), Q.Quotable) << Q.Text;
    if (Q.Quotable) {
      EXPECT_EQ(Quoted, Q.Quoted);
    }
  }

  EXPECT_EQ(UidSet({}), "");
  EXPECT_EQ(UidSet({4}), "4");
  // Neighbouring UIDs join into a range and a single one stands alone: 1, 2, 3 gives 1:3, then 5,
  // then 7:8.
  EXPECT_EQ(UidSet({1, 2, 3, 5, 7, 8}), "1:3,5,7:8");
  // The highest 32-bit UIDs, where adding one to the last would wrap to 0.
  EXPECT_EQ(UidSet({4294967294u, 4294967295u}), "4294967294:4294967295");
}
