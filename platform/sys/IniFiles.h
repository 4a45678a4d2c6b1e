// Reading Windows initialisation (profile) files as their own bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The profile services hand a file's bytes through the system's ANSI code
// page, which garbles a file written in any other one. These read the bytes
// as they are, by the services' rules: a line ends at CR, LF or both; blanks
// around a line, a name and a value do not count; "[name]" opens a section,
// up to the last "]" of its line; "key=value" lines belong to the section
// above them, and a line that starts with ";" is a comment. Names compare
// without regard to ASCII case; the first section of a name and the first
// key of a name in it are the ones read.

// The value of Key in Section of Text, or Default when the section or the
// key is missing. One pair of enclosing quotes is dropped from either; the
// result has at most BufferSize - 1 characters.
std::string ProfileString(std::string_view Text, const std::string& Section, const std::string& Key,
                          const std::string& Default, std::size_t BufferSize);
// The section names of Text in file order, as many whole names as a list of
// BufferSize bytes holds (each name with its NUL, and one NUL to end it).
std::vector<std::string> ProfileSectionNames(std::string_view Text, std::size_t BufferSize);

// The same of the file FileName; a file that is missing or cannot be read
// has no sections.
std::string ReadProfileString(const std::string& FileName, const std::string& Section, const std::string& Key,
                              const std::string& Default, std::size_t BufferSize);
std::vector<std::string> ReadProfileSectionNames(const std::string& FileName, std::size_t BufferSize);

// The system's full display name of a locale's language; "<unknown>" for a
// locale that the system does not know.
std::string LanguageNameFromLocaleID(unsigned long LocaleID);
// The locale's name in its own language and letters ("русский (Россия)"),
// in UTF-8 whatever the system's code page; "<unknown>" for a locale that the
// system does not know.
std::string NativeLanguageName(unsigned long LocaleID);
