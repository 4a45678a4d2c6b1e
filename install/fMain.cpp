// The status window: installation state, cache figures and the Settings button.
#include "install/fMain.h"

#include <cmath>

#include "core/uData.h"
#include "core/uTextTable.h"
#include "mail/uAccounts.h"
#include "mail/uMessageCache.h"

TfmMain* fmMain = nullptr;

void TdmResource::CreateStatusWindow() { Application->CreateForm(fmMain); }

namespace {

// What the Install button does next, kept in its Tag.
const intptr_t kNextInstall = 0;
const intptr_t kNextUninstall = 1;

// The old volume-label attribute, which no cache file can have.
const DWORD kVolumeLabelAttribute = 0x08;

// The search of the caches, closed on every path.
class TCacheSearch {
 public:
  explicit TCacheSearch(const std::string& Directory)
      : FHandle(FindFirstFileA((Directory + CacheFilePattern).c_str(), &FData)) {
    if (FHandle != INVALID_HANDLE_VALUE && !Wanted()) Next();
  }
  ~TCacheSearch() {
    if (FHandle != INVALID_HANDLE_VALUE) FindClose(FHandle);
  }
  TCacheSearch(const TCacheSearch&) = delete;
  TCacheSearch& operator=(const TCacheSearch&) = delete;

  bool Found() const { return FHandle != INVALID_HANDLE_VALUE; }
  std::string Name() const { return FData.cFileName; }
  int64_t Size() const { return static_cast<int64_t>(FData.nFileSizeHigh) << 32 | FData.nFileSizeLow; }
  void Next() {
    do {
      if (!FindNextFileA(FHandle, &FData)) {
        FindClose(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        return;
      }
    } while (!Wanted());
  }

 private:
  // Read-only, hidden, system and archived files count; directories do not.
  bool Wanted() const { return (FData.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | kVolumeLabelAttribute)) == 0; }
  WIN32_FIND_DATAA FData{};
  HANDLE FHandle;
};

// Runs Cleanup after Body also when Body throws; Body's exception goes on.
template <class B, class C>
void WithCleanup(B Body, C Cleanup) {
  try {
    Body();
  } catch (...) {
    Cleanup();
    throw;
  }
  Cleanup();
}

TFont PlainFont() {
  TFont Font;
  Font.Height = -11;
  // No character set of its own: the language file's texts come in any script.
  Font.Charset = DEFAULT_CHARSET;
  return Font;
}

TFont BoldFont(TColor Color = clWindowText) {
  TFont Font = PlainFont();
  Font.Style = fsBold;
  Font.Color = Color;
  return Font;
}

TFormParams MainParams() {
  TFormParams P;
  P.BorderStyle = TBorderStyle::bsDialog;
  P.BorderIcons = biSystemMenu;
  P.ClientWidth = 385;
  P.ClientHeight = 198;
  P.Position = TPosition::poScreenCenter;
  P.Font = PlainFont();
  return P;
}

TButton* NewButton(TWinControl* Parent, const TBounds& Bounds, const std::string& Caption, unsigned Anchors) {
  auto* Button = new TButton(Parent, Bounds);
  Button->SetFont(PlainFont());
  Button->SetCaption(Caption);
  Button->SetAnchors(Anchors);
  return Button;
}

}  // namespace

int CachePercent(int64_t Total, int64_t Free) {
  if (Free < 0 || Free + Total <= 0) return 0;
  // The default rounding mode sends halves to the even neighbour.
  return static_cast<int>(std::nearbyint(static_cast<double>(Total * 100) / static_cast<double>(Free + Total)));
}

TfmMain::TfmMain(TComponent* Owner) : TForm(Owner, "TfmMain", MainParams()) {
  gbInstall = new TGroupBox(this, {8, 8, 369, 74});
  gbInstall->SetFont(BoldFont(clActiveCaption));
  gbInstall->SetCaption(" &Installation: ");
  gbInstall->SetAnchors(akLeft | akTop | akRight);
  laDirectoryTitle = NewLabel(gbInstall, {.Bounds = {8, 16, 72, 25}, .Font = BoldFont(), .Layout = tlCenter});
  laDirectoryTitle->SetCaption("Directory:");
  laDirectory = NewLabel(
      gbInstall,
      {.Bounds = {80, 16, 198, 25}, .Font = PlainFont(), .Layout = tlCenter, .Anchors = akLeft | akTop | akRight});
  laDirectory->SetShowAccelChar(false);
  // A long path keeps its drive and its last folder in view; the whole of it
  // is the tooltip.
  laDirectory->SetPathEllipsis(true);
  laDirectory->SetShowHint(true);
  laInstallStatusTitle = NewLabel(gbInstall, {.Bounds = {8, 41, 72, 25}, .Font = BoldFont(), .Layout = tlCenter});
  laInstallStatusTitle->SetCaption("Status:");
  laInstallStatus = NewLabel(
      gbInstall,
      {.Bounds = {80, 41, 198, 25}, .Font = PlainFont(), .Layout = tlCenter, .Anchors = akLeft | akTop | akRight});
  bnInstall = NewButton(gbInstall, {286, 16, 75, 25}, "", akTop | akRight);

  gbCache = new TGroupBox(this, {8, 88, 369, 69});
  gbCache->SetFont(BoldFont(clActiveCaption));
  gbCache->SetCaption(" &Cache: ");
  gbCache->SetAnchors(akLeft | akTop | akRight);
  gaCache = new TGauge(gbCache, {8, 20, 270, 25});
  gaCache->SetFont(PlainFont());
  gaCache->SetForeColor(clSkyBlue);
  gaCache->SetRange(0, 100);
  gaCache->SetProgress(0);
  gaCache->SetAnchors(akLeft | akTop | akRight);
  laMin = NewLabel(gbCache, {.Bounds = {8, 45, 64, 16}, .Font = PlainFont(), .Layout = tlCenter});
  laPos = NewLabel(
      gbCache,
      {.Bounds = {72, 45, 142, 16}, .Font = PlainFont(), .Layout = tlCenter, .Anchors = akLeft | akTop | akRight});
  laPos->SetAlignment(taCenter);
  laMax = NewLabel(gbCache,
                   {.Bounds = {214, 45, 64, 16}, .Font = PlainFont(), .Layout = tlCenter, .Anchors = akTop | akRight});
  laMax->SetAlignment(taRightJustify);
  bnClear = NewButton(gbCache, {286, 20, 75, 25}, "C&lear", akTop | akRight);

  // Made in the order of the layout, top to bottom and left to right: the
  // order of creation is the order of Tab.
  bnConfiguration = NewButton(this, {8, 165, 80, 25}, "Settings ...", akLeft | akBottom);
  bnExit = NewButton(this, {302, 165, 75, 25}, "Exit", akRight | akBottom);
  bnExit->SetCancel(true);

  tiChecking = new TTimer(this);
  tiChecking->SetEnabled(false);
  tiChecking->SetInterval(5000);
  tiChecking->SetOnTimer([this](TComponent* Sender) { tiCheckingTimer(Sender); });

  bnInstall->OnClick = [this](TComponent* Sender) { bnInstallClick(Sender); };
  bnClear->OnClick = [this](TComponent* Sender) { bnClearClick(Sender); };
  bnExit->OnClick = [this](TComponent* Sender) { bnExitClick(Sender); };
  bnConfiguration->OnClick = [this](TComponent* Sender) { bnConfigurationClick(Sender); };
  OnCreate = [this](TComponent* Sender) { FormCreate(Sender); };
  OnShow = [this](TComponent* Sender) { FormShow(Sender); };
  OnCloseQuery = [this](TComponent* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

void TfmMain::FormCreate(TComponent*) {
  SetCaption(Application->Title());
  Localize();
}

void TfmMain::FormShow(TComponent*) {
  // The refresh runs also when the first filling failed: it may succeed later.
  WithCleanup(
      [this] {
        UpdateInstallState();
        UpdateCacheState();
      },
      [this] {
        if (!Application->Terminated()) tiChecking->SetEnabled(true);
      });
}

void TfmMain::FormCloseQuery(TComponent*, bool& CanClose) { CanClose = !FBusy; }

void TfmMain::Localize() {
  gbInstall->SetUnicodeCaption(Text(txInstallation, gbInstall->UnicodeCaption()));
  laDirectoryTitle->SetUnicodeCaption(Text(txDirectory, laDirectoryTitle->UnicodeCaption()));
  laInstallStatusTitle->SetUnicodeCaption(Text(txStatus, laInstallStatusTitle->UnicodeCaption()));
  bnInstall->SetUnicodeCaption(Text(txInstall, bnInstall->UnicodeCaption()));
  gbCache->SetUnicodeCaption(Text(txCache, gbCache->UnicodeCaption()));
  bnClear->SetUnicodeCaption(Text(txClear, bnClear->UnicodeCaption()));
  bnConfiguration->SetUnicodeCaption(Text(txSettingsButton, bnConfiguration->UnicodeCaption()));
  bnExit->SetUnicodeCaption(Text(txExit, bnExit->UnicodeCaption()));
  UpdateInstallState();
  UpdateCacheState();
}

std::string TfmMain::Text(int Number) { return Text(Number, BuiltInText(Number)); }

std::string TfmMain::Text(int Number, const std::string& Default) {
  int32_t Language = 0;
  try {
    Language = dmResource->GetLanguageId();
  } catch (const Exception& E) {
    // The window still speaks: in the language a missing setting means.
    ShowFailure(E);
    Language = static_cast<int32_t>(GetSystemDefaultLCID());
  }
  return dmResource->GetDisplayText(Number, Default, Language);
}

void TfmMain::ShowFailure(const Exception& E) {
  FFailed = true;
  // Once, not at every refresh: the box would come back five seconds after
  // each OK and the window behind it would never be usable.
  if (FShownFailures.insert(E.Message()).second) Application->ShowException(E);
}

void TfmMain::ShowFigure(const std::function<void()>& Fill, const std::function<void()>& Blank) {
  try {
    Fill();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    Blank();
    ShowFailure(E);
  }
}

void TfmMain::UpdateInstallState() {
  ShowFigure([this] { FillInstallState(); },
             [this] {
               // A value that cannot be read can still be removed.
               ShowDirectory("");
               laInstallStatus->SetCaption("");
               bnInstall->SetUnicodeCaption(Text(txUninstall));
               bnInstall->SetTag(kNextUninstall);
               bnInstall->SetEnabled(!Application->Terminated());
             });
}

void TfmMain::ShowDirectory(const std::string& Directory) {
  laDirectory->SetUnicodeCaption(Directory);
  laDirectory->SetHint(Directory);
}

void TfmMain::FillInstallState() {
  const std::string Path = dmResource->GetInstalledFileName();
  const bool Running = dmResource->FindResidentWindow() != nullptr;
  if (!Path.empty()) {
    ShowDirectory(ExcludeTrailingPathDelimiter(ExtractFilePath(Path)));
    laInstallStatus->SetUnicodeCaption(Running ? Text(txInstalledRunning) : Text(txInstalled));
    bnInstall->SetUnicodeCaption(Text(txUninstall));
    bnInstall->SetTag(kNextUninstall);
  } else {
    ShowDirectory(ExcludeTrailingPathDelimiter(ExtractFilePath(Utf8FromWide(ModuleFileNameW()))));
    laInstallStatus->SetUnicodeCaption(Running ? Text(txRunningNotInstalled) : Text(txNotInstalled));
    bnInstall->SetUnicodeCaption(Text(txInstall));
    bnInstall->SetTag(kNextInstall);
  }
  bnInstall->SetEnabled(!Application->Terminated());
}

std::string TfmMain::CacheDirectory() {
  const std::string Path = dmResource->GetInstalledFileName();
  // An autostart command without a folder ("mailvane.exe -STARTUP") starts
  // the copy that is found beside this one, never one in the drive's root.
  if (ExtractFileDir(Path).empty()) return GetDataDirectory(ParamStr(0));
  // The caches are looked for with the ANSI file calls: the installed folder
  // in its ANSI or, outside the code page, its short form.
  const std::string Folder = AnsiFileName(WideFromUtf8(ExtractFileDir(Path)));
  return GetDataDirectory(IncludeTrailingPathDelimiter(Folder.empty() ? ExtractFileDir(Path) : Folder) +
                          ExtractFileName(ParamStr(0)));
}

void TfmMain::UpdateCacheState() {
  ShowFigure([this] { FillCacheState(); },
             [this] {
               for (TLabel* Label : {laMin, laPos, laMax}) Label->SetCaption("");
               gaCache->SetProgress(0);
               bnClear->SetEnabled(false);
             });
}

void TfmMain::FillCacheState() {
  const std::string Directory = CacheDirectory();
  int64_t Total = 0;
  // A cache is small, but its size is counted in full however large it grew.
  for (TCacheSearch Search(Directory); Search.Found(); Search.Next()) Total += Search.Size();
  // What stopped cache writes left counts as cache, so that Clear can take it.
  Total += CacheLeftoverBytes(Directory);
  laMin->SetUnicodeCaption(FormatCacheSize(0));
  laPos->SetUnicodeCaption(FormatCacheSize(Total));

  const std::string Upper = AnsiUpperCase(Directory);
  // A drive letter asks its root; a network path asks the path itself.
  const std::string Root = Upper.size() > 1 && Upper[1] == ':' ? Upper.substr(0, 2) + "\\" : Directory;
  ULARGE_INTEGER Available{};
  int64_t Free =
      GetDiskFreeSpaceExA(Root.c_str(), &Available, nullptr, nullptr) ? static_cast<int64_t>(Available.QuadPart) : -1;
  laMax->SetUnicodeCaption(FormatCacheSize(Free < 0 ? Total : Free + Total));
  gaCache->SetProgress(CachePercent(Total, Free));
  bnClear->SetEnabled(Total > 0);
}

std::string TfmMain::FormatCacheSize(int64_t Value) {
  struct TUnit {
    int64_t Divisor;
    TTextId Text;
  };
  static const TUnit Units[] = {{1073741824, txCacheGb}, {1048576, txCacheMb}, {1024, txCacheKb}, {1, txCacheBytes}};
  for (const TUnit& Unit : Units) {
    if (Value >= Unit.Divisor || Unit.Divisor == 1)
      return Format("%.1f %s", {static_cast<double>(Value) / static_cast<double>(Unit.Divisor), Text(Unit.Text)});
  }
  return "";
}

void TfmMain::TryClose() {
  if (FBusy)
    Application->UnicodeMessageBox(Text(txDoNotClose), Text(txWarning), MB_OK | MB_ICONWARNING);
  else
    Close();
}

void TfmMain::bnInstallClick(TComponent*) {
  FBusy = true;
  bnInstall->SetEnabled(false);
  WithCleanup(
      [this] {
        if (bnInstall->Tag() == kNextInstall)
          dmResource->InstallProgram();
        else
          dmResource->UninstallProgram();
      },
      [this] { WithCleanup([this] { UpdateInstallState(); }, [this] { FBusy = false; }); });
}

void TfmMain::bnClearClick(TComponent*) {
  FBusy = true;
  bnClear->SetEnabled(false);
  WithCleanup(
      [this] {
        const std::string Directory = CacheDirectory();
        for (TCacheSearch Search(Directory); Search.Found(); Search.Next())
          if (!DeleteFileA((Directory + Search.Name()).c_str())) RaiseLastOSError();
        RemoveCacheLeftovers(Directory);
      },
      [this] { WithCleanup([this] { UpdateCacheState(); }, [this] { FBusy = false; }); });
}

void TfmMain::bnExitClick(TComponent*) { TryClose(); }

void TfmMain::bnConfigurationClick(TComponent*) {
  // Looked up first: a resident instance that starts while the dialog is
  // open reads the new values at its own start.
  HWND Resident = dmResource->FindResidentWindow();
  if (!dmResource->EditSettings()) return;
  if (Resident) SendResidentRequest(Resident, WM_RESIDENTRELOAD);
  Localize();
}

void TfmMain::tiCheckingTimer(TComponent*) {
  tiChecking->SetEnabled(false);
  if (!FBusy) {
    FFailed = false;
    try {
      UpdateInstallState();
      UpdateCacheState();
      // A failure that went away is shown again should it come back.
      if (!FFailed) FShownFailures.clear();
    } catch (const Exception& E) {
      // Refresh errors are the user's to see; while the box is open the refresh waits.
      Application->ShowException(E);
    } catch (const std::exception& E) {
      Application->ShowException(Exception(E.what()));
    }
  }
  if (!Application->Terminated()) tiChecking->SetEnabled(true);
}
