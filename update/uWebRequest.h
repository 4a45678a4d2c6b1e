// One GET request to the publisher's web site, bounded in time, in size and
// in redirections. The network work runs on a thread of its own while the
// window-message thread keeps handling messages, so that a close or reload
// request from another process of the program is answered meanwhile.
#pragma once

#include <cstdint>
#include <string>

// What one request may take. The defaults are the program's; tests lower them.
struct TWebLimits {
  // Connecting, sending and each wait for received data, each on its own.
  static constexpr uint32_t DefaultTimeOut = 30 * 1000;
  // The whole request, redirections and body included: a server that sends
  // one byte now and then never trips the receive time-out.
  static constexpr uint32_t DefaultDeadline = 120 * 1000;
  static constexpr int DefaultRedirections = 5;
  // Far above the size of either file the program fetches.
  static constexpr uint32_t DefaultBodySize = 64 * 1024;

  uint32_t TimeOut = DefaultTimeOut;
  uint32_t Deadline = DefaultDeadline;
  int MaxRedirections = DefaultRedirections;
  uint32_t MaxBodySize = DefaultBodySize;
};

struct TWebResponse {
  // The WinInet (or system) code of a request that failed; 0 when it was answered.
  uint32_t Error = 0;
  // Why it failed, in the program's own words, where no system call failed.
  std::string Reason;
  uint32_t Status = 0;
  bool HasLastModified = false;
  std::string LastModified;
  std::string ContentType;
  // Only when asked for; never longer than the limit allows.
  std::string Body;
};

// GET Url with Page as the Referer, the answer never from a cache, and the
// body too when WithBody. Redirections are followed to http and https
// addresses only, never from https to http. Failures come back in Error;
// EAbort when the application terminates meanwhile, which ends the wait at once.
TWebResponse WebGet(const std::string& Page, const std::string& Url, bool WithBody, const TWebLimits& Limits);

// EOSError for a failed response: "System Error.  Code: %d.\r\n%s" with the
// reason, or the text that wininet.dll (or else the system) has for the code.
[[noreturn]] void RaiseWebError(const TWebResponse& Response);
// wininet.dll's text for a WinInet code, the system's for other codes;
// empty when neither has one.
std::string InternetErrorText(uint32_t Code);
