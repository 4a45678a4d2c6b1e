// Count and size texts and the words of the single-message layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "notify/uMessageText.h"

using namespace std::string_literals;

namespace {

// Shows which text number was chosen.
std::string Numbered(int Number) {
  std::string Text(1, '[');
  Text += std::to_string(Number);
  return Text += ']';
}

TEST(MessageTextTest, CountFormFollowsOneTheTeensAndTheLastDigit) {
  const std::pair<int32_t, std::string> Cases[] = {
      {1, "1 [230]"},
      {2, "2 [231]"},
      {4, "4 [231]"},
      {5, "5 [232]"},
      {10, "10 [232]"},
      // 11 to 14 take the last form, whatever their last digit.
      {11, "11 [232]"},
      {12, "12 [232]"},
      {14, "14 [232]"},
      {111, "111 [232]"},
      {112, "112 [232]"},
      // Ending in 1 is not one: English says "21 new messages".
      {21, "21 [233]"},
      {101, "101 [233]"},
      {22, "22 [231]"},
      {0, "0 [232]"},
      // A negative remainder takes the last form.
      {-1, "-1 [232]"},
      {-3, "-3 [232]"},
      {std::numeric_limits<int32_t>::max(), "2147483647 [232]"},
      {std::numeric_limits<int32_t>::min(), "-2147483648 [232]"},
  };
  for (const auto& [Count, Text] : Cases) EXPECT_EQ(FormatMessageCount(Count, Numbered), Text) << Count;
}

TEST(MessageTextTest, SizeUnitAndEndingAtTheBoundaries) {
  const int64_t Kb = 1024, Mb = Kb * Kb, Gb = Mb * Kb;
  const std::pair<int64_t, std::string> Cases[] = {
      // One byte has a unit of its own, every other number of bytes the other.
      {0, "0\x7F[226][225]"},
      {1, "1\x7F[220][225]"},
      {2, "2\x7F[226][224]"},
      {21, "21\x7F[226][225]"},
      {1023, "1023\x7F[226][224]"},
      {Kb, "1\x7F[221][225]"},
      {2 * Kb - 1, "1\x7F[221][225]"},
      {2 * Kb, "2\x7F[221][224]"},
      {15000, "14\x7F[221][224]"},
      {Mb - 1, "1023\x7F[221][224]"},
      {Mb, "1\x7F[222][225]"},
      {Gb - 1, "1023\x7F[222][224]"},
      {Gb, "1\x7F[223][225]"},
      {3 * Gb, "3\x7F[223][224]"},
      {5 * Gb * Kb, "5120\x7F[223][225]"},
      {-5, "-5\x7F[226][225]"},
      {-1, "-1\x7F[226][225]"},
      {std::numeric_limits<int64_t>::max(), "8589934591\x7F[223][225]"},
  };
  for (const auto& [Size, Text] : Cases) EXPECT_EQ(FormatSize(Size, Numbered), Text) << Size;
}

TEST(MessageTextTest, RestoreSpacesTouchesOnlyTheKeepTogetherCharacter) {
  EXPECT_EQ(RestoreSpaces("14\x7FKB"), "14 KB");
  EXPECT_EQ(RestoreSpaces("\x7F\x7F"), "  ");
  EXPECT_EQ(RestoreSpaces("a\0\x7E\x80\xFF"s), "a\0\x7E\x80\xFF"s);
  EXPECT_EQ(RestoreSpaces(""), "");
}

TEST(MessageTextTest, WordsEndAtBlanksAndKeepThem) {
  const std::pair<std::string, std::vector<std::string>> Cases[] = {
      {"New mail has arrived from ", {"New ", "mail ", "has ", "arrived ", "from "}},
      {"Support Desk", {"Support ", "Desk"}},
      {"a  b", {"a ", " ", "b"}},
      {" a", {" ", "a"}},
      {"", {}},
      {", size 14\x7FKB.", {", ", "size ", "14\x7FKB."}},
      {"a\tb\x7F"
       "c",
       {"a\tb\x7F"
        "c"}},
  };
  for (const auto& [Text, Words] : Cases) EXPECT_EQ(SplitWords(Text), Words) << Text;
}

}  // namespace
