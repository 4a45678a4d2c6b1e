// The data module's start and end, the run modes and the routines every part shares.
#include "core/uData.h"

#include <shellapi.h>

#include <vector>

#include "core/fMailvane.h"
#include "pop3/TlsError.h"

// Starts and ends the data module and supplies small helpers for switches, launching files and
// version numbers. The constructor only wires events; DataModuleCreate then opens the settings,
// hooks up error logging, reads the executable's version and picks the run mode from the command
// line. The STARTUP switch is tested first, then UNINSTALL, and with neither the status window is
// created. DataModuleDestroy undoes the hooks and releases the mutex and settings.
TdmResource* dmResource = nullptr;
const char* const SettingsKey = "\\SOFTWARE\\Ombrix\\Mailvane\\1.1";
// Per session, as the resident window is found per desktop.
const char* const ResidentMutexName = "Local\\Ombrix.Mailvane.1.1.Resident";

// The timer starts disabled, so no check cycle can fire before the resident window's FormCreate
// enables it.
TdmResource::TdmResource(TComponent* Owner) : TDataModule(Owner) {
  tiChecking = new TTimer(this);
  tiChecking->SetEnabled(false);
  tiChecking->SetOnTimer([this](TComponent* Sender) { tiCheckingTimer(Sender); });
  OnCreate = [this](TComponent* Sender) { DataModuleCreate(Sender); };
  OnDestroy = [this](TComponent* Sender) { DataModuleDestroy(Sender); };
}

void TdmResource::DataModuleCreate(TComponent*) {
  // Before the first setting is read: the checking interval right below.
  FSettingsFallBack = HasSwitch("STARTUP");
  FSettings = std::make_unique<TRegistryIniFile>(SettingsKey);
  ApplyCheckingInterval();
  Application->OnException = [this](TComponent* Sender, const Exception& E) { ApplicationException(Sender, E); };
  SetTlsWarningHandler([](const ETlsWarning& W) { AppendErrorLog(W); });
  GetFileVersion(ParamStr(0), FVersion);

  if (HasSwitch("STARTUP")) {
    // One resident instance per user is enough: a second would check the
    // same accounts and write the same caches.
    if (FindResidentWindow()) return;
    // Two starts at the same moment can both miss the other's window; only
    // one of them gets the mutex first.
    HANDLE Mutex = CreateMutexA(nullptr, FALSE, ResidentMutexName);
    if (!Mutex) RaiseLastOSError();
    // Read straight after CreateMutexA, before another call can change the last error. An existing
    // mutex still yields a valid handle, which has to be closed here.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(Mutex);
      return;
    }
    // CloseHandle is the deleter, so resetting the pointer gives up the resident role.
    FResidentMutex.reset(Mutex, CloseHandle);
    // Set before the form is created, so that the resident window stays hidden.
    Application->ShowMainForm = false;
    Application->CreateForm(fmMailvane);
  } else if (HasSwitch("UNINSTALL")) {
    Uninstall(true);
  } else {
    CreateStatusWindow();
  }
}

void TdmResource::DataModuleDestroy(TComponent*) {
  // The handler captures this module, so it must not outlive it.
  Application->OnException = nullptr;
  SetTlsWarningHandler(nullptr);
  FResidentMutex.reset();
  FSettings.reset();
}

// Only one leading character is dropped: "-startup" and "/STARTUP" match STARTUP, while
// "--STARTUP" leaves "-STARTUP" and does not.
bool IsSwitchText(const std::string& Param, const std::string& Name) {
  if (Param.empty() || (Param[0] != '-' && Param[0] != '/')) return false;
  return AnsiSameText(Param.substr(1), Name);
}

bool TdmResource::IsSwitchAt(int Index, const std::string& Name) { return IsSwitchText(ParamStr(Index), Name); }

bool TdmResource::HasSwitch(const std::string& Name) {
  // Starts at 1 because parameter 0 is the executable's own path.
  for (int I = 1, Count = ParamCount(); I <= Count; ++I)
    if (IsSwitchAt(I, Name)) return true;
  return false;
}

std::string GetAppName() { return ChangeFileExt(ExtractFileName(ParamStr(0)), ""); }

void TdmResource::ExecuteFile(const std::string& FileName, int ShowCmd, const std::string& Parameters,
                              const std::string& Directory) {
  auto Result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, nullptr, FileName.c_str(), Parameters.c_str(), Directory.c_str(), ShowCmd));
  // ShellExecuteA reports success as a value above 32; anything lower is an error code, which goes
  // into the message.
  if (Result <= 32) throw Exception(FormatText(txStartError, {FileName, static_cast<int>(Result)}));
}

bool IsWinNT() {
  OSVERSIONINFOA Info{};
  Info.dwOSVersionInfoSize = sizeof(Info);
  if (!GetVersionExA(&Info)) RaiseLastOSError();
  return Info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void GetFileVersion(const std::string& FileName, TVersionNumber& Version) {
  DWORD Handle = 0;
  DWORD Size = GetFileVersionInfoSizeA(FileName.c_str(), &Handle);
  if (Size == 0) RaiseLastOSError();
  std::vector<char> Info(Size);
  if (!GetFileVersionInfoA(FileName.c_str(), 0, Size, Info.data())) RaiseLastOSError();
  VS_FIXEDFILEINFO* Fixed = nullptr;
  UINT Length = 0;
  // Fixed points into Info's buffer, so it is valid only while Info lives.
  if (!VerQueryValueA(Info.data(), "\\", reinterpret_cast<void**>(&Fixed), &Length) || !Fixed ||
      Length < sizeof(VS_FIXEDFILEINFO))
    RaiseLastOSError();
  // Each DWORD packs two 16-bit parts: 0x00010002 gives Major 1 and Minor 2.
  Version.Major = HIWORD(Fixed->dwFileVersionMS);
  Version.Minor = LOWORD(Fixed->dwFileVersionMS);
  Version.Release = HIWORD(Fixed->dwFileVersionLS);
  Version.Build = LOWORD(Fixed->dwFileVersionLS);
}

std::string TdmResource::GetVersionText() {
  return Format("%u.%u.%u.%u", {FVersion.Major, FVersion.Minor, FVersion.Release, FVersion.Build});
}
