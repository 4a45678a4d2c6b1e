// The error log: one record per exception, bounded in size.
#include "core/uData.h"
#include "sys/DateUtils.h"

std::string FormatLogRecord(double Time, const std::string& ClassName, const std::string& Message) {
  // The separators are fixed, not the locale's: the log is read by people
  // who compare records from different machines.
  return Format("%s exception class %s. Message:\r\n%s\r\n",
                {FormatDateTime("DD\".\"MM\".\"YYYY\", \"HH\":\"NN\":\"SS", Time), ClassName, Message});
}

void TdmResource::LogException(const Exception& E) { AppendErrorLog(E); }

namespace {

// A program that fails every cycle (a host that is never reached) writes
// thousands of records a day: past this size the log becomes the previous
// generation and a new one begins.
constexpr int64_t kLogLimit = 1 << 20;

int64_t FileSize(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &Data)) return -1;
  return static_cast<int64_t>(Data.nFileSizeHigh) << 32 | Data.nFileSizeLow;
}

}  // namespace

std::string PreviousErrorLogFileName(const std::string& LogName) { return ChangeFileExt(LogName, ".old.err"); }

void AppendErrorLog(const Exception& E) {
  try {
    std::string LogName = GetErrorLogFileName();
    std::string Record = FormatLogRecord(Now(), E.ClassName(), E.Message());
    const int64_t Size = FileSize(LogName);
    // A log that cannot be renamed (held open by the other process) takes
    // the record as before, when it can.
    if (Size > 0 && Size + static_cast<int64_t>(Record.size()) > kLogLimit)
      MoveFileExA(LogName.c_str(), PreviousErrorLogFileName(LogName).c_str(), MOVEFILE_REPLACE_EXISTING);
    bool Exists = FileExists(LogName);
    TFileStream Log(LogName, Exists ? fmOpenReadWrite | fmShareDenyWrite : fmCreate);
    Log.Seek(0, TSeekOrigin::soEnd);
    Log.WriteBuffer(Record.data(), static_cast<int32_t>(Record.size()));
  } catch (...) {
    // A log that cannot be written (locked by the other process, a full
    // disk) must not turn one failure into two.
  }
}

void TdmResource::ApplicationException(TComponent*, const Exception& E) { LogException(E); }

int RunLogged(const std::function<void()>& Body) noexcept {
  try {
    Body();
    return 0;
  } catch (const Exception& E) {
    AppendErrorLog(E);
  } catch (const std::exception& E) {
    AppendErrorLog(Exception(E.what()));
  } catch (...) {
    AppendErrorLog(Exception("Unknown exception"));
  }
  return 1;
}
