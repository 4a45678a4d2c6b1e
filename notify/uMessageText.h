// The texts of the new-mail window: counts, sizes and the words they are
// laid out in. No window code, so it builds natively too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Keeps two words together: the word splitter splits only at blanks, and
// RestoreSpaces shows it as a blank.
constexpr char KeepTogether = '\x7F';

// The text of a number as the language file gives it, or its built-in default.
using TTextSource = std::function<std::string(int Number)>;

// "3 new messages": the number, a blank and its form: 230 for 1, 233 for
// any other number ending in 1 but 11, 231 for one ending in 2 to 4 but 12
// to 14, 232 for the rest.
std::string FormatMessageCount(int32_t Count, const TTextSource& Text);
// "14", KeepTogether, "KB" and the ending for the number's last digit
// (texts 220-226: bytes are 220 after 1, 226 after any other number);
// whole units, truncated.
std::string FormatSize(int64_t Size, const TTextSource& Text);
// Every KeepTogether turned into a blank.
std::string RestoreSpaces(const std::string& Text);
// The words of Text for the word layout: split after every blank, which stays
// at the end of its word, so a run of blanks gives words of one blank.
std::vector<std::string> SplitWords(const std::string& Text);
