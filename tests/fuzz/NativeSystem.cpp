// The system calls of the native fuzzing build. Each keeps the contract the
// system documents for it, so that the code above meets what it would on
// Windows: a socket that delivers the scripted bytes in chunks and reports
// their end as a closed connection.
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "NativePeer.h"
#include "sys/SysUtils.h"
#include "ui/Application.h"

// Nothing in this file assigns it, so it stays null unless other code sets it.
TApplication* Application = nullptr;

// Components own nothing here: the POP3 client is the only one, made and
// freed by the fuzzer itself.
TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {}
TComponent::~TComponent() = default;

namespace {

std::string ServerBytes;
// Read position in ServerBytes; recv never moves it past the end, and ServeBytes sets it back to
// 0.
std::size_t ServerAt = 0;
uint32_t ChunkState = 1;
std::string ClientBytes;
// No call here changes it, so GetLastError and WSAGetLastError both report 0, even after a call
// that returns -1.
int LastError = 0;
// Only its address matters: it serves as the non-null handle of every event, and closing one
// releases nothing.
char EventObject;

// Steps a linear congruential generator modulo 2^32 and takes the size from its higher bits, since
// the lowest ones repeat after a short period. From state 1 the next state is 1103527590; shifted
// right by 16 that is 16838, which leaves 6 both modulo 8 and modulo 64, so the first chunk is 7
// bytes, or Wanted if that is smaller. The result is 0 only when Wanted is 0.
std::size_t NextChunk(std::size_t Wanted) {
  ChunkState = ChunkState * 1103515245u + 12345u;
  // Mostly small pieces, now and then a large one.
  std::size_t Chunk = (ChunkState >> 16) % 8 == 0 ? 1 + (ChunkState >> 8) % 20000 : 1 + (ChunkState >> 16) % 64;
  return std::min(Chunk, Wanted);
}

}  // namespace

namespace nativepeer {

void ServeBytes(std::string Bytes, uint32_t Seed) {
  ServerBytes = std::move(Bytes);
  ServerAt = 0;
  // Seeds that differ only in the lowest bit, such as 2 and 3, give the same chunks.
  ChunkState = Seed | 1;
  ClientBytes.clear();
}

// Refers to the live buffer: later sends lengthen it and the next ServeBytes empties it, so copy
// it to keep it.
const std::string& Sent() { return ClientBytes; }

}  // namespace nativepeer

// A fixed clock makes an input replay identically. The third field is the weekday: this is
// Tuesday, 22 December 2026, 11:00.
void GetLocalTime(SYSTEMTIME* Time) { *Time = SYSTEMTIME{2026, 12, 2, 22, 11, 0, 0, 0}; }
DWORD GetTickCount() { return 0; }
DWORD GetLastError() { return static_cast<DWORD>(LastError); }
std::string SysErrorMessage(uint32_t) { return ""; }

BOOL SystemTimeToFileTime(const SYSTEMTIME* Time, FILETIME* Result) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int Year = Time->wYear, Month = Time->wMonth;
  // Bad fields fail before Result is touched. The upper year keeps the tick count within a signed
  // 64-bit integer.
  if (Year < 1601 || Year > 30827 || Month < 1 || Month > 12 || Time->wHour > 23 || Time->wMinute > 59 ||
      Time->wSecond > 59 || Time->wMilliseconds > 999)
    return FALSE;
  const bool Leap = Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
  const int MonthDays = kDays[Month - 1] + (Month == 2 && Leap ? 1 : 0);
  if (Time->wDay < 1 || Time->wDay > MonthDays) return FALSE;
  int64_t Days = Time->wDay - 1;
  for (int M = 1; M < Month; ++M) Days += kDays[M - 1] + (M == 2 && Leap ? 1 : 0);
  const int64_t Before = Year - 1601;
  // Leap days of the whole years since 1601, where a 400-year cycle begins, so plain divisions
  // count them. For 2026, 425 years give 155125 + 106 - 4 + 1 = 155228 days.
  Days += Before * 365 + Before / 4 - Before / 100 + Before / 400;
  const int64_t Ticks =
      ((((Days * 24 + Time->wHour) * 60 + Time->wMinute) * 60 + Time->wSecond) * 1000 + Time->wMilliseconds) * 10000;
  Result->dwLowDateTime = static_cast<DWORD>(Ticks);
  Result->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(Ticks) >> 32);
  return TRUE;
}

HANDLE CreateEventA(void*, BOOL, BOOL, const char*) { return &EventObject; }
BOOL SetEvent(HANDLE) { return TRUE; }
BOOL CloseHandle(HANDLE) { return TRUE; }
// Reports the first handle as signalled at once, so no wait ever blocks.
DWORD MsgWaitForMultipleObjects(DWORD, HANDLE*, BOOL, DWORD, DWORD) { return WAIT_OBJECT_0; }
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LPARAM DispatchMessageA(const MSG*) { return 0; }
void PostQuitMessage(int) {}

int GetLocaleInfoA(LCID Locale, DWORD, char* Buffer, int Size) {
  if (Locale == 0 || Locale > 0xFFFF) return 0;
  const std::string Name = "Language " + std::to_string(Locale);
  // Size 0 asks for the length needed, with the ending NUL: 14 for locale 1033.
  if (Size == 0) return static_cast<int>(Name.size() + 1);
  if (Size < static_cast<int>(Name.size() + 1)) return 0;
  std::memcpy(Buffer, Name.c_str(), Name.size() + 1);
  return static_cast<int>(Name.size() + 1);
}

int GetLocaleInfoW(LCID Locale, LCTYPE, wchar_t* Buffer, int Size) {
  if (Locale == 0 || Locale > 0xFFFF) return 0;
  const std::wstring Name = L"Language " + std::to_wstring(Locale);
  if (Size == 0) return static_cast<int>(Name.size() + 1);
  // Sizes here count wide characters, not bytes.
  if (Size < static_cast<int>(Name.size() + 1)) return 0;
  std::wmemcpy(Buffer, Name.c_str(), Name.size() + 1);
  return static_cast<int>(Name.size() + 1);
}

// The system's conversion lives beside the other Win32 calls in the program's
// own build; here every wide character is one code point.
std::string Utf8FromWide(const std::wstring& Text) {
  std::string Result;
  for (wchar_t C : Text) {
    const auto Code = static_cast<uint32_t>(C);
    if (Code < 0x80) {
      Result += static_cast<char>(Code);
    } else if (Code < 0x800) {
      Result += static_cast<char>(0xC0 | (Code >> 6));
      Result += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      // Three bytes: U+20AC becomes E2 82 AC.
      Result += static_cast<char>(0xE0 | (Code >> 12));
      Result += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Result += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Result += static_cast<char>(0xF0 | (Code >> 18));
      Result += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
      Result += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Result += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
  return Result;
}

int WSAStartup(WORD, WSADATA*) { return 0; }
int WSACleanup() { return 0; }
int WSAGetLastError() { return LastError; }
SOCKET socket(int, int, int) { return 3; }
int closesocket(SOCKET) { return 0; }
int connect(SOCKET, const sockaddr*, int) { return 0; }

int send(SOCKET, const char* Data, int Size, int) {
  ClientBytes.append(Data, static_cast<std::size_t>(Size));
  return Size;
}

int recv(SOCKET, char* Buffer, int Size, int) {
  // Once the script is used up, every further call returns 0, the sign of an orderly close.
  if (ServerAt >= ServerBytes.size()) return 0;
  // Bounded by both the caller's buffer and the bytes left.
  std::size_t Chunk = std::min(NextChunk(static_cast<std::size_t>(Size)), ServerBytes.size() - ServerAt);
  std::memcpy(Buffer, ServerBytes.data() + ServerAt, Chunk);
  ServerAt += Chunk;
  return static_cast<int>(Chunk);
}

WSAEVENT WSACreateEvent() { return &EventObject; }
BOOL WSACloseEvent(WSAEVENT) { return TRUE; }
int WSAEventSelect(SOCKET, WSAEVENT, long) { return 0; }
int setsockopt(SOCKET, int, int, const char*, int) { return 0; }
int getsockopt(SOCKET, int, int, char*, int*) { return -1; }
// Nothing is ever said to be waiting beyond what recv hands out.
int ioctlsocket(SOCKET, long, u_long*) { return -1; }
int WSAEnumNetworkEvents(SOCKET, WSAEVENT, WSANETWORKEVENTS* Events) {
  *Events = WSANETWORKEVENTS{};
  return 0;
}

// Hints must not be null. The one address carries only its family, which is enough because connect
// ignores it; the caller releases the list with freeaddrinfo.
int getaddrinfo(const char*, const char*, const addrinfo* Hints, addrinfo** Result) {
  auto* Address = new sockaddr{};
  Address->sa_family = AF_INET;
  *Result = new addrinfo{0,       Hints->ai_family, Hints->ai_socktype, Hints->ai_protocol, sizeof(sockaddr), nullptr,
                         Address, nullptr};
  return 0;
}

void freeaddrinfo(addrinfo* List) {
  while (List) {
    // Read before the node holding it is deleted.
    addrinfo* Next = List->ai_next;
    delete List->ai_addr;
    delete List;
    List = Next;
  }
}
