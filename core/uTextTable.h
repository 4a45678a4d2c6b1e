// The built-in (English) text of every numbered text of the program.
#pragma once

#include <string>

// Empty for a number without a built-in text.
std::string BuiltInText(int Number);
