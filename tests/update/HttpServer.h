// A small HTTP server on a loopback port, on a thread of the test program,
// whose answers the test sets per path and whose requests it keeps.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct THttpAnswer {
  int Status = 200;
  // The Last-Modified header as sent; none when empty.
  std::string LastModified{};
  std::string Body{};
  // Announces the body's length but closes the connection halfway through it.
  bool CutOff = false;
  // Sent as the Location header when not empty.
  std::string Location{};
  std::string ContentType = "application/octet-stream";
  // Reads the request and never answers, until the client or the server goes.
  bool Silent = false;
  // The body one byte at a time, each after this many milliseconds.
  uint32_t DripMs = 0;
  // A body of that many bytes in place of Body, made as it is sent.
  uint64_t FillerSize = 0;
  // No Content-Length: the body ends when the connection closes.
  bool NoLength = false;
};

struct THttpRequest {
  std::string Method;
  std::string Path;
  std::string Headers;  // every header line, each ending in CR LF
  // The value of the first header of that name (case ignored); empty when none.
  std::string Header(const std::string& Name) const;
};

class THttpServer {
 public:
  THttpServer();
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  int Port() const { return FPort; }
  std::string Url(const std::string& Path) const;
  // Paths without an answer get 404 without Last-Modified.
  void Answer(const std::string& Path, const THttpAnswer& Answer);
  std::vector<THttpRequest> Requests();
  void ClearRequests();

 private:
  void Run();
  // Each connection on a thread of its own, so that one that is held open
  // never keeps the next from being answered.
  void Serve(SOCKET Client);
  void SendBody(SOCKET Client, const THttpAnswer& Answer);
  void HoldSilent(SOCKET Client);
  // False when the server is going meanwhile.
  bool Pause(uint32_t Ms);

  SOCKET FListener = INVALID_SOCKET;
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  std::mutex FLock;
  std::map<std::string, THttpAnswer> FAnswers;
  std::vector<THttpRequest> FRequests;
  std::vector<std::thread> FClients;
  std::thread FThread;
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of a UTC time.
std::string HttpDate(int Year, int Month, int Day, int Hour, int Min, int Sec);
