// A small HTTP server on a loopback port for the update tests.
#include "HttpServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

#include "sys/SysUtils.h"

// Accepts connections on one thread and serves each on another, answering from a map the test
// fills and recording the requests. Run hands a socket to Serve, which reads the request head,
// looks up the path and sends the answer's head and, through SendBody, its body; the connection's
// thread then closes the socket. FLock guards the answers and requests, while FStopping ends
// pauses, silent holds and filler bodies. Header splits each stored line at its first colon, so a
// value may itself contain colons.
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
  // Port 0 lets the system pick a free port, which getsockname reads back, so several servers can
  // run side by side.
  Address.sin_port = 0;
  int Size = sizeof(Address);
  if (FListener == INVALID_SOCKET || bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
      listen(FListener, 8) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    // A constructor that throws gets no destructor call, so the socket and the Winsock start-up
    // are undone here.
    if (FListener != INVALID_SOCKET) closesocket(FListener);
    WSACleanup();
    throw std::runtime_error("cannot listen on a loopback port");
  }
  FPort = ntohs(Address.sin_port);
  FThread = std::thread([this] { Run(); });
}

THttpServer::~THttpServer() {
  // Closing the listener ends the thread's accept; the flag ends the
  // connections that are held open or dripping.
  FStopping = true;
  closesocket(FListener);
  // Run must have ended before FClients is walked, because it appends to that vector without a
  // lock.
  FThread.join();
  for (std::thread& Client : FClients) Client.join();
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
  // Returns a copy, so the caller can walk it while connections add more.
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
    FClients.emplace_back([this, Client] {
      Serve(Client);
      closesocket(Client);
    });
  }
}

bool THttpServer::Pause(uint32_t Ms) {
  const uint32_t kStep = 20;
  // Sleeps in steps so that a stop is noticed after about 20 ms: 50 ms becomes 20, 20 and 10.
  for (uint32_t Waited = 0; Waited < Ms; Waited += kStep) {
    if (FStopping) return false;
    Sleep(std::min(kStep, Ms - Waited));
  }
  return !FStopping;
}

void THttpServer::HoldSilent(SOCKET Client) {
  while (!FStopping) {
    fd_set Readable;
    // select overwrites the set, so it is refilled each round. The limit of 20 ms lets the loop
    // look at FStopping again.
    FD_ZERO(&Readable);
    FD_SET(Client, &Readable);
    timeval Step{0, 20000};
    if (select(0, &Readable, nullptr, nullptr, &Step) > 0) {
      char Buffer[256];
      if (recv(Client, Buffer, sizeof(Buffer), 0) <= 0) return;
    }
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
    case 302:
      return "Found";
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
  // The head may arrive in pieces, and only the blank line ends it. A client that leaves earlier
  // is not recorded.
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
  // The count keeps the CR LF of the last header: with LineEnd at 14 and the blank line found at
  // 23, it takes 9 characters from 16, such as "Host: a" and its line end.
  Request.Headers = Received.substr(LineEnd + 2, Received.find("\r\n\r\n") - LineEnd);
  THttpAnswer Answer;
  {
    // The lock covers only the record and the lookup. The answer is copied, so a slow send holds
    // up neither the test nor other connections.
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
  if (Answer.Silent) return HoldSilent(Client);
  // This is the full size even when CutOff will send half, and that mismatch is how the client can
  // tell.
  const uint64_t Length = Answer.FillerSize ? Answer.FillerSize : Answer.Body.size();
  std::string Head = "HTTP/1.1 " + std::to_string(Answer.Status) + " " + StatusText(Answer.Status) + "\r\n" +
                     "Content-Type: " + Answer.ContentType + "\r\n" + "Connection: close\r\n";
  if (!Answer.NoLength) Head += "Content-Length: " + std::to_string(Length) + "\r\n";
  if (!Answer.LastModified.empty()) Head += "Last-Modified: " + Answer.LastModified + "\r\n";
  if (!Answer.Location.empty()) Head += "Location: " + Answer.Location + "\r\n";
  SendAll(Client, Head + "\r\n");
  if (Request.Method != "HEAD") SendBody(Client, Answer);
  // Tells the client that no more bytes follow, its only sign of the body's end when NoLength is
  // set.
  shutdown(Client, SD_SEND);
}

void THttpServer::SendBody(SOCKET Client, const THttpAnswer& Answer) {
  if (Answer.FillerSize) {
    const std::string Chunk(64 * 1024, 'x');
    for (uint64_t Sent = 0; Sent < Answer.FillerSize && !FStopping;) {
      const size_t Size = static_cast<size_t>(std::min<uint64_t>(Chunk.size(), Answer.FillerSize - Sent));
      if (send(Client, Chunk.data(), static_cast<int>(Size), 0) != static_cast<int>(Size)) return;
      Sent += Size;
    }
    return;
  }
  const std::string Body = Answer.CutOff ? Answer.Body.substr(0, Answer.Body.size() / 2) : Answer.Body;
  if (!Answer.DripMs) return SendAll(Client, Body);
  for (char Byte : Body) {
    if (!Pause(Answer.DripMs) || send(Client, &Byte, 1, 0) != 1) return;
  }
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
  // The way to file time and back fills in wDayOfWeek, which SystemTimeToFileTime ignores on
  // input. The date must be valid, as Month also indexes kMonths.
  FileTimeToSystemTime(&File, &Time);
  char Buffer[64];
  snprintf(Buffer, sizeof(Buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[Time.wDayOfWeek], Day,
           kMonths[Month - 1], Year, Hour, Min, Sec);
  return Buffer;
}
