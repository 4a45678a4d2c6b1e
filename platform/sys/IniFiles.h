// Reading Windows initialisation (profile) files through the system's
// profile-string services.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The value of Key in Section, or Default when the file, the section or the
// key is missing. The services drop blanks around the value and one pair of
// enclosing quotes; the result has at most BufferSize - 1 characters.
std::string ReadProfileString(const std::string& FileName, const std::string& Section, const std::string& Key,
                              const std::string& Default, std::size_t BufferSize);
// The section names of the file in file order, read into a buffer of
// BufferSize bytes; none when the file is missing.
std::vector<std::string> ReadProfileSectionNames(const std::string& FileName, std::size_t BufferSize);

// The system's full display name of a locale's language; "<unknown>" for a
// locale that the system does not know.
std::string LanguageNameFromLocaleID(unsigned long LocaleID);
// The locale's name in its own language and letters ("русский (Россия)"),
// in UTF-8 whatever the system's code page; "<unknown>" for a locale that the
// system does not know.
std::string NativeLanguageName(unsigned long LocaleID);
