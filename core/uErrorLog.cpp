#include "core/uData.h"
#include "sys/DateUtils.h"

std::string FormatLogRecord(double Time, const std::string& ClassName, const std::string& Message) {
  // The separators are fixed, not the locale's: the log is read by people
  // who compare records from different machines.
  return Format("%s exception class %s. Message:\r\n%s\r\n",
                {FormatDateTime("DD\".\"MM\".\"YYYY\", \"HH\":\"NN\":\"SS", Time), ClassName, Message});
}

void TdmResource::LogException(const Exception& E) { AppendErrorLog(E); }

void AppendErrorLog(const Exception& E) {
  try {
    std::string LogName = ChangeFileExt(ParamStr(0), ".err");
    bool Exists = FileExists(LogName);
    std::string Record = FormatLogRecord(Now(), E.ClassName(), E.Message());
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
