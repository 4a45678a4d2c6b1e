// The user's settings, read from the registry at every use.
#include <algorithm>

#include "core/uData.h"

namespace {

// The strings are the names under which values are stored, so changing one makes the getters miss
// what was saved. Some differ from their methods: the mail program is under "FileName", the sound
// file under "Play".
const char kCheckingInterval[] = "CheckingInterval";
const char kClosingInterval[] = "ClosingInterval";
const char kFileName[] = "FileName";
const char kLanguageId[] = "LanguageID";
const char kSound[] = "Sound";
const char kPlay[] = "Play";
const char kUpdateChecked[] = "UpdateChecked";
const char kTrayIcon[] = "TrayIcon";

}  // namespace

const char* const DefaultMailProgram = "msimn.exe";

int32_t TdmResource::GetCheckingInterval() {
  // Milliseconds, held between 30 seconds and one hour on reading: a stored 1000 comes back as
  // 30000.
  return std::clamp(FSettings->ReadInteger("", kCheckingInterval, DefaultCheckingInterval), 30000, 3600000);
}

// Stored unclamped, since the getter applies the limits. A running timer keeps its old interval
// until ApplyCheckingInterval is called.
void TdmResource::SetCheckingInterval(int32_t Value) { FSettings->WriteInteger("", kCheckingInterval, Value); }

int32_t TdmResource::GetClosingInterval() {
  // Held between 20 and 60 seconds: a stored 90000 is read as 60000.
  return std::clamp(FSettings->ReadInteger("", kClosingInterval, DefaultClosingInterval), 20000, 60000);
}

void TdmResource::SetClosingInterval(int32_t Value) { FSettings->WriteInteger("", kClosingInterval, Value); }

std::string TdmResource::GetMailProgram() { return FSettings->ReadString("", kFileName, DefaultMailProgram); }

void TdmResource::SetMailProgram(const std::string& Value) { FSettings->WriteString("", kFileName, Value); }

int32_t TdmResource::GetLanguageId() {
  // GetText turns this number into a four-digit hexadecimal section name, so 1033 selects section
  // "0409".
  return FSettings->ReadInteger("", kLanguageId, static_cast<int32_t>(GetSystemDefaultLCID()));
}

void TdmResource::SetLanguageId(int32_t Value) { FSettings->WriteInteger("", kLanguageId, Value); }

// Not range-checked here: ChooseMailSound treats a mode it does not know as silence.
int32_t TdmResource::GetSoundMode() { return FSettings->ReadInteger("", kSound, smNone); }

void TdmResource::SetSoundMode(int32_t Value) { FSettings->WriteInteger("", kSound, Value); }

std::string TdmResource::GetSoundFile() { return FSettings->ReadString("", kPlay, ""); }

void TdmResource::SetSoundFile(const std::string& Value) { FSettings->WriteString("", kPlay, Value); }

bool TdmResource::GetCheckUpdates() { return FSettings->ReadBool("", kUpdateChecked, DefaultCheckUpdates); }

void TdmResource::SetCheckUpdates(bool Value) { FSettings->WriteBool("", kUpdateChecked, Value); }

bool TdmResource::GetTrayIcon() {
  try {
    // The comparison is with the exact text, so a missing value or "false" leaves the icon on.
    return FSettings->ReadString("", kTrayIcon, "1") != "0";
  } catch (const ERegistryException&) {
    // Only "0" turns the icon off; a value of another type does not.
    return true;
  }
}

void TdmResource::SetTrayIcon(bool Value) { FSettings->WriteBool("", kTrayIcon, Value); }
