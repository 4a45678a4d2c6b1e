// Date-time values: days since 1899-12-30 00:00, the time of day as the
// fraction, in local time.
#pragma once

#include <cstdint>
#include <string>

using TDateTime = double;

TDateTime Now();  // local date and time, millisecond resolution
// EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);

// Pattern letters, case-insensitive: d dd (day), m mm (month; minutes right
// after an hour), yy yyyy, h hh, n nn, s ss, z zzz; text in double or single
// quotes is copied literally, so is any other character.
std::string FormatDateTime(const std::string& Pattern, TDateTime Value);
