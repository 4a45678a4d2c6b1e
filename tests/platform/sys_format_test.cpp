// Format and its placeholders.
#include <cmath>
#include <limits>

#include "platform/sys_test_util.h"
#include "sys/SysUtils.h"

namespace {

// Checks Format, which fills placeholders from a list of TVarRec arguments, together with IntToStr
// and IntToHex. Most tests run tables of TFormatCase, where Expected is either the formatted text
// or the message of the EConvertError that must be raised. Format takes its separators from the
// shared FormatSettings, so the fixture saves them before a test and puts them back afterwards,
// which leaves a test free to change them. The main table expects a decimal point and a comma
// between thousands to be in force at the start.
struct TFormatCase {
  const char* Fmt;
  std::vector<TVarRec> Args;
  std::string Expected;
};

// Every case leaves the separators as the test found them.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { FSaved = FormatSettings; }
  void TearDown() override { FormatSettings = FSaved; }
  TFormatSettings FSaved;
};

// An index moves the position from which later placeholders go on: "%s %0:s %s %s" with a, b, c
// gives "a a b c". A star takes its number from the arguments too, so "%2:*d" with 0, 0, 3, 9
// reads width 3 from argument 2 and prints argument 3. Precision on an integer is a minimum of
// digits without the sign, hence -007. For %u and %x the argument's own width counts: -1 is
// 4294967295 as an int and 18446744073709551615 as a long long.
TEST_F(FormatTest, Placeholders) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  // Halves round away from zero (2.5 to 3, -2.5 to -3), while 1.005 gives 1.00 because the nearest
  // double lies just below it. A result that rounds to zero loses its minus sign. For %e and %g
  // the precision counts significant digits, so "%.3e" of 1234.5 is 1.23E+003; %g uses 15 by
  // default, which turns 0.1 + 0.2 into 0.3. "%.20f" stops at 18 decimals.
  const TFormatCase Cases[] = {
      {"%d items", {3}, "3 items"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%2d", {12345}, "12345"},
      {"%.3d", {7}, "007"},
      {"%.3d", {-7}, "-007"},
      {"%.0d", {0}, "0"},
      {"%d", {-2147483647 - 1}, "-2147483648"},
      {"%d", {std::numeric_limits<long long>::min()}, "-9223372036854775808"},
      {"%D", {5}, "5"},
      {"%u", {-1}, "4294967295"},
      {"%u", {-1LL}, "18446744073709551615"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {-1LL}, "FFFFFFFFFFFFFFFF"},
      {"%x", {0x1abcdefLL << 8}, "1ABCDEF00"},
      {"%.4x|%-4x|", {255, 255}, "00FF|FF  |"},
      {"%s", {"text"}, "text"},
      {"%.2s|%4s|%-4s|%1s", {"abcdef", "ab", "ab", "abc"}, "ab|  ab|ab  |abc"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%0:s %s", {"a", "b"}, "a b"},
      {"%s %0:s %s %s", {"a", "b", "c"}, "a a b c"},
      {"%1:s %s %0:d", {7, "x", "y"}, "x y 7"},
      {"%*d|%-*d|%.*d", {4, 1, 3, 2, 3, 5}, "   1|2  |005"},
      {"%2:*d", {0, 0, 3, 9}, "  9"},
      {"100%% %%%d", {1}, "100% %1"},
      {"no placeholders", {}, "no placeholders"},
      {"%.1f", {1.5}, "1.5"},
      {"%f", {2.0}, "2.00"},
      {"%.0f|%.0f|%.0f", {0.5, 2.5, -2.5}, "1|3|-3"},
      {"%.1f", {2.25}, "2.3"},
      {"%.2f", {1.005}, "1.00"},
      {"%.2f", {0.999}, "1.00"},
      {"%.1f", {-0.04}, "0.0"},
      {"%.3f", {-0.0}, "0.000"},
      {"%8.2f|%-8.2f|", {-3.14159, 3.14159}, "   -3.14|3.14    |"},
      {"%.2f", {123456789012.345}, "123456789012.35"},
      {"%.20f", {0.1}, "0.100000000000000006"},
      {"%.2f", {1e20}, "100000000000000000000.00"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n|%n|%.1n", {999.5, -1234.5, 12.0}, "1,000|-1,234.50|12.0"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e|%.2e", {1234.5, -0.000125}, "1.23E+003|-1.3E-004"},
      {"%.1e", {9.96}, "1E+001"},
      {"%e", {0.0}, "0.00000000000000E+000"},
      {"%g|%g|%g|%g", {1.5, 0.0, -2.5, 100.0}, "1.5|0|-2.5|100"},
      {"%g|%g", {0.00001, 0.000001}, "0.00001|1E-6"},
      {"%g|%g", {1e20, 123456789012345678.0}, "1E20|1.23456789012346E17"},
      {"%.3g|%.3g", {1234.5, 0.1 + 0.2}, "1.23E3|0.3"},
      {"%g", {0.1 + 0.2}, "0.3"},
      {"%.17g", {0.1 + 0.2}, "0.30000000000000004"},
      {"%f|%e|%g|%n|%f", {NaN, Inf, -Inf, NaN, -NaN}, "NAN|INF|-INF|NAN|NAN"},
      {"%5.1f|", {Inf}, "  INF|"},
  };
  for (const TFormatCase& Case : Cases) {
    EXPECT_EQ(Format(Case.Fmt, Case.Args), Case.Expected) << Case.Fmt;
  }
}

TEST_F(FormatTest, SeparatorsComeFromTheSettings) {
  FormatSettings.DecimalSeparator = ',';
  FormatSettings.ThousandSeparator = '.';
  EXPECT_EQ(Format("%.1f|%n|%g|%.2e", {1.5, 1234567.5, 0.25, 12.5}), "1,5|1.234.567,50|0,25|1,3E+001");
  // A zero character as thousand separator turns grouping off instead of putting zero bytes into
  // the text.
  FormatSettings.ThousandSeparator = '\0';
  EXPECT_EQ(Format("%n", {1234567.5}), "1234567,50");
}

TEST_F(FormatTest, StringArgumentsKeepTheirNulBytes) {
  // The length is given because building from a plain literal would stop at the first zero byte.
  const std::string WithNul("a\0b", 3);
  EXPECT_EQ(Format("[%s]", {WithNul}), std::string("[a\0b]", 5));
  // The expected literal is split after \0, since "\01" would be read as one octal escape; the
  // three bytes are x, zero and 1.
  EXPECT_EQ(Format(std::string_view("%s\0%d", 5), {"x", 1}), std::string("x\0"
                                                                         "1",
                                                                         3));
}

// Two messages are told apart: a malformed placeholder or an argument of the wrong kind, and an
// argument list that has run out. Nothing is converted to fit, so %f refuses the integer 1 and %s
// refuses it too. Widths and precisions from 10000 up are invalid, also when a star supplies them,
// whereas a huge index counts as a missing argument. "%1:s %s" with two arguments fails because
// the index has moved past the first one.
TEST_F(FormatTest, BadPlaceholdersRaiseConvertErrorWithTheWholeFormat) {
  const TFormatCase Cases[] = {
      {"%d", {"text"}, "Format '%d' invalid or incompatible with argument"},
      {"n=%d", {1.5}, "Format 'n=%d' invalid or incompatible with argument"},
      {"%s", {1}, "Format '%s' invalid or incompatible with argument"},
      {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
      {"%x", {"1"}, "Format '%x' invalid or incompatible with argument"},
      {"%*d", {"4", 1}, "Format '%*d' invalid or incompatible with argument"},
      {"%*d", {-1, 1}, "Format '%*d' invalid or incompatible with argument"},
      {"%.*f", {1.0, 1.0}, "Format '%.*f' invalid or incompatible with argument"},
      {"abc%", {1}, "Format 'abc%' invalid or incompatible with argument"},
      {"%-", {1}, "Format '%-' invalid or incompatible with argument"},
      {"%5", {1}, "Format '%5' invalid or incompatible with argument"},
      {"%1:", {1, 2}, "Format '%1:' invalid or incompatible with argument"},
      {"%.d", {1}, "Format '%.d' invalid or incompatible with argument"},
      {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
      {"%p", {1}, "Format '%p' invalid or incompatible with argument"},
      {"%m", {1.0}, "Format '%m' invalid or incompatible with argument"},
      {"% d", {1}, "Format '% d' invalid or incompatible with argument"},
      {"%:d", {1}, "Format '%:d' invalid or incompatible with argument"},
      {"%9999999999d", {1}, "Format '%9999999999d' invalid or incompatible with argument"},
      {"%10000s", {"x"}, "Format '%10000s' invalid or incompatible with argument"},
      {"%.10000d", {1}, "Format '%.10000d' invalid or incompatible with argument"},
      {"%*s", {100000, "x"}, "Format '%*s' invalid or incompatible with argument"},
      {"%d", {}, "No argument for format '%d'"},
      {"%s %s", {"a"}, "No argument for format '%s %s'"},
      {"%2:s", {"a", "b"}, "No argument for format '%2:s'"},
      {"%99999999999:s", {"a"}, "No argument for format '%99999999999:s'"},
      {"%1:s %s", {"a", "b"}, "No argument for format '%1:s %s'"},
      {"%*d", {3}, "No argument for format '%*d'"},
  };
  for (const TFormatCase& Case : Cases) {
    EXPECT_EQ(MessageOf<EConvertError>([&] { Format(Case.Fmt, Case.Args); }), Case.Expected) << Case.Fmt;
  }
}

TEST_F(FormatTest, WidthsUpToTheLimitAreHonoured) {
  EXPECT_EQ(Format("%9999d", {1}).size(), 9999u);
  // Precision counts digits alone, so 9999 digits and the minus sign make 10000 characters.
  EXPECT_EQ(Format("%.9999d", {-1}).size(), 10000u);
}

// Every short format over the characters that matter either formats or
// raises EConvertError; nothing else escapes and nothing reads past the end.
TEST_F(FormatTest, ShortFormatsNeverFailOtherwise) {
  const char Alphabet[] = "%ds:-.*19xfg";
  // Leaves out the terminating zero: 12 letters, which makes 12 + 144 + 1728 + 20736 = 22620
  // formats.
  const std::size_t Letters = sizeof(Alphabet) - 1;
  // With an integer first, "%s" is refused, but "%*s" takes 1 as its width and then prints "a".
  const std::vector<TVarRec> Args = {1, "a", 2.5};
  std::string Fmt;
  int Formatted = 0;
  for (std::size_t Length = 1; Length <= 4; ++Length) {
    std::size_t Combinations = 1;
    for (std::size_t I = 0; I < Length; ++I) Combinations *= Letters;
    for (std::size_t N = 0; N < Combinations; ++N) {
      Fmt.clear();
      // Reads N as a number in base 12, one digit per character with the lowest first: for length
      // 2, N = 13 gives "dd".
      for (std::size_t I = 0, Rest = N; I < Length; ++I, Rest /= Letters) Fmt += Alphabet[Rest % Letters];
      try {
        Format(Fmt, Args);
        ++Formatted;
      } catch (const EConvertError&) {
      } catch (const std::exception& Error) {
        ADD_FAILURE() << "'" << Fmt << "': " << Error.what();
      }
    }
  }
  // Guards the loop itself: many of the formats are valid.
  EXPECT_GT(Formatted, 1000);
}

TEST_F(FormatTest, LocaleSettingsComeFromTheUsersLocale) {
  // These settings belong to the user and outlive the test, so the old ones are read first; the
  // test stops if that fails, because there would be nothing to put back.
  char OldDecimal[8] = {}, OldThousand[8] = {};
  ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, OldDecimal, sizeof(OldDecimal)), 0);
  ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, OldThousand, sizeof(OldThousand)), 0);
  ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ","));
  ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, "'"));
  GetLocaleFormatSettings();
  // The text is made while the changed locale is in force but checked after the old one is back,
  // so a wrong result does not leave the user's settings altered.
  std::string Text = Format("%.2n", {1234.5});
  SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, OldDecimal);
  SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, OldThousand);
  EXPECT_EQ(Text, "1'234,50");
}

// The digit count of IntToHex is a minimum, never a cut: 0x12345 with 2 stays 12345, and 0 with 0
// still gives one digit. A negative value shows all 64 bits.
TEST(IntToText, DecimalAndHex) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
}

}  // namespace
