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

// "3 a new messages": the number, a blank and the form for its last digit
// (texts 230-232).
std::string FormatMessageCount(int32_t Count, const TTextSource& Text);
// "14", KeepTogether, "Kb" and the ending for the number's last digit
// (texts 220-225); whole units, truncated.
std::string FormatSize(int64_t Size, const TTextSource& Text);
// Every KeepTogether turned into a blank.
std::string RestoreSpaces(const std::string& Text);
// The words of Text for the word layout: split after every blank, which stays
// at the end of its word, so a run of blanks gives words of one blank.
std::vector<std::string> SplitWords(const std::string& Text);
