// The built-in (English) text of every numbered text of the program.
#pragma once

#include <string>

// Empty for a number without a built-in text.
std::string BuiltInText(int Number);
// The text that stood for Number before it had a number of its own (the
// byte unit and the message form for any number ending in 1); 0 for none.
int OlderTextOf(int Number);
