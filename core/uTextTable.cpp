// The built-in English texts, by number.
#include "core/uTextTable.h"

#include <algorithm>
#include <iterator>

#include "core/uTextIds.h"

#ifndef MAILVANE_PUBLISHER_HOST
// Used only when the build defines no host of its own. A replacement has to be a quoted string
// literal as well, because it is joined to other literals below.
#define MAILVANE_PUBLISHER_HOST "www.ombrix.com"
#endif

namespace {

// Adjacent literals are merged by the compiler, so scheme, host and the path in a table entry
// become one constant string, with nothing to build at run time. The macro ends without a slash;
// each entry that uses it brings its own.
#define PUBLISHER_SITE "https://" MAILVANE_PUBLISHER_HOST

// Text points to a string literal, which lives as long as the program: nothing here is owned or
// freed.
struct TTextEntry {
  int Number;
  const char* Text;
};

// Sorted by number. Texts without a default (224, 225) have no entry.
const TTextEntry kTexts[] = {
    {1, "Warning"},
    {2, "Error %1:d on starting \"%0:s\"."},
    {3, "Do not close the program until this operation has finished."},
    {6, "Information"},
    {7, "The list of installed programs could not be opened while uninstalling the program."},
    {8, "The program was uninstalled successfully."},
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
    {116, "bytes"},
    {117, "KB"},
    {118, "MB"},
    {119, "GB"},
    {120, "Settings ..."},
    {121, "Exit"},
    {200, "Notification"},
    {201, "Open ..."},
    {202, "Cancel"},
    {203, "Write a message"},
    {204, "Close"},
    {205, "Details ..."},
    {209, "Updates"},
    {210, "New mail has arrived from "},
    {211, "You have %s, total size %s."},
    {212, ", size %s."},
    {213, "A new version has been published on the developer's site."},
    {214, "New version:"},
    {215, "Published:"},
    {216, "Current version:"},
    {217, " Last checked: "},
    {218, "Check for updates"},
    {219, "The program can check for new versions and tell you about them."},
    {220, "byte"},
    {221, "KB"},
    {222, "MB"},
    {223, "GB"},
    {226, "bytes"},
    {230, "new message"},
    {231, "new messages"},
    {232, "new messages"},
    {233, "new messages"},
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
    {322, "Play sound from the sound scheme"},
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
    {360, "Open the page that describes the current version of the program"},
    {361, "Open the page that describes the new version of the program"},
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
    {501, "Missed new mail: %0:d in %1:s since %2:s"},
    {502, "Checking %0:s failed: %1:s"},
    {503, "&Open the mail program"},
    {504, "&Check now"},
    {505, "&Settings ..."},
    {506, "Open the &error log"},
    {507, "&Forget"},
    {508, "%d more failed;"},
};

}  // namespace

// Maps a text number to the one that can stand in for it, in a single step. Zero means there is
// none; as the table begins at 1, looking up 0 in BuiltInText merely gives an empty string.
int OlderTextOf(int Number) {
  switch (Number) {
    case txSizeBytesMany:
      return txSizeBytes;
    case txMessageEndingInOne:
      return txMessageOne;
    default:
      return 0;
  }
}

// Returns the text as stored: placeholders such as %s or %0:d are still in it and are left to the
// caller to fill. A number without an entry gives an empty string, not an exception.
std::string BuiltInText(int Number) {
  // The binary search relies on the ascending order of kTexts; an entry put in the wrong place
  // could be missed, or hide others. It finds the first entry whose number is not below the one
  // wanted, which need not be an exact match.
  auto It = std::lower_bound(std::begin(kTexts), std::end(kTexts), Number,
                             [](const TTextEntry& E, int N) { return E.Number < N; });
  // Both tests are needed, in this order. For 224 the search stops at entry 226, and the differing
  // number gives the empty string. For 509, beyond the last entry 508, it stops at the end of the
  // table, where there is no entry to read.
  return It != std::end(kTexts) && It->Number == Number ? It->Text : "";
}
