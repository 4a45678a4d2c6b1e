// The line connection under the POP3 client: name lookup, connect, send a
// line, read a line. Every wait is bounded by the time-out and keeps the
// program's window messages flowing; when the application terminates
// meanwhile, the wait ends with the silent EAbort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sys/SysUtils.h"

// A network failure of the POP3 connection (as opposed to a server's refusal).
class EPop3Error : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EPop3Error"; }
};

// A wait that ran out (one wait's time-out or the conversation's), as
// opposed to a connection that broke: the server may still be there.
class EPop3Timeout : public EPop3Error {
 public:
  using EPop3Error::EPop3Error;
};

// When a wait must end: Span milliseconds after Start (system ticks, which
// wrap around); a Span of 0 never.
struct TPop3Deadline {
  uint32_t Start = 0;
  uint32_t Span = 0;
  static TPop3Deadline After(int32_t TimeOut);
  // Milliseconds left for a wait (INFINITE for none); 0 once it has passed.
  uint32_t Remaining() const;
  bool Passed() const { return Span != 0 && Remaining() == 0; }
  // Whichever of this and Other ends first.
  TPop3Deadline EarlierOf(const TPop3Deadline& Other) const;
};

// The byte stream the conversation runs on. The socket is one; an
// encryption layer (TLS) is another that wraps the socket's transport and
// sends and receives through it, so nothing above this class changes.
class TPop3Transport {
 public:
  virtual ~TPop3Transport() = default;
  // Sends all Size bytes or fails.
  virtual void Send(const char* Data, std::size_t Size, const TPop3Deadline& Deadline) = 0;
  // Receives at least one byte and returns how many; 0 when the peer has
  // closed the stream.
  virtual std::size_t Receive(char* Buffer, std::size_t Size, const TPop3Deadline& Deadline) = 0;

  // For a connection that waits for the server outside a read (IMAP IDLE):
  // the event that is set when the socket has news, and whether a read
  // would find something now (which resets that event).
  virtual void* DataEvent() const { return nullptr; }
  virtual bool DataReady() { return false; }
};

class TPop3Connection {
 public:
  TPop3Connection();
  ~TPop3Connection();
  TPop3Connection(const TPop3Connection&) = delete;
  TPop3Connection& operator=(const TPop3Connection&) = delete;

  // The longest reply line accepted, line end included.
  static constexpr std::size_t MaxLineLength = 64 * 1024;
  // What the socket's send buffer is asked to hold: commands sent ahead of
  // their replies that stay within it never make a send wait for the server.
  static constexpr int SendBufferSize = 256 * 1024;
  // What the system granted of it (it may give less).
  std::size_t SendBuffer() const { return FSendBuffer; }

  // Resolves Host, connects to Port; TimeOut (ms, 0 none) bounds each wait,
  // Limit (ms, 0 none) the whole conversation from here on: a server that
  // answers each wait just in time still cannot hold it for longer.
  void Open(const std::string& Host, int32_t Port, int32_t TimeOut, int32_t Limit = 0);
  bool Connected() const { return FTransport != nullptr; }
  void Close();
  // When the conversation must be over.
  const TPop3Deadline& ConversationDeadline() const { return FConversation; }
  // Moves the conversation's end by Milliseconds: time spent on something
  // else than the server, such as a user typing a password.
  void ExtendConversation(uint32_t Milliseconds);
  // A connection that lives on between conversations (one that idles)
  // bounds each of them anew: Limit ms from now (0 none).
  void RestartConversation(int32_t Limit) { FConversation = TPop3Deadline::After(Limit); }

  // Sends Text followed by CR LF. Several lines may be given in one Text
  // (each with its CR LF but the last) to be sent in one piece.
  void SendLine(const std::string& Text);
  // The next line with its line end (LF or CR LF); fails when the server
  // closes the connection or sends a line over MaxLineLength.
  std::string ReadLine();
  // The same line without a copy: valid until the next read.
  std::string_view ReadLineView();

  // For a wait outside ReadLine: see TPop3Transport. DataReady is also true
  // while a received line waits in the buffer.
  void* DataEvent() const { return FTransport ? FTransport->DataEvent() : nullptr; }
  bool DataReady() { return FTransport && (FBufferStart != FBuffer.size() || FTransport->DataReady()); }
  bool HasBufferedData() const { return FTransport && FBufferStart != FBuffer.size(); }

  // The seam for encryption: after the command that starts it has been
  // answered, Upgrade hands the raw transport to Wrap and reads and writes
  // through what Wrap returns from then on. Data the server sent ahead of
  // the handshake would belong to neither side, so it is refused.
  template <class F>
  void Upgrade(F&& Wrap) {
    if (FBufferStart != FBuffer.size()) throw EPop3Error("POP3 server sent data before the handshake");
    Bounded([&] { FTransport = Wrap(std::move(FTransport)); });
  }

 private:
  // The deadline of one wait: the time-out from now, but never past the
  // conversation's end.
  TPop3Deadline WaitDeadline() const;
  // Runs Fn; a failure once the conversation's time is up is reported as that.
  template <class F>
  void Bounded(F&& Fn) {
    RaiseWhenOverrun();
    try {
      Fn();
    } catch (const EPop3Error&) {
      RaiseWhenOverrun();
      throw;
    }
  }
  void RaiseWhenOverrun() const;
  void Connect(const std::string& Host, int32_t Port);
  std::string_view ReadBoundedLine();

  TPop3Deadline FConversation;
  std::unique_ptr<TPop3Transport> FTransport;
  int32_t FTimeOut = 0;
  std::string FBuffer;
  std::size_t FBufferStart = 0;
  std::size_t FSendBuffer = 0;
};

// Lets the program's window messages through until something arrives at
// Handle (a WSAEVENT or any waitable handle) or the deadline passes; false
// on time-out. Raises EAbort when the application terminates meanwhile.
bool Pop3WaitFor(void* Handle, const TPop3Deadline& Deadline);
