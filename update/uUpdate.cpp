// The Internet header needs the Windows headers first.
#include "core/uData.h"

#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "sys/FileHandles.h"
#include "sys/ServerText.h"
#include "update/uUpdate.h"
#include "update/uWebRequest.h"

namespace {

TDateTime SystemTimeToDateTime(const SYSTEMTIME& Time) {
  const TDateTime Date = EncodeDate(Time.wYear, Time.wMonth, Time.wDay);
  const TDateTime TimeOfDay = EncodeTime(Time.wHour, Time.wMinute, Time.wSecond, Time.wMilliseconds);
  // Before 1899-12-30 the day counts below zero while its time still counts
  // up: added, the time would move the value into the next day.
  return Date < 0 ? Date - TimeOfDay : Date + TimeOfDay;
}

FILETIME DateTimeToFileTime(TDateTime Value) {
  SYSTEMTIME Time{};
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
  Time.wYear = static_cast<WORD>(Year);
  Time.wMonth = static_cast<WORD>(Month);
  Time.wDay = static_cast<WORD>(Day);
  Time.wHour = static_cast<WORD>(Hour);
  Time.wMinute = static_cast<WORD>(Min);
  Time.wSecond = static_cast<WORD>(Sec);
  Time.wMilliseconds = static_cast<WORD>(MSec);
  FILETIME Result;
  if (!SystemTimeToFileTime(&Time, &Result)) RaiseLastOSError();
  return Result;
}

// Seconds since 1601 of a FILETIME, which counts 100 ns steps.
int64_t FileTimeSeconds(const FILETIME& Time) {
  return static_cast<int64_t>((static_cast<uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime) / 10000000;
}

// The file's last-write time in UTC; false when there is no such file.
bool GetLastWriteTime(const std::string& FileName, FILETIME& Time) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &Data)) return false;
  if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  Time = Data.ftLastWriteTime;
  return true;
}

[[noreturn]] void RaiseDownloadError(const std::string& Url) {
  throw Exception(Format("Error download file '%s'.", {Url}));
}

// A body that does not read as its file's format (empty, some page) must
// never replace a good copy.
bool ReadsAsItsFormat(const TFileCheck& Check, const TTempFile& Temp) {
  if (!Check) return true;
  try {
    Check(Temp.Name());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// An answer that is a web page: what a captive portal or a server's error
// page sends in place of the file that was asked for.
bool IsWebPage(const std::string& ContentType) {
  const std::string Type = LowerCase(ContentType.substr(0, ContentType.find(';')));
  return Type == "text/html" || Type == "application/xhtml+xml";
}

// Url's body into the file FileName, which exists; false when it cannot be
// fetched whole with a success status, or not written whole.
bool FetchInto(const std::string& Page, const std::string& Url, const std::string& FileName, const TWebLimits& Limits) {
  const TWebResponse Response = WebGet(Page, Url, true, Limits);
  if (Response.Error != 0 || Response.Status < 200 || Response.Status > 299 || IsWebPage(Response.ContentType)) {
    return false;
  }
  TFileHandle File(
      CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD Written = 0;
  return File.Valid() &&
         (Response.Body.empty() ||
          (WriteFile(File.Get(), Response.Body.data(), static_cast<DWORD>(Response.Body.size()), &Written, nullptr) &&
           Written == Response.Body.size())) &&
         File.Close();
}

// Reads an HTTP date left to right; each step fails without moving on.
class THttpDateReader {
 public:
  explicit THttpDateReader(const std::string& Text) : FText(Text) {}

  bool Literal(const char* What) {
    const std::size_t Length = std::strlen(What);
    if (FText.compare(FAt, Length, What) != 0) return false;
    FAt += Length;
    return true;
  }
  // One of Names; Index is its place among them.
  bool OneOf(std::initializer_list<const char*> Names, int& Index) {
    Index = 0;
    for (const char* Name : Names) {
      if (Literal(Name)) return true;
      ++Index;
    }
    return false;
  }
  // Count decimal digits.
  bool Digits(int Count, int& Value) {
    if (FAt + static_cast<std::size_t>(Count) > FText.size()) return false;
    Value = 0;
    for (int I = 0; I < Count; ++I) {
      const char C = FText[FAt + static_cast<std::size_t>(I)];
      if (C < '0' || C > '9') return false;
      Value = Value * 10 + (C - '0');
    }
    FAt += static_cast<std::size_t>(Count);
    return true;
  }
  bool Clock(SYSTEMTIME& Time) {
    int Hour, Minute, Second;
    if (!Digits(2, Hour) || !Literal(":") || !Digits(2, Minute) || !Literal(":") || !Digits(2, Second)) return false;
    Time.wHour = static_cast<WORD>(Hour);
    Time.wMinute = static_cast<WORD>(Minute);
    Time.wSecond = static_cast<WORD>(Second);
    return Hour <= 23 && Minute <= 59 && Second <= 59;
  }
  bool AtEnd() const { return FAt == FText.size(); }

 private:
  const std::string& FText;
  std::size_t FAt = 0;
};

// An HTTP date in one of the three forms a server may send (RFC 7231:
// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov
// 6 08:49:37 1994"), always UTC. Read here rather than by the system, some
// versions of whose reader fail badly on anything but the first form.
bool ParseHttpDate(const std::string& Text, SYSTEMTIME& Time) {
  static const std::initializer_list<const char*> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const std::initializer_list<const char*> LongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                              "Friday", "Saturday", "Sunday"};
  static const std::initializer_list<const char*> Days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  Time = SYSTEMTIME{};
  THttpDateReader Reader(Text);
  int Ignored, Day = 0, Month = 0, Year = 0;
  bool Valid;
  if (Reader.OneOf(LongDays, Ignored)) {
    Valid = Reader.Literal(", ") && Reader.Digits(2, Day) && Reader.Literal("-") && Reader.OneOf(Months, Month) &&
            Reader.Literal("-") && Reader.Digits(2, Year) && Reader.Literal(" ") && Reader.Clock(Time) &&
            Reader.Literal(" GMT");
    // Two-digit years: 70 to 99 are of the last century, the others of this one.
    Year += Year < 70 ? 2000 : 1900;
  } else if (!Reader.OneOf(Days, Ignored)) {
    return false;
  } else if (Reader.Literal(", ")) {
    Valid = Reader.Digits(2, Day) && Reader.Literal(" ") && Reader.OneOf(Months, Month) && Reader.Literal(" ") &&
            Reader.Digits(4, Year) && Reader.Literal(" ") && Reader.Clock(Time) && Reader.Literal(" GMT");
  } else {
    // The day of the month is two digits or a blank and one digit.
    Valid = Reader.Literal(" ") && Reader.OneOf(Months, Month) && Reader.Literal(" ") &&
            (Reader.Literal(" ") ? Reader.Digits(1, Day) : Reader.Digits(2, Day)) && Reader.Literal(" ") &&
            Reader.Clock(Time) && Reader.Literal(" ") && Reader.Digits(4, Year);
  }
  if (!Valid || !Reader.AtEnd()) return false;
  Time.wYear = static_cast<WORD>(Year);
  Time.wMonth = static_cast<WORD>(Month + 1);
  Time.wDay = static_cast<WORD>(Day);
  // The system refuses a day the month does not have (and years before 1601).
  FILETIME Check;
  return Day >= 1 && SystemTimeToFileTime(&Time, &Check);
}

// The server's Last-Modified; a header that is no date fails as a missing one does.
SYSTEMTIME LastModifiedOf(const TWebResponse& Response) {
  TWebResponse Failure;
  if (!Response.HasLastModified) {
    Failure.Error = ERROR_HTTP_HEADER_NOT_FOUND;
    Failure.Reason = "The server's answer has no Last-Modified header";
    RaiseWebError(Failure);
  }
  SYSTEMTIME Time;
  if (!ParseHttpDate(Response.LastModified, Time)) {
    Failure.Error = ERROR_HTTP_INVALID_HEADER;
    Failure.Reason = "The server's Last-Modified header is no date: " + ServerTextForMessage(Response.LastModified);
    RaiseWebError(Failure);
  }
  return Time;
}

}  // namespace

void QueryLastModified(const std::string& Page, const std::string& Url, TDateTime& LastModifiedUtc,
                       TDateTime& LastModifiedLocal, const TWebLimits& Limits) {
  const TWebResponse Response = WebGet(Page, Url, false, Limits);
  if (Response.Error != 0) RaiseWebError(Response);
  const SYSTEMTIME Time = LastModifiedOf(Response);
  LastModifiedUtc = SystemTimeToDateTime(Time);
  SYSTEMTIME Local;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &Time, &Local)) RaiseLastOSError();
  LastModifiedLocal = SystemTimeToDateTime(Local);
}

void DownloadFile(const std::string& Url, const std::string& FileName, TDateTime LastModifiedUtc,
                  const std::string& Page, const TFileCheck& Check, const TWebLimits& Limits) {
  const FILETIME Stamp = DateTimeToFileTime(LastModifiedUtc);
  // Whatever keeps the body from its file, the network or the disk, is the
  // download's failure; only the stamp is the system's.
  TTempFile Temp;
  if (!Temp.Create(FileName, "mvd") || !FetchInto(Page, Url, Temp.Name(), Limits) || !ReadsAsItsFormat(Check, Temp) ||
      !Temp.MoveTo(FileName)) {
    RaiseDownloadError(Url);
  }
  // Stamped in its place: a file that replaces one of the same name within
  // seconds takes over the old one's creation time (file system tunnelling).
  // Changing the times alone is not barred by a reader that denies writing.
  TFileHandle File(CreateFileA(FileName.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) RaiseLastOSError();
  if (!SetFileTime(File.Get(), &Stamp, nullptr, &Stamp) || !File.Close()) RaiseLastOSError();
}

bool DownloadIfNewer(const std::string& Page, const std::string& Url, const std::string& FileName,
                     const TFileCheck& Check, const TWebLimits& Limits) {
  TDateTime Utc, Local;
  QueryLastModified(Page, Url, Utc, Local, Limits);
  // UTC to the second: the stamp is the server's own time, so a fresh copy
  // compares equal whatever the seconds or the daylight-saving state.
  FILETIME Copy;
  if (GetLastWriteTime(FileName, Copy)) {
    const int64_t Server = FileTimeSeconds(DateTimeToFileTime(Utc)), Stamped = FileTimeSeconds(Copy);
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    // A stamp still to come was a server's mistake (its clock or its file);
    // waiting for that time to pass would keep the copy for years, so any
    // other time the server names fetches the file again.
    const bool StampedAhead = Stamped > FileTimeSeconds(Now);
    if (Server <= Stamped && !(StampedAhead && Server != Stamped)) return false;
  }
  DownloadFile(Url, FileName, Utc, Page, Check, Limits);
  return true;
}

std::string TdmResource::GetUpdateFileName() { return GetDataDirectory() + "update.dat"; }

std::string TdmResource::GetVersionListFileName() { return GetDataDirectory() + "version.dat"; }

void TdmResource::DownloadVersionList() {
  try {
    std::string Url = GetText(txVersionListAddress);
    std::string Page = GetText(txDownloadPage);
    DownloadIfNewer(Page, Url, GetVersionListFileName(), [](const std::string& FileName) {
      TVersionList List;
      List.LoadFromFile(FileName);
    });
  } catch (const EAbort&) {
    // A close request: the cycle ends here, and that is no error.
    throw;
  } catch (const Exception& E) {
    LogException(E);
  }
}

bool TdmResource::DownloadUpdate() {
  std::string Url = GetText(txUpdateFileAddress);
  std::string Page = GetText(txDownloadPage);
  const std::string FileName = GetUpdateFileName();
  TVersionNumber NewVersion;
  TDateTime Published;
  std::string ReleasePage;
  auto Check = [&](const std::string& Fetched) { ReadUpdateFile(Fetched, NewVersion, Published, ReleasePage); };
  if (!DownloadIfNewer(Page, Url, FileName, Check)) return false;
  ReadUpdateFile(FileName, NewVersion, Published, ReleasePage);
  FILETIME ExeUtc;
  if (!GetLastWriteTime(ParamStr(0), ExeUtc)) RaiseLastOSError();
  SYSTEMTIME Utc, Local;
  if (!FileTimeToSystemTime(&ExeUtc, &Utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &Utc, &Local)) {
    RaiseLastOSError();
  }
  return IsPublishedLater(Published, SystemTimeToDateTime(Local));
}
