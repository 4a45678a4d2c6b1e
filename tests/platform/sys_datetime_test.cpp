// Date-time values and their formatting.
#include <limits>

#include "platform/sys_test_util.h"
#include "sys/DateUtils.h"
#include "sys/SysUtils.h"

namespace {

// Checks the conversions between calendar fields and TDateTime, a double whose whole part counts
// days and whose fraction is the time of day, and the text FormatDateTime makes of it. Expected
// values come from tables, from walks over five centuries of days and over the seconds of one day,
// and for Now from the Windows clock read on both sides of the call. The long walks count their
// failures and report just the first four, so that one broken conversion does not flood the log.
// kMSec, one millisecond as a fraction of a day, lets the rounding cases step slightly off an
// exact time.
const double kMSec = 1.0 / 86400000;

// The value has a one-digit day, month and minute, so padded and plain forms differ: dd gives 05
// and d gives 5, zzz gives 007 and z gives 7. Runs longer than a known form still work (yyyyy is
// 2007, hhh is 14), and a quote left open runs to the end of the pattern.
TEST(FormatDateTime, Patterns) {
  const TDateTime Value = EncodeDate(2007, 3, 5) + EncodeTime(14, 2, 51, 7);
  const struct {
    const char* Pattern;
    const char* Expected;
  } Cases[] = {
      {"DD\".\"MM\".\"YYYY\", \"HH\":\"NN\":\"SS", "05.03.2007, 14:02:51"},
      {"DD\".\"MM\".\"YYYY\", \"HH\":\"NN", "05.03.2007, 14:02"},
      {"d.m.yy", "5.3.07"},
      {"yyyy-mm-dd'T'hh:nn:ss.zzz", "2007-03-05T14:02:51.007"},
      {"h:n:s z", "14:2:51 7"},
      // An m after an hour is the minute, whatever literal text stands between.
      {"hh:mm", "14:02"},
      {"h \"h\" m", "14 h 2"},
      {"hh:mm dd.mm", "14:02 05.03"},
      {"mm/dd hh", "03/05 14"},
      {"yyyyy|yyy|y|hhh", "2007|2007|07|14"},
      {"'unterminated d", "unterminated d"},
      {"\"it's\" 'a \"d\"'", "it's a \"d\""},
      {"x#q@", "x#q@"},
      {"", ""},
  };
  for (const auto& Case : Cases) EXPECT_EQ(FormatDateTime(Case.Pattern, Value), Case.Expected) << Case.Pattern;
}

// Day 0 is 1899-12-30. 1900-03-01 is 61 because February 1900 has 28 days: 1 January is 2, 1
// February 33, 28 February 60.
TEST(DateTime, KnownSerials) {
  const struct {
    int Year, Month, Day;
    double Serial;
  } Cases[] = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},   {1900, 1, 1, 2},    {1900, 3, 1, 61},        {2000, 1, 1, 36526},
      {2000, 2, 29, 36585}, {2007, 3, 5, 39146}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(EncodeDate(Case.Year, Case.Month, Case.Day), Case.Serial) << Case.Year << "-" << Case.Month;
    int Y, M, D;
    DecodeDate(Case.Serial, Y, M, D);
    // Packing the date into one number, 20070305 for 5 March 2007, compares all three fields at
    // once.
    EXPECT_EQ(Y * 10000 + M * 100 + D, Case.Year * 10000 + Case.Month * 100 + Case.Day) << Case.Serial;
  }
}

TEST(DateTime, EveryDayOfFiveCenturiesRoundTrips) {
  int Failures = 0;
  // Holds the serial the next valid date must have, so a gap or a repeated day shows at once:
  // 1700-02-28 must be followed directly by 1700-03-01.
  double Expected = EncodeDate(1700, 1, 1);
  for (int Year = 1700; Year < 2200; ++Year) {
    for (int Month = 1; Month <= 12; ++Month) {
      for (int Day = 1; Day <= 31; ++Day) {
        TDateTime Value;
        // Days 29 to 31 are tried in every month, and a refusal skips them. A real day refused by
        // mistake is still caught, since the next date then lies one past Expected.
        try {
          Value = EncodeDate(Year, Month, Day);
        } catch (const EConvertError&) {
          continue;
        }
        // For day -1, adding 0.75 would give -0.25, which belongs to day 0; subtracting gives
        // -1.75, still day -1.
        int Y, M, D;
        // 18:00 of the day; before 1899-12-30 the time counts away from zero.
        DecodeDate(Value < 0 ? Value - 0.75 : Value + 0.75, Y, M, D);
        if (Value != Expected || Y != Year || M != Month || D != Day) {
          if (++Failures < 5) ADD_FAILURE() << Year << "-" << Month << "-" << Day << " -> " << Value;
        }
        Expected = Value + 1;
      }
    }
  }
  EXPECT_EQ(Failures, 0);
  // Closes the walk: days lost at the very end of 2199 have no later date to expose them.
  EXPECT_EQ(Expected, EncodeDate(2200, 1, 1));
}

TEST(DateTime, TimesDecodeToTheMillisecond) {
  const TDateTime Day = EncodeDate(2007, 3, 5);
  const struct {
    TDateTime Value;
    int Year, Month, Day, Hour, Min, Sec, MSec;
  } Cases[] = {
      {Day + EncodeTime(23, 59, 59, 999), 2007, 3, 5, 23, 59, 59, 999},
      {Day + EncodeTime(23, 59, 59, 999) + 0.4 * kMSec, 2007, 3, 5, 23, 59, 59, 999},
      // Half a millisecond before midnight is midnight of the next day, not a 24th hour.
      {Day + EncodeTime(23, 59, 59, 999) + 0.6 * kMSec, 2007, 3, 6, 0, 0, 0, 0},
      {Day + EncodeTime(12, 0, 0, 0) - 0.4 * kMSec, 2007, 3, 5, 12, 0, 0, 0},
      {Day + EncodeTime(0, 0, 0, 1), 2007, 3, 5, 0, 0, 0, 1},
      // Before 1899-12-30 the whole days count backwards, the fraction is still the time.
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {-693593.0, 1, 1, 1, 0, 0, 0, 0},
      // Before the first year, and values that are no date at all, give zeros.
      {-693594.0, 0, 0, 0, 0, 0, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0, 0, 0},
      {std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0, 0, 0},
      {1e300, 0, 0, 0, 0, 0, 0, 0},
  };
  // Both decoders get the same value and must round alike: at 0.6 ms past 23:59:59.999 the time
  // becomes 0:00 and the date must move on to 6 March with it.
  for (const auto& Case : Cases) {
    int Y, M, D, H, N, S, Z;
    DecodeDate(Case.Value, Y, M, D);
    DecodeTime(Case.Value, H, N, S, Z);
    EXPECT_EQ(Y, Case.Year) << Case.Value;
    EXPECT_EQ(M, Case.Month) << Case.Value;
    EXPECT_EQ(D, Case.Day) << Case.Value;
    EXPECT_EQ(H, Case.Hour) << Case.Value;
    EXPECT_EQ(N, Case.Min) << Case.Value;
    EXPECT_EQ(S, Case.Sec) << Case.Value;
    EXPECT_EQ(Z, Case.MSec) << Case.Value;
  }
}

TEST(DateTime, EverySecondOfADayRoundTrips) {
  int Failures = 0;
  for (int Second = 0; Second < 86400; ++Second) {
    // The first and last millisecond are where a rounding error would spill into a neighbouring
    // second. Day 40000 is added because a large whole part leaves fewer bits for the fraction.
    for (int MSec : {0, 999}) {
      int H, N, S, Z;
      DecodeTime(40000 + EncodeTime(Second / 3600, Second / 60 % 60, Second % 60, MSec), H, N, S, Z);
      if (H * 3600 + N * 60 + S != Second || Z != MSec) {
        if (++Failures < 5) ADD_FAILURE() << Second << "." << MSec << " -> " << H << ":" << N << ":" << S << "." << Z;
      }
    }
  }
  EXPECT_EQ(Failures, 0);
}

TEST(DateTime, ImpossibleDatesAndTimesAreRefused) {
  const int Dates[][3] = {{0, 1, 1},     {10000, 1, 1}, {2007, 0, 1},  {2007, 13, 1},
                          {2007, 2, 29}, {1900, 2, 29}, {2007, 4, 31}, {2007, 1, 0}};
  for (const auto& Date : Dates) {
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeDate(Date[0], Date[1], Date[2]); }),
              "Invalid argument to date encode")
        << Date[0] << "-" << Date[1] << "-" << Date[2];
  }
  // The counterpart to the refusals: 29 February 2004 exists and is the day before 1 March.
  EXPECT_EQ(EncodeDate(2004, 2, 29) + 1, EncodeDate(2004, 3, 1));
  const int Times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
  for (const auto& Time : Times) {
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeTime(Time[0], Time[1], Time[2], Time[3]); }),
              "Invalid argument to time encode")
        << Time[0] << ":" << Time[1] << ":" << Time[2] << "." << Time[3];
  }
}

TEST(DateTime, NowIsTheLocalClock) {
  auto Local = [] {
    SYSTEMTIME T;
    GetLocalTime(&T);
    return EncodeDate(T.wYear, T.wMonth, T.wDay) + EncodeTime(T.wHour, T.wMinute, T.wSecond, T.wMilliseconds);
  };
  // Now must fall between two readings of the same clock. The comparison is exact, so it may not
  // come out even slightly below the encoded sum for the same millisecond.
  TDateTime Before = Local();
  TDateTime Value = Now();
  TDateTime After = Local();
  EXPECT_LE(Before, Value);
  EXPECT_LE(Value, After);
  EXPECT_LT(After - Before, 1.0 / 86400);
}

}  // namespace
