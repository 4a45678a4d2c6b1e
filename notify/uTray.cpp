// The resident's notification-area icon: what it says and what its menu does.
#include "notify/uTray.h"

#include <cmath>

#include "core/uData.h"
#include "mail/uAccounts.h"
#include "ui/TrayIcon.h"

namespace {

// The icon of the program's executable, and the system's warning sign for failing checks.
HICON MailIcon() { return LoadIconA(GetModuleHandleA(nullptr), "MAINICON"); }
HICON WarningIcon() { return LoadIconA(nullptr, IDI_WARNING); }

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string Result;
  for (const std::string& Name : Names) Result += (Result.empty() ? "" : ", ") + Name;
  return Result;
}

std::string FormatSince(TDateTime When, TDateTime Today) {
  // A time of today needs no date.
  if (std::floor(When) == std::floor(Today)) return FormatDateTime("HH\":\"NN", When);
  return FormatDateTime("DD\".\"MM\".\"YYYY\", \"HH\":\"NN", When);
}

}  // namespace

std::string OneLine(const std::string& Text) {
  std::string Result;
  for (char C : Text) {
    const bool Blank = static_cast<unsigned char>(C) <= ' ' || C == 127;
    if (Blank) {
      if (!Result.empty() && Result.back() != ' ') Result += ' ';
    } else {
      Result += C;
    }
  }
  while (!Result.empty() && Result.back() == ' ') Result.pop_back();
  return Result;
}

TResidentTray::TResidentTray(TComponent* Owner) : FIcon(new TTrayIcon(Owner)) {
  FIcon->OnClick = [this](TComponent*) { Click(); };
  // The shell's reports arrive inside a running check too, while it waits
  // for the network or shows its window; a menu or dialog opened then would
  // hold the check until it closed.
  FIcon->Busy = [] { return !dmResource->tiChecking->Enabled(); };
}

TResidentTray::~TResidentTray() { FIcon->Free(); }

void TResidentTray::AddMissed(int32_t Count, const std::vector<std::string>& Accounts, TDateTime When) {
  if (Count <= 0) return;
  if (FMissed == 0) FMissedSince = When;
  FMissed = FMissed > INT32_MAX - Count ? INT32_MAX : FMissed + Count;
  for (const std::string& Name : Accounts) {
    bool Known = false;
    for (const std::string& Have : FMissedAccounts) Known = Known || Have == Name;
    if (!Known) FMissedAccounts.push_back(Name);
  }
}

void TResidentTray::ForgetMissed() {
  FMissed = 0;
  FMissedAccounts.clear();
}

void TResidentTray::SetAccountResult(const std::string& AccountId, const std::string& Name, const std::string& Reason) {
  if (Reason.empty())
    FFailures.erase(AccountId);
  else
    FFailures[AccountId] = {OneLine(Name.empty() ? AccountId : Name), OneLine(Reason)};
}

void TResidentTray::KeepAccounts(const TStringList& AccountIds) {
  for (auto It = FFailures.begin(); It != FFailures.end();) {
    bool Kept = false;
    for (int I = 0; I < AccountIds.Count() && !Kept; ++I) Kept = AccountIds[I] == It->first;
    It = Kept ? std::next(It) : FFailures.erase(It);
  }
}

void TResidentTray::ForgetAll() {
  ForgetMissed();
  FFailures.clear();
}

std::string TResidentTray::TipText() const {
  // In UTF-8, as the icon shows it: account names and reasons come in the
  // system's code page, the texts in their language's.
  std::string Tip;
  if (FMissed > 0)
    Tip = dmResource->FormatDisplayText(
        txTrayMissed, {FMissed, Utf8FromAnsi(OneLine(JoinNames(FMissedAccounts))), FormatSince(FMissedSince, Now())});
  if (!FFailures.empty()) {
    const TFailure& First = FFailures.begin()->second;
    std::string Failed =
        dmResource->FormatDisplayText(txTrayFailed, {Utf8FromAnsi(First.Name), Utf8FromAnsi(First.Reason)});
    // The first failing account in full; how many more there are, in brief.
    const int More = static_cast<int>(FFailures.size()) - 1;
    if (More > 0) Failed = dmResource->FormatDisplayText(txTrayMoreFailed, {More}) + " " + Failed;
    Tip += (Tip.empty() ? "" : " - ") + Failed;
  }
  return Tip;
}

void TResidentTray::BuildMenu() {
  std::vector<TTrayMenuItem> Items;
  Items.push_back({dmResource->GetDisplayText(txTrayOpenMail), FMissed > 0, [this](TComponent*) {
                     ForgetMissed();
                     Update(dmResource->GetTrayIcon());
                     dmResource->OpenMailProgram();
                   }});
  Items.push_back({dmResource->GetDisplayText(txTrayCheckNow), false, [](TComponent*) { dmResource->CheckNow(); }});
  Items.push_back({dmResource->GetDisplayText(txTraySettings), false, [](TComponent*) {
                     if (!dmResource->EditSettings()) return;
                     dmResource->ApplyCheckingInterval();
                     dmResource->UpdateTray();
                   }});
  if (!FFailures.empty())
    Items.push_back(
        {dmResource->GetDisplayText(txTrayErrorLog), FMissed == 0, [](TComponent*) { dmResource->OpenErrorLog(); }});
  Items.push_back({dmResource->GetDisplayText(txTrayForget), false, [this](TComponent*) {
                     ForgetAll();
                     Update(dmResource->GetTrayIcon());
                   }});
  FIcon->SetMenu(std::move(Items));
}

void TResidentTray::Update(bool Enabled) {
  if (!Enabled || (FMissed == 0 && FFailures.empty())) {
    FIcon->Hide();
    return;
  }
  BuildMenu();
  FIcon->Show(FFailures.empty() ? MailIcon() : WarningIcon(), TipText());
}

void TResidentTray::Click() {
  if (FMissed == 0) {
    // Only failures to tell: the menu says what can be done about them.
    POINT P{};
    GetCursorPos(&P);
    FIcon->PopupMenu(P.x, P.y);
    return;
  }
  ForgetMissed();
  Update(dmResource->GetTrayIcon());
  dmResource->OpenMailProgram();
}

// ---------------------------------------------------------------------------
// The data module's side

namespace {

const char kAccountName[] = "Account Name";

std::string AccountDisplayName(const std::string& AccountId) {
  try {
    TRegistry Registry(KEY_READ);
    if (Registry.OpenKeyReadOnly(AccountKeyPath(AccountId))) {
      std::string Name = Registry.ReadString(kAccountName);
      if (!Name.empty()) return Name;
    }
  } catch (const Exception&) {
    // A name of the wrong type: the id says which account it is.
  }
  return AccountId;
}

}  // namespace

void TdmResource::StartTray() {
  if (!FTray) FTray = new TResidentTray(this);
}

void TdmResource::StopTray() {
  delete FTray;
  FTray = nullptr;
}

void TdmResource::UpdateTray() {
  if (FTray) FTray->Update(GetTrayIcon());
}

void TdmResource::NoteMissedMail() {
  if (!FTray) return;
  std::vector<std::string> Names;
  for (const std::string& Id : FNewAccounts) Names.push_back(AccountDisplayName(Id));
  FTray->AddMissed(FNewCount, Names, Now());
  UpdateTray();
}

void TdmResource::NoteAccountResult(const std::string& AccountId, const std::string& Failure) {
  if (!FTray) return;
  FTray->SetAccountResult(AccountId, Failure.empty() ? "" : AccountDisplayName(AccountId), Failure);
}

void TdmResource::KeepTrayAccounts(const TStringList& AccountIds) {
  if (FTray) FTray->KeepAccounts(AccountIds);
}
