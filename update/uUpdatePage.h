// How a published version is shown: its page address, checked before a
// browser opens it, and its publication time.
#pragma once

#include <string>

#include "sys/DateUtils.h"

// True for an address with the scheme http or https, letter case ignored,
// and without blanks, quotes or control characters: the only pages the
// window opens.
bool IsWebAddress(const std::string& Address);
// "05.03.2004, 14:07".
std::string FormatPublished(TDateTime Published);
