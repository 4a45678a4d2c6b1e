// Stands in for Winsock in the native fuzzing build: a socket whose peer is
// the scripted byte stream of NativeSystem.cpp.
#pragma once

#include "sys/Win32.h"

using SOCKET = uintptr_t;
using WSAEVENT = HANDLE;

// SOCKET is unsigned here, so a test for less than zero never holds; a failed socket is found only
// by comparing with this value.
#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define WSA_INVALID_EVENT nullptr
#define WSAEWOULDBLOCK 10035
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define AI_NUMERICHOST 4
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
// An index into iErrorCode, not a mask: FD_CONNECT is 0x10, which is 1 << 4, so its error stands
// at iErrorCode[4].
#define FD_CONNECT_BIT 4
#define FD_MAX_EVENTS 10

// Each half is masked to eight bits, so a negative or large int cannot spill into the other one:
// MAKEWORD(2, 2) gives 0x0202.
inline WORD MAKEWORD(int Low, int High) { return static_cast<WORD>((Low & 0xFF) | ((High & 0xFF) << 8)); }

struct WSADATA {
  WORD wVersion;
};
struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};
struct addrinfo {
  int ai_flags, ai_family, ai_socktype, ai_protocol;
  size_t ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  // Links the results of one lookup into a list. The head goes to freeaddrinfo, so keep it while
  // walking along ai_next.
  addrinfo* ai_next;
};
struct WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
};

int WSAStartup(WORD Version, WSADATA* Data);
int WSACleanup();
int WSAGetLastError();
SOCKET socket(int Family, int Type, int Protocol);
int closesocket(SOCKET Socket);
int connect(SOCKET Socket, const sockaddr* Address, int Length);
int send(SOCKET Socket, const char* Data, int Size, int Flags);
int recv(SOCKET Socket, char* Buffer, int Size, int Flags);
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT Event);
int WSAEventSelect(SOCKET Socket, WSAEVENT Event, long Events);
int WSAEnumNetworkEvents(SOCKET Socket, WSAEVENT Event, WSANETWORKEVENTS* Events);
int getaddrinfo(const char* Host, const char* Service, const addrinfo* Hints, addrinfo** Result);
void freeaddrinfo(addrinfo* List);

// Socket options: taken and ignored.
#define SOL_SOCKET 0xFFFF
#define SO_SNDBUF 0x1001
#ifndef FIONREAD
// Guarded because a system header included earlier may already have defined the name.
#define FIONREAD 0x4004667F
#endif
int setsockopt(SOCKET Socket, int Level, int Name, const char* Value, int Length);
int getsockopt(SOCKET Socket, int Level, int Name, char* Value, int* Length);
using u_long = unsigned long;
int ioctlsocket(SOCKET Socket, long Command, u_long* Argument);
