// The user's settings, read from the registry at every use.
#include <algorithm>

#include "core/uData.h"

namespace {

// Getter and setter of a setting share one constant, so both meet at the same registry value.
// Changing a text here leaves what users have already saved under the old name unread.
const char kCheckingInterval[] = "CheckingInterval";
const char kClosingInterval[] = "ClosingInterval";
// This value holds the mail program; the sound file is kept under "Play".
const char kFileName[] = "FileName";
const char kLanguageId[] = "LanguageID";
const char kSound[] = "Sound";
const char kPlay[] = "Play";
const char kUpdateChecked[] = "UpdateChecked";
const char kTrayIcon[] = "TrayIcon";

}  // namespace

const char* const DefaultMailProgram = "msimn.exe";

// Runs Read and hands back its result. The type of Default follows from what Read returns, so only
// Read decides the template argument. Only ERegistryException is caught here; any other exception
// passes through to the caller.
template <class F>
auto TdmResource::ReadSetting(const char* Name, decltype(std::declval<F>()()) Default, F&& Read) -> decltype(Read()) {
  try {
    auto Value = Read();
    // A good read forgets the earlier failure, so if the value breaks again later, that is logged
    // once more.
    if (!FUnreadableSettings.empty()) FUnreadableSettings.erase(Name);
    return Value;
  } catch (const ERegistryException& E) {
    // Without the fallback mode the caller gets the exception itself, and nothing is noted or
    // logged.
    if (!FSettingsFallBack) throw;
    // Once: the value is read at every use, and stays wrong until the user mends it.
    if (FUnreadableSettings.insert(Name).second)
      LogException(ERegistryException(E.Message() + "\r\nThe default is used."));
    return Default;
  }
}

int32_t TdmResource::GetCheckingInterval() {
  const int32_t Value = ReadSetting(kCheckingInterval, DefaultCheckingInterval, [this] {
    return FSettings->ReadInteger("", kCheckingInterval, DefaultCheckingInterval);
  });
  // Milliseconds, 30 seconds to one hour. The clamp comes after ReadSetting, so it bounds stored
  // and default values alike: a stored 5000 gives 30000.
  return std::clamp(Value, 30000, 3600000);
}

// Stores the value as given, since the range is applied on reading. A running timer keeps its
// interval until ApplyCheckingInterval is called.
void TdmResource::SetCheckingInterval(int32_t Value) { FSettings->WriteInteger("", kCheckingInterval, Value); }

int32_t TdmResource::GetClosingInterval() {
  const int32_t Value = ReadSetting(kClosingInterval, DefaultClosingInterval, [this] {
    return FSettings->ReadInteger("", kClosingInterval, DefaultClosingInterval);
  });
  // Held between 20 and 60 seconds, by the same clamp on reading: a stored 90000 gives 60000.
  return std::clamp(Value, 20000, 60000);
}

void TdmResource::SetClosingInterval(int32_t Value) { FSettings->WriteInteger("", kClosingInterval, Value); }

std::string TdmResource::GetMailProgram() {
  return ReadSetting(kFileName, std::string(DefaultMailProgram),
                     [this] { return FSettings->ReadString("", kFileName, DefaultMailProgram); });
}

void TdmResource::SetMailProgram(const std::string& Value) { FSettings->WriteString("", kFileName, Value); }

int32_t TdmResource::GetLanguageId() {
  // Fetched once per call, so that the read and the fallback after a registry exception use the
  // same language.
  const auto Default = static_cast<int32_t>(GetSystemDefaultLCID());
  return ReadSetting(kLanguageId, Default, [&] { return FSettings->ReadInteger("", kLanguageId, Default); });
}

void TdmResource::SetLanguageId(int32_t Value) { FSettings->WriteInteger("", kLanguageId, Value); }

// The number is not checked against the known modes: ChooseMailSound answers one it does not know
// with an empty name, and PlayMailSound then stays silent.
int32_t TdmResource::GetSoundMode() {
  return ReadSetting(kSound, static_cast<int32_t>(smNone),
                     [this] { return FSettings->ReadInteger("", kSound, smNone); });
}

void TdmResource::SetSoundMode(int32_t Value) { FSettings->WriteInteger("", kSound, Value); }

std::string TdmResource::GetSoundFile() {
  return ReadSetting(kPlay, std::string(), [this] { return FSettings->ReadString("", kPlay, ""); });
}

void TdmResource::SetSoundFile(const std::string& Value) { FSettings->WriteString("", kPlay, Value); }

bool TdmResource::GetCheckUpdates() {
  return ReadSetting(kUpdateChecked, DefaultCheckUpdates,
                     [this] { return FSettings->ReadBool("", kUpdateChecked, DefaultCheckUpdates); });
}

void TdmResource::SetCheckUpdates(bool Value) { FSettings->WriteBool("", kUpdateChecked, Value); }

// Goes round ReadSetting: a registry failure here is neither logged nor passed on, whatever
// FSettingsFallBack says. The value is compared as text, so an empty string or "00" also leaves
// the icon on.
bool TdmResource::GetTrayIcon() {
  try {
    return FSettings->ReadString("", kTrayIcon, "1") != "0";
  } catch (const ERegistryException&) {
    // Only "0" turns the icon off; a value of another type does not.
    return true;
  }
}

void TdmResource::SetTrayIcon(bool Value) { FSettings->WriteBool("", kTrayIcon, Value); }
