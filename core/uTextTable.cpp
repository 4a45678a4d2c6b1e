// The built-in English texts, by number.
#include "core/uTextTable.h"

#include <algorithm>
#include <iterator>

#ifndef MAILVANE_PUBLISHER_HOST
// Used only when the build does not define the host itself. A replacement must be a quoted string
// literal without scheme or slash, because it is joined to other literals and also stands alone as
// text 12.
#define MAILVANE_PUBLISHER_HOST "www.ombrix.com"
#endif

namespace {

// Adjacent literals are merged at compile time, so the table needs no string building at run time.
// There is no slash at the end: each entry that uses this adds its own.
#define PUBLISHER_SITE "https://" MAILVANE_PUBLISHER_HOST

// Texts may hold format placeholders and "&" access keys, which must survive rewording. Indexed
// ones such as "%1:d" pick their argument by position, so text 2 can show its second argument
// first.
struct TTextEntry {
  // The search key, which must be unique: of two entries with one number, only the first would be
  // found.
  int Number;
  // Must not be null, because BuiltInText builds a std::string from it.
  const char* Text;
};

// Sorted by number. Texts without a default (116, 224, 225) have no entry.
const TTextEntry kTexts[] = {
    {1, "Warning"},
    {2, "Error %1:d on starting \"%0:s\"."},
    {3, "Don`t close the application until this operation is completed."},
    {6, "Information"},
    {7, "It was not possible to open section of the established programs at uninstalling the program."},
    {8, "The uninstalled of the program is executed successfully."},
    {10, "Executable files (*.exe)|*.exe"},
    {11, "Wave files (*.wav)|*.wav"},
    {12, MAILVANE_PUBLISHER_HOST},
    {13, PUBLISHER_SITE "/"},
    {14, PUBLISHER_SITE "/bin/mailvane/index.html"},
    {15, PUBLISHER_SITE "/bin/mailvane/download.html"},
    {16, PUBLISHER_SITE "/bin/mailvane/update.dat"},
    {17, PUBLISHER_SITE "/bin/mailvane/version.dat"},
    {100, " &Installation: "},
    {101, "Directory:"},
    {102, "Status:"},
    {103, "Install"},
    {104, "Uninstall"},
    {105, "Installed"},
    {106, "Installed and running"},
    {107, "Not installed"},
    {108, "Running but not installed"},
    {110, " &Cache: "},
    {111, "C&lear"},
    {117, "Kb"},
    {118, "Mb"},
    {119, "Gb"},
    {120, "Settings ..."},
    {121, "Exit"},
    {200, "Notification"},
    {201, "Open ..."},
    {202, "Cancel"},
    {203, "Write a message"},
    {204, "Close"},
    {205, "Detail ..."},
    {209, "Updates"},
    {210, "New mail has arriwed from "},
    {211, "You have %s, total size %s."},
    {212, ", size %s."},
    {213, "The new version is published on the program builder site."},
    {214, "New version:"},
    {215, "Published:"},
    {216, "Current version:"},
    {217, " Last checked: "},
    {218, "Check updates"},
    {219, "The program can check new version's updates and inform to you."},
    {220, "byte"},
    {221, "Kb"},
    {222, "Mb"},
    {223, "Gb"},
    {230, "a new message"},
    {231, "a new messages"},
    {232, "a new messages"},
    {300, "Settings"},
    {301, "OK"},
    {302, "Cancel"},
    {310, "General"},
    {311, "Check for new messages every:"},
    {312, "Wait for user action for:"},
    {313, "Run:"},
    {314, "Browse ..."},
    {315, "Language:"},
    {320, "Sound"},
    {321, "Sound disabled"},
    {322, "Play sound from sound sheme"},
    {323, "Play sound from file:"},
    {324, "Browse ..."},
    {325, "Test"},
    {330, "hour"},
    {331, "hours"},
    {332, "hours"},
    {340, "minutes"},
    {341, "minute"},
    {342, "minutes"},
    {350, "seconds"},
    {351, "second"},
    {352, "seconds"},
    {360, "To open page with the description the current version of the program"},
    {361, "To open page with the description the new version of the program"},
    {400, "Logon - %s"},
    {401, "OK"},
    {402, "Cancel"},
    {410, "Please enter your user name and password for the following server."},
    {420, " Logon "},
    {421, "Server:"},
    {422, "User Name:"},
    {423, "Password:"},
    {424, "Remember Password"},
    {500, "Show an icon for missed mail and failed checks"},
    {501, "Missed: %0:d new message(s) in %1:s since %2:s"},
    {502, "Check of %0:s failed: %1:s"},
    {503, "&Open the mail program"},
    {504, "&Check now"},
    {505, "&Settings ..."},
    {506, "Open the &error log"},
    {507, "&Forget"},
    {508, "%d more failed;"},
};

}  // namespace

// Serves as the fallback when the language file lacks a text. GetDisplayText converts texts from
// the file to UTF-8 but returns this default unchanged, so entries must already be valid UTF-8;
// plain ASCII suits GetText as well.
std::string BuiltInText(int Number) {
  // The binary search stops at the first entry whose number is not below the one asked for. It
  // relies on ascending order: a misplaced entry could make itself or others impossible to find.
  auto It = std::lower_bound(std::begin(kTexts), std::end(kTexts), Number,
                             [](const TTextEntry& E, int N) { return E.Number < N; });
  // A gap lands on the next entry: 116 stops at 117, the numbers differ and the result is empty.
  // The end test must come first, since a number above 508 leaves no entry to read.
  return It != std::end(kTexts) && It->Number == Number ? It->Text : "";
}
