// A small HTTP server on a loopback port, on a thread of the test program,
// whose answers the test sets per path and whose requests it keeps.
#pragma once

#include <winsock2.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct THttpAnswer {
  int Status = 200;
  // The Last-Modified header as sent; none when empty.
  std::string LastModified;
  std::string Body;
  // Announces the body's length but closes the connection halfway through it.
  bool CutOff = false;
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
  void Serve(SOCKET Client);

  SOCKET FListener = INVALID_SOCKET;
  int FPort = 0;
  std::mutex FLock;
  std::map<std::string, THttpAnswer> FAnswers;
  std::vector<THttpRequest> FRequests;
  std::thread FThread;
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of a UTC time.
std::string HttpDate(int Year, int Month, int Day, int Hour, int Min, int Sec);
