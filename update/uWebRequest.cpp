// The Internet header needs the Windows headers first.
#include "sys/Win32.h"

#include <wininet.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "sys/ServerText.h"
#include "sys/SysUtils.h"
#include "ui/Application.h"
#include "update/uWebRequest.h"

namespace {

const DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;

// When a wait must end: Span milliseconds after Start, in system ticks,
// which wrap around.
struct TTickDeadline {
  DWORD Start;
  DWORD Span;
  DWORD Remaining() const {
    const DWORD Elapsed = GetTickCount() - Start;
    return Elapsed >= Span ? 0 : Span - Elapsed;
  }
  bool Passed() const { return Remaining() == 0; }
};

// A message text of Source (a module's message table, or the system's when
// null), without the line break and full stop the tables end their texts with.
std::string MessageText(HMODULE Source, DWORD Code) {
  char Buffer[1024];
  const DWORD From = Source ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD Length = FormatMessageA(From | FORMAT_MESSAGE_IGNORE_INSERTS, Source, Code, 0, Buffer, sizeof(Buffer), nullptr);
  while (Length > 0 && (static_cast<unsigned char>(Buffer[Length - 1]) <= ' ' || Buffer[Length - 1] == '.')) {
    --Length;
  }
  return std::string(Buffer, Length);
}

// An Internet handle of the request thread, closed on every path.
class TInternetHandle {
 public:
  TInternetHandle() = default;
  ~TInternetHandle() { Reset(nullptr); }
  TInternetHandle(const TInternetHandle&) = delete;
  TInternetHandle& operator=(const TInternetHandle&) = delete;
  HINTERNET Get() const { return FHandle; }
  // Closes the handle held until now and holds Handle.
  void Reset(HINTERNET Handle) {
    if (FHandle) InternetCloseHandle(FHandle);
    FHandle = Handle;
  }

 private:
  HINTERNET FHandle = nullptr;
};

// The handles of one request, from the session down to the request itself,
// closed in that order's reverse.
struct TRequestHandles {
  TInternetHandle Internet, Connection, Request;
};

// Every wait of the system's own on a handle, so that a silent server
// fails the request long before the deadline would.
void SetTimeOuts(HINTERNET Handle, DWORD TimeOut) {
  for (DWORD Option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionA(Handle, Option, &TimeOut, sizeof(TimeOut));
  }
}

// A header of the response; false when it has none.
bool QueryHeader(HINTERNET Request, DWORD Info, std::string& Value) {
  Value.assign(256, '\0');
  for (;;) {
    DWORD Length = static_cast<DWORD>(Value.size());
    if (HttpQueryInfoA(Request, Info, Value.data(), &Length, nullptr)) {
      Value.resize(Length);
      return true;
    }
    // Length now counts the bytes the header needs.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || Length <= Value.size()) return false;
    Value.assign(Length + 1, '\0');
  }
}

bool QueryNumber(HINTERNET Request, DWORD Info, DWORD& Value) {
  DWORD Size = sizeof(Value);
  return HttpQueryInfoA(Request, Info | HTTP_QUERY_FLAG_NUMBER, &Value, &Size, nullptr) != FALSE;
}

bool IsRedirection(DWORD Status) {
  return Status == HTTP_STATUS_MOVED || Status == HTTP_STATUS_REDIRECT || Status == HTTP_STATUS_REDIRECT_METHOD ||
         Status == HTTP_STATUS_REDIRECT_KEEP_VERB || Status == 308;
}

// The parts of an address, pointing into it.
struct TAddress {
  INTERNET_SCHEME Scheme = INTERNET_SCHEME_UNKNOWN;
  std::string Host, User, Password, Object;
  INTERNET_PORT Port = 0;
};

bool CrackAddress(const std::string& Url, TAddress& Address) {
  URL_COMPONENTSA Parts{};
  Parts.dwStructSize = sizeof(Parts);
  // Non-zero lengths without buffers: the system points into Url.
  Parts.dwSchemeLength = Parts.dwHostNameLength = Parts.dwUserNameLength = Parts.dwPasswordLength =
      Parts.dwUrlPathLength = Parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlA(Url.c_str(), static_cast<DWORD>(Url.size()), 0, &Parts)) return false;
  auto Part = [](const char* Text, DWORD Length) { return Text ? std::string(Text, Length) : std::string(); };
  Address.Scheme = Parts.nScheme;
  Address.Host = Part(Parts.lpszHostName, Parts.dwHostNameLength);
  Address.User = Part(Parts.lpszUserName, Parts.dwUserNameLength);
  Address.Password = Part(Parts.lpszPassword, Parts.dwPasswordLength);
  Address.Object = Part(Parts.lpszUrlPath, Parts.dwUrlPathLength) + Part(Parts.lpszExtraInfo, Parts.dwExtraInfoLength);
  if (Address.Object.empty()) Address.Object.push_back('/');
  Address.Port = Parts.nPort;
  return true;
}

// Location read against the address that answered with it.
bool CombineAddress(const std::string& Base, const std::string& Location, std::string& Result) {
  Result.assign(INTERNET_MAX_URL_LENGTH, '\0');
  DWORD Length = static_cast<DWORD>(Result.size());
  // Taken as the server sent it: encoding it again would change its escapes.
  if (!InternetCombineUrlA(Base.c_str(), Location.c_str(), Result.data(), &Length, ICU_NO_ENCODE)) return false;
  Result.resize(Length);
  return true;
}

// What the waiting thread and the request thread share. The request thread
// owns every Internet handle and closes them itself, also after the waiting
// thread has given up: closing them from the other thread would let their
// values be taken by the next request while this one may still use them.
class TExchange {
 public:
  TExchange(std::string APage, std::string AUrl, bool AWithBody, const TWebLimits& ALimits)
      : Page(std::move(APage)), Url(std::move(AUrl)), WithBody(AWithBody), Limits(ALimits) {
    Deadline = {GetTickCount(), Limits.Deadline};
    FDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~TExchange() {
    if (FDone) CloseHandle(FDone);
  }
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;

  HANDLE Done() const { return FDone; }
  void Cancel() {
    std::lock_guard<std::mutex> Guard(FLock);
    FCancelled = true;
  }
  // The request thread's own work; never throws.
  void Run() noexcept;
  TWebResponse Take() {
    std::lock_guard<std::mutex> Guard(FLock);
    return std::move(FResponse);
  }

  const std::string Page, Url;
  const bool WithBody;
  const TWebLimits Limits;
  TTickDeadline Deadline;

 private:
  // False when the request is to end here: given up, or out of time.
  bool GoOn(TWebResponse& Response);
  bool Fail(TWebResponse& Response, DWORD Error, std::string Reason = "");
  bool Request(TRequestHandles& Handles, TWebResponse& Response);
  bool ReadBody(HINTERNET Request, TWebResponse& Response);

  std::mutex FLock;
  bool FCancelled = false;
  TWebResponse FResponse;
  HANDLE FDone;
};

bool TExchange::Fail(TWebResponse& Response, DWORD Error, std::string Reason) {
  Response.Error = Error ? Error : ERROR_INTERNET_INTERNAL_ERROR;
  Response.Reason = std::move(Reason);
  return false;
}

bool TExchange::GoOn(TWebResponse& Response) {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FCancelled) return Fail(Response, ERROR_INTERNET_OPERATION_CANCELLED);
  }
  if (Deadline.Passed()) return Fail(Response, ERROR_INTERNET_TIMEOUT);
  return true;
}

bool TExchange::ReadBody(HINTERNET Request, TWebResponse& Response) {
  DWORD Announced = 0;
  const bool HasLength = QueryNumber(Request, HTTP_QUERY_CONTENT_LENGTH, Announced);
  const std::string TooLarge = Format("The answer is larger than %d bytes", {static_cast<int64_t>(Limits.MaxBodySize)});
  if (HasLength && Announced > Limits.MaxBodySize) return Fail(Response, ERROR_FILE_TOO_LARGE, TooLarge);
  for (;;) {
    if (!GoOn(Response)) return false;
    char Buffer[8192];
    DWORD Read = 0;
    if (!InternetReadFile(Request, Buffer, sizeof(Buffer), &Read)) return Fail(Response, GetLastError());
    if (Read == 0) break;
    if (Response.Body.size() + Read > Limits.MaxBodySize) return Fail(Response, ERROR_FILE_TOO_LARGE, TooLarge);
    Response.Body.append(Buffer, Read);
  }
  if (HasLength && Response.Body.size() != Announced) {
    return Fail(Response, ERROR_INTERNET_CONNECTION_ABORTED, "The answer ended before its announced length");
  }
  return true;
}

bool TExchange::Request(TRequestHandles& Handles, TWebResponse& Response) {
  Handles.Internet.Reset(InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!Handles.Internet.Get()) return Fail(Response, GetLastError());
  SetTimeOuts(Handles.Internet.Get(), Limits.TimeOut);
  // A page address is one line: whatever follows a line break in it would
  // otherwise become headers of its own.
  const std::string Referer = "Referer: " + Page.substr(0, Page.find_first_of("\r\n"));
  std::string Address = Url;
  for (int Redirections = 0;; ++Redirections) {
    TAddress Parts;
    if (!CrackAddress(Address, Parts)) return Fail(Response, GetLastError());
    if (Parts.Scheme != INTERNET_SCHEME_HTTP && Parts.Scheme != INTERNET_SCHEME_HTTPS) {
      // After a redirection the address is the web host's text, and goes into the log.
      return Fail(Response, ERROR_INTERNET_UNRECOGNIZED_SCHEME,
                  "The address is not a web address: " + ServerTextForMessage(Address));
    }
    if (!GoOn(Response)) return false;
    Handles.Request.Reset(nullptr);
    Handles.Connection.Reset(InternetConnectA(
        Handles.Internet.Get(), Parts.Host.c_str(), Parts.Port, Parts.User.empty() ? nullptr : Parts.User.c_str(),
        Parts.Password.empty() ? nullptr : Parts.Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    if (!Handles.Connection.Get()) return Fail(Response, GetLastError());
    SetTimeOuts(Handles.Connection.Get(), Limits.TimeOut);
    const DWORD Flags = kRequestFlags | (Parts.Scheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    Handles.Request.Reset(
        HttpOpenRequestA(Handles.Connection.Get(), "GET", Parts.Object.c_str(), nullptr, nullptr, nullptr, Flags, 0));
    HINTERNET Request = Handles.Request.Get();
    if (!Request) return Fail(Response, GetLastError());
    SetTimeOuts(Request, Limits.TimeOut);
    if (!HttpSendRequestA(Request, Referer.c_str(), static_cast<DWORD>(Referer.size()), nullptr, 0)) {
      return Fail(Response, GetLastError());
    }
    if (!GoOn(Response)) return false;
    DWORD Status = 0;
    if (!QueryNumber(Request, HTTP_QUERY_STATUS_CODE, Status)) return Fail(Response, GetLastError());
    std::string Location;
    if (!IsRedirection(Status) || !QueryHeader(Request, HTTP_QUERY_LOCATION, Location)) {
      Response.Status = Status;
      Response.HasLastModified = QueryHeader(Request, HTTP_QUERY_LAST_MODIFIED, Response.LastModified);
      QueryHeader(Request, HTTP_QUERY_CONTENT_TYPE, Response.ContentType);
      return !WithBody || ReadBody(Request, Response);
    }
    if (Redirections >= Limits.MaxRedirections) {
      return Fail(Response, ERROR_HTTP_REDIRECT_FAILED,
                  Format("More than %d redirections from %s", {static_cast<int64_t>(Limits.MaxRedirections), Url}));
    }
    std::string Next;
    TAddress NextParts;
    if (!CombineAddress(Address, Location, Next) || !CrackAddress(Next, NextParts)) {
      return Fail(Response, ERROR_HTTP_REDIRECT_FAILED,
                  "Redirection to a bad address: " + ServerTextForMessage(Location));
    }
    // What was asked for over an encrypted connection is not taken from a plain one.
    if (Parts.Scheme == INTERNET_SCHEME_HTTPS && NextParts.Scheme == INTERNET_SCHEME_HTTP) {
      return Fail(Response, ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR,
                  "Redirection from https to http: " + ServerTextForMessage(Next));
    }
    Address = Next;
  }
}

void TExchange::Run() noexcept {
  // Closed only once the answer is handed over: closing a request whose
  // body has not been read may read the rest of it first, which for a huge
  // one takes long.
  TRequestHandles Handles;
  TWebResponse Response;
  try {
    Request(Handles, Response);
  } catch (...) {
    // Only memory can run out here; the answer is then no answer.
    Response = TWebResponse();
    Response.Error = ERROR_NOT_ENOUGH_MEMORY;
  }
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FResponse = std::move(Response);
  }
  SetEvent(FDone);
}

// Lets window messages through until Event is set or Deadline passes; false
// on time-out.
bool WaitDispatching(HANDLE Event, const TTickDeadline& Deadline) {
  const TWaitEnd End = WaitHandlingMessages(Event, [&] { return Deadline.Remaining(); });
  if (End == TWaitEnd::Failed) RaiseLastOSError();
  return End == TWaitEnd::Signalled;
}

}  // namespace

TWebResponse WebGet(const std::string& Page, const std::string& Url, bool WithBody, const TWebLimits& Limits) {
  auto Exchange = std::make_shared<TExchange>(Page, Url, WithBody, Limits);
  if (!Exchange->Done()) RaiseLastOSError();
  try {
    std::thread([Exchange] { Exchange->Run(); }).detach();
  } catch (const std::system_error& E) {
    throw Exception(std::string("Cannot start the request: ") + E.what());
  }
  bool Finished;
  try {
    Finished = WaitDispatching(Exchange->Done(), Exchange->Deadline);
  } catch (...) {
    Exchange->Cancel();
    throw;
  }
  if (!Finished) {
    Exchange->Cancel();
    TWebResponse Response;
    Response.Error = ERROR_INTERNET_TIMEOUT;
    return Response;
  }
  return Exchange->Take();
}

std::string InternetErrorText(uint32_t Code) {
  if (Code >= INTERNET_ERROR_BASE && Code <= INTERNET_ERROR_LAST) {
    if (HMODULE WinInet = GetModuleHandleA("wininet.dll")) {
      std::string Text = MessageText(WinInet, Code);
      if (!Text.empty()) return Text;
    }
  }
  return MessageText(nullptr, Code);
}

void RaiseWebError(const TWebResponse& Response) {
  const std::string Text = Response.Reason.empty() ? InternetErrorText(Response.Error) : Response.Reason;
  throw EOSError(Format("System Error.  Code: %d.\r\n%s", {static_cast<int32_t>(Response.Error), Text}),
                 Response.Error);
}
