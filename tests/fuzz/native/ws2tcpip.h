// The native fuzzing build keeps every socket stand-in in winsock2.h.
#pragma once

#include <winsock2.h>
