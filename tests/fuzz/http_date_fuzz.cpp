// The update check's reader of the server's Last-Modified date, over any
// text. The reader and the conversion to a date value are taken from their
// own source at build time (CMakeLists.txt), so the fuzzer always runs the
// program's code. A date it accepts must convert without a failure to the
// value of that very date and time, and must read back the same when written
// in the preferred form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "sys/DateUtils.h"
#include "sys/SysUtils.h"
#include "sys/Win32.h"

namespace httpdate {
#include "http_date_reader.inc"
}  // namespace httpdate

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

bool SameDate(const SYSTEMTIME& A, const SYSTEMTIME& B) {
  return A.wYear == B.wYear && A.wMonth == B.wMonth && A.wDay == B.wDay && A.wHour == B.wHour &&
         A.wMinute == B.wMinute && A.wSecond == B.wSecond && A.wMilliseconds == B.wMilliseconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  SYSTEMTIME Time;
  if (!httpdate::ParseHttpDate(Text, Time)) return 0;
  // The longest form, "Wednesday, 06-Nov-94 08:49:37 GMT".
  if (Text.size() > 33) Fail();
  if (Time.wYear < 1601 || Time.wYear > 9999 || Time.wMilliseconds != 0) Fail();

  // What the update check does with it next: never a conversion error.
  TDateTime Value = 0;
  try {
    Value = httpdate::SystemTimeToDateTime(Time);
  } catch (const EConvertError&) {
    Fail();
  }
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
  if (Year != Time.wYear || Month != Time.wMonth || Day != Time.wDay || Hour != Time.wHour || Min != Time.wMinute ||
      Sec != Time.wSecond || MSec != 0)
    Fail();

  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string Preferred =
      Format("Mon, %.2d %s %.4d %.2d:%.2d:%.2d GMT", {static_cast<int>(Time.wDay), kMonths[Time.wMonth - 1],
                                                       static_cast<int>(Time.wYear), static_cast<int>(Time.wHour),
                                                       static_cast<int>(Time.wMinute), static_cast<int>(Time.wSecond)});
  SYSTEMTIME Again;
  if (!httpdate::ParseHttpDate(Preferred, Again) || !SameDate(Time, Again)) Fail();
  return 0;
}
