// Date-time values, their formatting and conversion.
#include "sys/DateUtils.h"

#include <cmath>

#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace {

constexpr int64_t kMSecsPerDay = 24 * 60 * 60 * 1000;
// Days from 0001-01-01 to 1899-12-30; a day number at or below -kDateDelta
// lies before the first year.
constexpr int64_t kDateDelta = 693594;
// Far beyond year 9999, yet small enough that the milliseconds fit 64 bits.
constexpr double kMaxDays = 1e10;

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// The value in whole milliseconds, rounded once, so that the date and the
// time of day come from the same rounding and 23:59:59.9996 becomes the next
// midnight rather than a 24th hour.
bool ToMSecs(TDateTime Value, int64_t& MSecs) {
  if (!std::isfinite(Value) || std::fabs(Value) > kMaxDays) return false;
  MSecs = static_cast<int64_t>(std::nearbyint(Value * static_cast<double>(kMSecsPerDay)));
  return true;
}

}  // namespace

TDateTime EncodeDate(int Year, int Month, int Day) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) {
    throw EConvertError("Invalid argument to date encode");
  }
  int64_t Days = Day;
  for (int M = 1; M < Month; ++M) Days += DaysInMonth(Year, M);
  int64_t Before = Year - 1;
  Days += Before * 365 + Before / 4 - Before / 100 + Before / 400;
  return static_cast<TDateTime>(Days - kDateDelta);
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 || MSec >= 1000) {
    throw EConvertError("Invalid argument to time encode");
  }
  return static_cast<TDateTime>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / kMSecsPerDay;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  Year = Month = Day = 0;
  int64_t MSecs;
  if (!ToMSecs(Value, MSecs)) return;
  // Whole days toward zero: before 1899-12-30 the fraction is still the time
  // of that day, not a step back.
  int64_t Days = MSecs / kMSecsPerDay;
  if (Days + kDateDelta <= 0) return;
  // Civil date from a day count with March as the first month, so that the
  // leap day comes last in the year.
  int64_t Z = Days + kDateDelta + 305;
  int64_t Era = Z / 146097;
  int64_t DayOfEra = Z - Era * 146097;
  int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
  Day = static_cast<int>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
  Month = static_cast<int>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
  Year = static_cast<int>(Era * 400 + YearOfEra + (Month <= 2 ? 1 : 0));
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  Hour = Min = Sec = MSec = 0;
  int64_t MSecs;
  if (!ToMSecs(Value, MSecs)) return;
  int64_t Time = (MSecs < 0 ? -MSecs : MSecs) % kMSecsPerDay;
  MSec = static_cast<int>(Time % 1000);
  Sec = static_cast<int>(Time / 1000 % 60);
  Min = static_cast<int>(Time / 60000 % 60);
  Hour = static_cast<int>(Time / 3600000);
}

TDateTime Now() {
  SYSTEMTIME Time;
  GetLocalTime(&Time);
  return EncodeDate(Time.wYear, Time.wMonth, Time.wDay) +
         EncodeTime(Time.wHour, Time.wMinute, Time.wSecond, Time.wMilliseconds);
}

namespace {

std::string Digits(int Value, int MinDigits) { return Format("%.*d", {MinDigits, Value}); }

}  // namespace

std::string FormatDateTime(const std::string& Pattern, TDateTime Value) {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
  std::string Result;
  bool AfterHour = false;
  std::size_t I = 0;
  while (I < Pattern.size()) {
    char C = Pattern[I];
    if (C == '"' || C == '\'') {
      std::size_t Close = Pattern.find(C, I + 1);
      if (Close == std::string::npos) Close = Pattern.size();
      Result.append(Pattern, I + 1, Close - I - 1);
      I = Close + 1;
      continue;
    }
    char Token = (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
    if (std::string_view("dmyhnsz").find(Token) == std::string_view::npos) {
      Result += C;
      ++I;
      continue;
    }
    std::size_t Count = 1;
    while (I + Count < Pattern.size() && Pattern[I + Count] == C) ++Count;
    I += Count;
    int Width = Count == 1 ? 1 : 2;
    switch (Token) {
      case 'd':
        Result += Digits(Day, Width);
        break;
      case 'm':
        Result += Digits(AfterHour ? Min : Month, Width);
        break;
      case 'y':
        Result += Count <= 2 ? Digits(Year % 100, 2) : Digits(Year, 4);
        break;
      case 'h':
        Result += Digits(Hour, Width);
        break;
      case 'n':
        Result += Digits(Min, Width);
        break;
      case 's':
        Result += Digits(Sec, Width);
        break;
      case 'z':
        Result += Digits(MSec, Count == 1 ? 1 : 3);
        break;
    }
    AfterHour = Token == 'h';
  }
  return Result;
}
