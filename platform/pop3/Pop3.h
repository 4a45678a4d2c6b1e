// A POP3 client (RFC 1939) that only reads a mailbox: it never sends a
// command that changes it. Every network wait is bounded by TimeOut and keeps
// the program's window messages flowing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Forms.h"

// The parts of one message's header that a summary fetch delivers.
struct TSummary {
  std::string From;  // text after the last "From:" line's colon, line end removed, no unfolding
  int32_t Bytes = 0;  // the size from the reply to LIST
  std::string Subject;
  std::string MessageId;
  std::string Header;
};

// Raised for authentication; Handled comes in False.
using THandlerEvent = std::function<void(bool& Handled)>;

class TNMPOP3 : public TComponent {
 public:
  explicit TNMPOP3(TComponent* Owner);
  ~TNMPOP3() override;

  std::string Host;
  int32_t Port = 110;
  std::string UserID;
  std::string Password;
  int32_t TimeOut = 0;  // milliseconds for each single wait; 0 waits without limit

  THandlerEvent OnAuthenticationNeeded;
  THandlerEvent OnAuthenticationFailed;

  // Connects, logs on and asks STAT.
  void Connect();
  int32_t MessageCount() const { return FMessageCount; }
  // The third field of the reply to "UIDL n" (with the line end when no blank follows it).
  std::string FetchUniqueId(int32_t Number);
  // "TOP n 0", then "LIST n"; fills Summary().
  void FetchSummary(int32_t Number);
  const TSummary& Summary() const { return FSummary; }
  // QUIT when connected; the connection is closed in every case.
  void Disconnect();

 private:
  int32_t FMessageCount = 0;
  TSummary FSummary;
};
