#include "HttpServer.h"

#include <ws2tcpip.h>

#include <stdexcept>

#include "sys/SysUtils.h"

std::string THttpRequest::Header(const std::string& Name) const {
  size_t Start = 0;
  while (Start < Headers.size()) {
    size_t End = Headers.find("\r\n", Start);
    if (End == std::string::npos) End = Headers.size();
    std::string Line = Headers.substr(Start, End - Start);
    size_t Colon = Line.find(':');
    if (Colon != std::string::npos && LowerCase(Line.substr(0, Colon)) == LowerCase(Name)) {
      return Trim(Line.substr(Colon + 1));
    }
    Start = End + 2;
  }
  return "";
}

THttpServer::THttpServer() {
  WSADATA Data;
  if (WSAStartup(MAKEWORD(2, 2), &Data) != 0) throw std::runtime_error("WSAStartup");
  FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = 0;
  int Size = sizeof(Address);
  if (FListener == INVALID_SOCKET || bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
      listen(FListener, 8) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    if (FListener != INVALID_SOCKET) closesocket(FListener);
    WSACleanup();
    throw std::runtime_error("cannot listen on a loopback port");
  }
  FPort = ntohs(Address.sin_port);
  FThread = std::thread([this] { Run(); });
}

THttpServer::~THttpServer() {
  // Closing the listener ends the thread's accept.
  closesocket(FListener);
  FThread.join();
  WSACleanup();
}

std::string THttpServer::Url(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

void THttpServer::Answer(const std::string& Path, const THttpAnswer& Answer) {
  std::lock_guard<std::mutex> Guard(FLock);
  FAnswers[Path] = Answer;
}

std::vector<THttpRequest> THttpServer::Requests() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FRequests;
}

void THttpServer::ClearRequests() {
  std::lock_guard<std::mutex> Guard(FLock);
  FRequests.clear();
}

void THttpServer::Run() {
  for (;;) {
    SOCKET Client = accept(FListener, nullptr, nullptr);
    if (Client == INVALID_SOCKET) return;
    Serve(Client);
    closesocket(Client);
  }
}

namespace {

void SendAll(SOCKET Client, const std::string& Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    int Done = send(Client, Bytes.data() + Sent, static_cast<int>(Bytes.size() - Sent), 0);
    if (Done <= 0) return;
    Sent += static_cast<size_t>(Done);
  }
}

const char* StatusText(int Status) {
  switch (Status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

void THttpServer::Serve(SOCKET Client) {
  std::string Received;
  while (Received.find("\r\n\r\n") == std::string::npos) {
    char Buffer[4096];
    int Done = recv(Client, Buffer, sizeof(Buffer), 0);
    if (Done <= 0) return;
    Received.append(Buffer, static_cast<size_t>(Done));
  }
  THttpRequest Request;
  size_t LineEnd = Received.find("\r\n");
  std::string First = Received.substr(0, LineEnd);
  size_t Blank1 = First.find(' '), Blank2 = First.rfind(' ');
  Request.Method = First.substr(0, Blank1);
  Request.Path = Blank1 == Blank2 ? "" : First.substr(Blank1 + 1, Blank2 - Blank1 - 1);
  Request.Headers = Received.substr(LineEnd + 2, Received.find("\r\n\r\n") - LineEnd);
  THttpAnswer Answer;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FRequests.push_back(Request);
    auto It = FAnswers.find(Request.Path);
    if (It != FAnswers.end()) {
      Answer = It->second;
    } else {
      Answer.Status = 404;
      Answer.Body = "<html>not here</html>";
    }
  }
  std::string Body = Answer.CutOff ? Answer.Body.substr(0, Answer.Body.size() / 2) : Answer.Body;
  std::string Head = "HTTP/1.1 " + std::to_string(Answer.Status) + " " + StatusText(Answer.Status) + "\r\n" +
                     "Content-Type: application/octet-stream\r\n" +
                     "Content-Length: " + std::to_string(Answer.Body.size()) + "\r\n" + "Connection: close\r\n";
  if (!Answer.LastModified.empty()) Head += "Last-Modified: " + Answer.LastModified + "\r\n";
  SendAll(Client, Head + "\r\n" + (Request.Method == "HEAD" ? "" : Body));
  shutdown(Client, SD_SEND);
}

std::string HttpDate(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The system knows the day of the week.
  SYSTEMTIME Time{};
  Time.wYear = static_cast<WORD>(Year);
  Time.wMonth = static_cast<WORD>(Month);
  Time.wDay = static_cast<WORD>(Day);
  FILETIME File;
  SystemTimeToFileTime(&Time, &File);
  FileTimeToSystemTime(&File, &Time);
  char Buffer[64];
  snprintf(Buffer, sizeof(Buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[Time.wDayOfWeek], Day,
           kMonths[Month - 1], Year, Hour, Min, Sec);
  return Buffer;
}
