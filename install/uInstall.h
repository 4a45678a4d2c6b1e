// Where the installation lives in the registry, and the texts it stores.
#pragma once

#include <string>

#include "sys/Win32.h"

// Under HKEY_CURRENT_USER: one value per installed copy, named after the executable.
extern const char* const AutostartKey;
// The list of installed programs; each copy has a subkey under the first of
// UninstallRoots that the user may write: the machine's, else the user's own.
extern const char* const UninstallKey;
extern const HKEY UninstallRoots[2];

// The executable in double quotes, a blank and the switch with its "-".
std::string QuotedCommand(const std::string& FileName, const std::string& Switch);
// The text between the first two double quotes of Command; the whole of it
// when it has fewer than two.
std::string CommandFileName(const std::string& Command);
