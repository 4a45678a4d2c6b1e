// The logon dialog inside real checks.
#include "pop3/FakePop3Server.h"

#include <algorithm>

#include "LogonDriver.h"
#include "MailFixture.h"
#include "core/DataModuleFixture.h"
#include "mail/uAccounts.h"

// The logon as a mail check meets it: the POP3 client asks when a credential
// is missing or refused, the dialog answers, and the next check shows what
// was remembered. Passwords are compared without printing them.

using namespace mailtest;
using namespace logontest;
using testsupport::FakeMailbox;
using testsupport::FakePop3Server;

namespace {

const char kRight[] = "Pa55-right";
const char kWrong[] = "Pa55-wrong";
const char kTypo[] = "Pa55-typo";

class LogonCheckTest : public DataModuleTest {
 protected:
  void SetUp() override {
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
    FakeMailbox Mailbox;
    Mailbox.User = "anna";
    Mailbox.Passwords = {kRight};
    Mailbox.Messages = {testsupport::MakeMessage("id-1", "Bob <bob@example.test>", 120)};
    Server = std::make_unique<FakePop3Server>(Mailbox);
    AddMailAccount("00000001", "127.0.0.1", "anna");
    SetAccountNumber("00000001", "POP3 Port", static_cast<DWORD>(Server->Port()));
    SetAccountNumber("00000001", "POP3 Timeout", 10);
    SetAccountString("00000001", "Account Name", "Work");
  }
  void TearDown() override {
    Server.reset();
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
  }

  static bool Stored(std::string& Password) {
    DWORD Type = 0;
    std::string Data;
    if (!testsupport::GetRawValue(HKEY_CURRENT_USER, PasswordsKeyPath(), "00000001", Type, Data)) return false;
    Password = ReadStoredPasswordRecord("00000001").Password;
    return true;
  }

  std::unique_ptr<FakePop3Server> Server;
};

// What the user does in one dialog, and what the dialog should show.
struct TDialogStep {
  bool AfterRefusal;  // shown while the refused connection stays open, else before connecting
  const char* Shown;  // the password in the box
  const char* Typed;  // nullptr: left as shown
  bool ClearSave;     // the remember box cleared
  bool Ok;            // OK, or else Cancel
};

struct TCase {
  const char* Title;
  const char* StoredBefore;  // nullptr: nothing remembered
  std::vector<TDialogStep> FirstCheck;
  bool FirstResult;
  const char* StoredAfter;
  std::vector<TDialogStep> SecondCheck;
  bool SecondResult;
};

}  // namespace

TEST_F(LogonCheckTest, WhatTheDialogRemembersServesTheNextCheck) {
  const TDialogStep CancelBeforeConnecting{false, "", nullptr, false, false};
  const TCase Cases[] = {
      {"no password yet, the right one remembered",
       nullptr,
       {{false, "", kRight, false, true}},
       true,
       kRight,
       {},
       true},
      {"stored one refused, the right one replaces it",
       kWrong,
       {{true, kWrong, kRight, false, true}},
       true,
       kRight,
       {},
       true},
      {"a wrong one is not remembered: asked again before connecting",
       nullptr,
       {{false, "", kWrong, false, true}, {true, kWrong, nullptr, false, false}},
       false,
       nullptr,
       {CancelBeforeConnecting},
       false},
      {"a mistyped one leaves the stored one in place",
       kWrong,
       {{true, kWrong, kTypo, false, true}},
       false,
       kWrong,
       {{true, kWrong, kRight, false, true}},
       true},
      {"not remembered: asked again before connecting",
       nullptr,
       {{false, "", kRight, true, true}},
       true,
       nullptr,
       {CancelBeforeConnecting},
       false},
      {"not remembered: the earlier one stays and is used again",
       kWrong,
       {{true, kWrong, kRight, true, true}},
       true,
       kWrong,
       {{true, kWrong, nullptr, false, false}},
       false},
      {"an empty one refused is not remembered",
       nullptr,
       {{false, "", "", false, true}, {true, "", nullptr, false, false}},
       false,
       nullptr,
       {CancelBeforeConnecting},
       false},
      {"cancelled", nullptr, {CancelBeforeConnecting}, false, nullptr, {CancelBeforeConnecting}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    testsupport::DeleteFileIfExists(LogName);
    if (C.StoredBefore) WriteStoredPassword("00000001", dmResource->ProtectPassword(C.StoredBefore));

    for (int Check = 1; Check <= 2; ++Check) {
      SCOPED_TRACE("check " + std::to_string(Check));
      const std::vector<TDialogStep>& Steps = Check == 1 ? C.FirstCheck : C.SecondCheck;
      std::vector<TLogonDriver::TScript> Scripts;
      for (const TDialogStep& Step : Steps) {
        Scripts.push_back([this, Step](const TLogonWindows& W) {
          EXPECT_EQ(WindowText(W.Dialog), "Logon - Work");
          EXPECT_EQ(WindowText(W.UserName()), "anna");
          EXPECT_TRUE(WindowText(W.Password()) == Step.Shown);
          EXPECT_TRUE(IsChecked(W.SavePassword()));
          EXPECT_EQ(!Server->LastConnectionClosed(), Step.AfterRefusal);
          if (Step.Typed) SetText(W.Password(), Step.Typed);
          if (Step.ClearSave) Click(W.SavePassword());
          Click(Step.Ok ? W.Ok() : W.Cancel());
        });
      }
      TLogonDriver Driver(Scripts);
      EXPECT_EQ(dmResource->CheckMail(), Check == 1 ? C.FirstResult : C.SecondResult);
      EXPECT_EQ(Driver.Shown(), static_cast<int>(Steps.size()));
      EXPECT_FALSE(Driver.LeftOpen());

      if (Check == 1) {
        std::string Password;
        bool IsStored = Stored(Password);
        EXPECT_EQ(IsStored, C.StoredAfter != nullptr);
        if (IsStored && C.StoredAfter) {
          EXPECT_TRUE(Password == C.StoredAfter);
        }
      }
    }
    // Every refusal and cancel is in the log, no password ever.
    std::string Log = testsupport::ReadFileBytes(LogName);
    EXPECT_EQ(Log.find("Pa55"), std::string::npos);
    if (!C.FirstResult) {
      EXPECT_NE(Log.find("Authentication failed"), std::string::npos);
    }
  }
}

TEST_F(LogonCheckTest, CloseRequestDuringTheDialogEndsTheCycleAtOnce) {
  // A second account that nobody may be asked about once the program closes.
  FakeMailbox Other;
  Other.User = "bert";
  Other.Passwords = {kRight};
  FakePop3Server OtherServer(Other);
  AddMailAccount("00000002", "127.0.0.1", "bert");
  SetAccountNumber("00000002", "POP3 Port", static_cast<DWORD>(OtherServer.Port()));
  SetAccountNumber("00000002", "POP3 Timeout", 10);

  struct TCase {
    const char* Title;
    const char* StoredBefore;  // nullptr: the dialog comes before connecting
  };
  const TCase Cases[] = {{"asked before connecting", nullptr}, {"asked after a refusal", kWrong}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    testsupport::DeleteFileIfExists(LogName);
    if (C.StoredBefore) WriteStoredPassword("00000001", dmResource->ProtectPassword(C.StoredBefore));
    // The resident window closes the program through its main form.
    HWND Main = App->MainForm()->Handle();
    {
      TLogonDriver Driver(std::vector<TLogonDriver::TScript>{
          [Main](const TLogonWindows&) { SendMessageA(Main, WM_CLOSE, 0, 0); }});
      EXPECT_THROW(dmResource->CheckMail(), EAbort);
      EXPECT_EQ(Driver.Shown(), 1);
      EXPECT_FALSE(Driver.LeftOpen());
    }
    EXPECT_TRUE(App->Terminated());
    EXPECT_EQ(FindWindowA("TfmLogin", nullptr), nullptr) << "no further dialog was built";
    EXPECT_EQ(OtherServer.Connections(), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(LogName), "") << "a close request is no failure";
    // A fresh application for the next case, as the next start of the
    // program, without the quit message the closing one left behind.
    StopDataModule();
    MSG Quit;
    while (PeekMessageA(&Quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    StartDataModule();
  }
}

TEST_F(LogonCheckTest, RefusalForAnotherReasonAsksNothingAndTriesAgainNextCycle) {
  // The mailbox held by the user's mail program, a delay between logons, a
  // failure of the server: the remembered password stays, and the next
  // cycle logs on with it.
  const char* const Replies[] = {"-ERR [IN-USE] Mailbox in use", "-ERR [LOGIN-DELAY] Wait 15 minutes",
                                 "-ERR [SYS/TEMP] Backend\x1b[2J unavailable", "-ERR [SYS/PERM] Account disabled"};
  for (const char* Reply : Replies) {
    SCOPED_TRACE(Reply);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    testsupport::DeleteFileIfExists(LogName);
    WriteStoredPassword("00000001", dmResource->ProtectPassword(kRight));
    FakeMailbox Refusing;
    Refusing.User = "anna";
    Refusing.Passwords = {kRight};
    Refusing.Override = [Reply](const std::string& Command) -> std::optional<testsupport::FakeReply> {
      if (Command.compare(0, 4, "PASS") == 0) return testsupport::FakeReply{std::string(Reply) + "\r\n"};
      return std::nullopt;
    };
    Server->SetMailbox(Refusing);
    {
      TLogonDriver Driver(std::vector<TLogonDriver::TScript>{});
      EXPECT_FALSE(dmResource->CheckMail());
      EXPECT_EQ(Driver.Shown(), 0);
    }
    std::string Log = testsupport::ReadFileBytes(LogName);
    std::string Shown = Reply;
    for (char& C : Shown)
      if (C == '\x1b') C = '?';
    EXPECT_NE(Log.find("POP3 server refused the logon: " + Shown), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Authentication failed"), std::string::npos) << Log;
    EXPECT_EQ(Log.find('\x1b'), std::string::npos);
    std::string Password;
    ASSERT_TRUE(Stored(Password));
    EXPECT_TRUE(Password == kRight);

    FakeMailbox Free;
    Free.User = "anna";
    Free.Passwords = {kRight};
    Free.Messages = {testsupport::MakeMessage("id-1", "Bob <bob@example.test>", 120)};
    Server->SetMailbox(Free);
    {
      TLogonDriver Driver(std::vector<TLogonDriver::TScript>{});
      EXPECT_TRUE(dmResource->CheckMail());
      EXPECT_EQ(Driver.Shown(), 0);
    }
  }
}

TEST_F(LogonCheckTest, PasswordTypedAfterARefusalForAnotherReasonIsNotStored) {
  // The remembered password was refused as wrong; the one typed instead
  // meets a server that refuses any logon now: the remembered one stays.
  WriteStoredPassword("00000001", dmResource->ProtectPassword(kWrong));
  FakeMailbox Box;
  Box.User = "anna";
  Box.Passwords = {kRight};
  Box.Override = [](const std::string& Command) -> std::optional<testsupport::FakeReply> {
    if (Command == std::string("PASS ") + kTypo) return testsupport::FakeReply{"-ERR [IN-USE] Mailbox in use\r\n"};
    return std::nullopt;
  };
  Server->SetMailbox(Box);
  TLogonDriver Driver([](const TLogonWindows& W) {
    SetText(W.Password(), kTypo);
    Click(W.Ok());
  });
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(Driver.Shown(), 1);
  std::string Password;
  ASSERT_TRUE(Stored(Password));
  EXPECT_TRUE(Password == kWrong);
}

namespace {

// "pässwörd€ж": the euro sign is in the Western ANSI code page, the
// Cyrillic letter outside it.
const wchar_t kUnicodeTyped[] = L"p\u00E4ssw\u00F6rd\u20AC\u0436";
const char kUnicodeUtf8[] = "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC\xD0\xB6";
// "pässwörd€" as an older version remembered it, in Windows-1252.
const char kOldAnsi[] = "p\xE4ssw\xF6rd\x80";
const wchar_t kOldAnsiShown[] = L"p\u00E4ssw\u00F6rd\u20AC";
const char kOldAnsiUtf8[] = "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC";

int CountCommand(const std::vector<std::string>& Commands, const std::string& Command) {
  return static_cast<int>(std::count(Commands.begin(), Commands.end(), Command));
}

}  // namespace

TEST_F(LogonCheckTest, PasswordsOutsideTheAnsiCodePageGoOutInUtf8AndOldOnesAsBefore) {
  ASSERT_EQ(GetACP(), 1252u) << "the cases are written for the Western code page";
  struct TCase {
    const char* Title;
    const char* StoredBefore;  // an older version's value; nullptr: none
    std::string Accepted;      // what the server takes
    const wchar_t* Shown;      // the dialog's password box; nullptr: no dialog
    const wchar_t* Typed;      // nullptr: confirmed as shown
    const char* Sent;          // the password that logs on
  };
  const TCase Cases[] = {
      {"typed in letters of any script", nullptr, kUnicodeUtf8, L"", kUnicodeTyped, kUnicodeUtf8},
      {"an older version's password logs on as before", kOldAnsi, kOldAnsi, nullptr, nullptr, kOldAnsi},
      {"an older version's password refused: shown in its letters, confirmed in UTF-8", kOldAnsi, kOldAnsiUtf8,
       kOldAnsiShown, nullptr, kOldAnsiUtf8},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    if (C.StoredBefore) WriteStoredPassword("00000001", dmResource->ProtectPassword(C.StoredBefore));
    FakeMailbox Box;
    Box.User = "anna";
    Box.Passwords = {C.Accepted};
    Box.Messages = {testsupport::MakeMessage("id-1", "Bob <bob@example.test>", 120)};
    Server->SetMailbox(Box);
    std::vector<TLogonDriver::TScript> Scripts;
    if (C.Shown) {
      Scripts.push_back([&C](const TLogonWindows& W) {
        EXPECT_TRUE(WindowTextW(W.Password()) == C.Shown);
        if (C.Typed) SetTextW(W.Password(), C.Typed);
        Click(W.Ok());
      });
    }
    {
      TLogonDriver Driver(Scripts);
      EXPECT_TRUE(dmResource->CheckMail());
      EXPECT_EQ(Driver.Shown(), static_cast<int>(Scripts.size()));
    }
    EXPECT_EQ(CountCommand(Server->Commands(), std::string("PASS ") + C.Sent), 1);
    // Remembered as it logged on, and taken from there next time.
    EXPECT_TRUE(ReadStoredPasswordRecord("00000001").Password == C.Sent);
    {
      TLogonDriver Driver(std::vector<TLogonDriver::TScript>{});
      EXPECT_TRUE(dmResource->CheckMail());
      EXPECT_EQ(Driver.Shown(), 0);
    }
    EXPECT_EQ(CountCommand(Server->Commands(), std::string("PASS ") + C.Sent), 2);
  }
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
}

TEST_F(LogonCheckTest, RememberedPasswordGoesOnlyToTheServerItLoggedOnTo) {
  // Remembered by an older version: it names no server, and the first
  // server that takes it becomes its own.
  SetAccountString("00000001", "POP3 Server", "localhost");
  WriteStoredPassword("00000001", dmResource->ProtectPassword(kRight));
  EXPECT_TRUE(dmResource->CheckMail());
  TStoredPassword Stored = ReadStoredPasswordRecord("00000001");
  EXPECT_EQ(Stored.Server, "localhost");
  EXPECT_FALSE(Stored.Utf8) << "its bytes go out as they did";
  EXPECT_TRUE(Stored.Password == kRight);

  // The same name in other letters is the same server.
  SetAccountString("00000001", "POP3 Server", "LOCALHOST");
  {
    TLogonDriver Driver(std::vector<TLogonDriver::TScript>{});
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 0);
  }
  // Another name, even of the same machine: asked before anything is sent.
  SetAccountString("00000001", "POP3 Server", "127.0.0.1");
  const int Connections = Server->Connections();
  {
    TLogonDriver Driver([](const TLogonWindows& W) {
      EXPECT_EQ(WindowText(W.Password()), "");
      Click(W.Cancel());
    });
    EXPECT_FALSE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 1);
  }
  EXPECT_EQ(Server->Connections(), Connections);
  // Typed for the new name, it serves that name from now on.
  {
    TLogonDriver Driver([](const TLogonWindows& W) {
      SetText(W.Password(), kRight);
      Click(W.Ok());
    });
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 1);
  }
  EXPECT_EQ(ReadStoredPasswordRecord("00000001").Server, "127.0.0.1");
  EXPECT_TRUE(ReadStoredPasswordRecord("00000001").Utf8);
  const std::vector<std::string> Commands = Server->Commands();
  EXPECT_EQ(CountCommand(Commands, std::string("PASS ") + kRight), 3);
}
