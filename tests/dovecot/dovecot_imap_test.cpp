// IMAP accounts against a real Dovecot, started by run-with-dovecot-imap.sh:
// the first check announces every unseen message and writes the cache, the
// next finds nothing, a message read before the check is not announced, the
// same over STARTTLS and over TLS from the first byte, Dovecot's own listing
// of the flags is the same after the checks as before, a message with an
// outsized sender does not keep the others from view, and a message
// delivered while the resident idles is announced at once.
#include <cstdlib>
#include <string>
#include <vector>

#include "LogonDriver.h"
#include "MailFixture.h"
#include "PushSupport.h"
#include "core/uImapPush.h"
#include "mail/uMessageCache.h"

using namespace mailtest;

namespace {

using testsupport::Env;

std::string Maildir() { return testsupport::HostPath(Env("MAILVANE_DOVECOT_MAILDIR")) + "\\"; }

// Delivers a message as a mail server does; one already read lies in cur/
// with the maildir's seen flag.
void Deliver(const std::string& Name, const std::string& From, bool Seen = false) {
  std::string Text =
      "From: " + From + "\r\nSubject: " + Name + "\r\nMessage-ID: <" + Name + "@example.test>\r\n\r\nHello.\r\n";
  testsupport::WriteFileBytes(Maildir() + "tmp\\" + Name, Text);
  std::string Target = Seen ? Maildir() + "cur\\" + Name + ":2,S" : Maildir() + "new\\" + Name;
  ASSERT_TRUE(MoveFileA((Maildir() + "tmp\\" + Name).c_str(), Target.c_str()));
}

// Delivers a message through Dovecot itself (doveadm save, by the wrapper).
void SaveThroughDovecot(const std::string& From) {
  const std::string Dir = testsupport::HostPath(Env("MAILVANE_DOVECOT_FLAGS_DIR")) + "\\";
  testsupport::WriteFileBytes(Dir + "save.tmp", "From: " + From + "\r\nSubject: saved\r\n\r\nHello.\r\n");
  ASSERT_TRUE(MoveFileA((Dir + "save.tmp").c_str(), (Dir + "save.eml").c_str()));
}

bool Saved() {
  const std::string Dir = testsupport::HostPath(Env("MAILVANE_DOVECOT_FLAGS_DIR")) + "\\";
  return GetFileAttributesA((Dir + "save.eml").c_str()) == INVALID_FILE_ATTRIBUTES;
}

// Dovecot's own listing of the INBOX's UIDs and flags (doveadm fetch), one
// line a message. \Recent is left out: it belongs to the first session that
// sees a message, which may be this listing itself.
std::string ServerFlags() {
  const std::string Dir = testsupport::HostPath(Env("MAILVANE_DOVECOT_FLAGS_DIR")) + "\\";
  DeleteFileA((Dir + "flags").c_str());
  testsupport::WriteFileBytes(Dir + "request", "");
  for (int I = 0; I < 400 && GetFileAttributesA((Dir + "request").c_str()) != INVALID_FILE_ATTRIBUTES; ++I) Sleep(25);
  std::string Flags = testsupport::ReadFileBytes(Dir + "flags");
  for (std::size_t At; (At = Flags.find("\\Recent")) != std::string::npos;) {
    Flags.erase(At, 7);
    if (At > 0 && Flags[At - 1] == ' ') Flags.erase(At - 1, 1);
  }
  return Flags;
}

int CountLines(const std::string& Text) {
  int Lines = 0;
  for (char C : Text) Lines += C == '\n';
  return Lines;
}

class DovecotImapTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    dmResource->FPop3->Free();
    dmResource->FPop3 = nullptr;
    Cache = SetUpImapAccount("localhost", std::atoi(Env("MAILVANE_DOVECOT_IMAP_PORT").c_str()),
                             Env("MAILVANE_DOVECOT_USER"), Env("MAILVANE_DOVECOT_PASSWORD"), 10);
  }
  void TearDown() override {
    dmResource->FPop3 = new TNMPOP3(dmResource);
    testsupport::DeleteFileIfExists(Cache);
    MailTest::TearDown();
  }
  std::string Cache;
};

}  // namespace

TEST_F(DovecotImapTest, ChecksAnnounceTheUnseenOnceAndLeaveTheFlagsAlone) {
  Deliver("m1", "Sender 1 <one@example.test>");
  Deliver("m2", "Sender 2 <two@example.test>", true);
  Deliver("m3", "Sender 3 <three@example.test>");
  const std::string Before = ServerFlags();
  ASSERT_EQ(CountLines(Before), 3) << Before;
  EXPECT_NE(Before.find("uid=2 flags=\\Seen"), std::string::npos) << Before;

  // In the clear Dovecot offers STARTTLS: the check goes encrypted.
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 1 <one@example.test>");
  EXPECT_GT(dmResource->FNewSize, 0);
  // The three ids, and beside the two announced their fingerprints.
  EXPECT_EQ(ParseCacheText(ReadCacheFile(Cache)).size(), 5u);
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
  // Never in the clear again on this account.
  EXPECT_TRUE(dmResource->GetAccountRequiresTls("imap"));

  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);

  // TLS from the first byte, a first check again.
  SetAccountNumber("imap", "IMAP Secure Connection", 1);
  SetAccountNumber("imap", "IMAP Port", static_cast<DWORD>(std::atoi(Env("MAILVANE_DOVECOT_IMAPS_PORT").c_str())));
  testsupport::DeleteFileIfExists(Cache);
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 2);
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);

  EXPECT_EQ(ServerFlags(), Before);
}

TEST_F(DovecotImapTest, AnOutsizedSenderCostsOnlyItsOwnName) {
  // 1.5 MB of names, folded into lines as a mail server lets them through.
  std::string Names = "\"Big\" <big@example.test>";
  while (Names.size() < 1536 * 1024) Names += ",\r\n " + std::string(900, 'x') + " <x@example.test>";
  // What the mailbox holds already is no news here.
  dmResource->CheckMail();
  testsupport::DeleteFileIfExists(LogName);
  Deliver("big1", "Sender 1 <one@example.test>");
  Deliver("big2", Names);
  Deliver("big3", "Sender 3 <three@example.test>");
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 3);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 1 <one@example.test>");
  const std::string Log = testsupport::ReadFileBytes(LogName);
  EXPECT_NE(Log.find(" of account imap on localhost: its From field is longer than"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("EImapError"), std::string::npos) << Log;
  EXPECT_FALSE(dmResource->CheckMail());

  // The tests after this one start from a mailbox without it.
  bool Removed = false;
  for (const char* Folder : {"new\\", "cur\\"}) {
    WIN32_FIND_DATAA Found;
    HANDLE Search = FindFirstFileA((Maildir() + Folder + "big2*").c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE) continue;
    Removed = DeleteFileA((Maildir() + Folder + Found.cFileName).c_str()) != 0;
    FindClose(Search);
  }
  EXPECT_TRUE(Removed);
}

TEST_F(DovecotImapTest, AMessageDeliveredWhileIdlingIsAnnouncedAtOnce) {
  dmResource->tiChecking->SetInterval(3600 * 1000);
  dmResource->tiChecking->SetEnabled(true);
  {
    // The resident's push, told by the check what it saw; what the mailbox
    // holds already is no news for it.
    dmResource->FImapPush = std::make_shared<TImapPush>(*dmResource);
    TImapPush& Push = *dmResource->FImapPush;
    dmResource->CheckMail();
    Push.Refresh();
    ASSERT_TRUE(pushtest::PumpUntil([&] { return Push.Idling() == 1; }, 10000)) << testsupport::ReadFileBytes(LogName);
    pushtest::TMessageWindowCloser Closer;
    const DWORD Delivered = GetTickCount();
    Deliver("pushed", "Pushed <pushed@example.test>");
    EXPECT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 0; }, 15000));
    EXPECT_EQ(Closer.Shown(), 1);
    EXPECT_EQ(dmResource->FNewCount, 1);
    EXPECT_EQ(dmResource->FFirstSender, " Pushed <pushed@example.test>");
    std::printf("push latency under Wine: %lu ms\n", static_cast<unsigned long>(Closer.ShownAt() - Delivered));
    EXPECT_EQ(Push.Idling(), 1);

    // Delivered by Dovecot itself, as a mail server's delivery agent does.
    SaveThroughDovecot("Saved <saved@example.test>");
    EXPECT_TRUE(pushtest::PumpUntil([&] { return Closer.Shown() > 1; }, 15000));
    EXPECT_TRUE(Saved());
    EXPECT_EQ(Closer.Shown(), 2);
    EXPECT_EQ(dmResource->FNewCount, 1);
    EXPECT_EQ(dmResource->FFirstSender, " Saved <saved@example.test>");
  }
  dmResource->FImapPush.reset();
  dmResource->tiChecking->SetEnabled(false);
  EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
}

TEST_F(DovecotImapTest, PasswordOutsideTheAnsiCodePageLogsOnAsTyped) {
  // The wrapper's user "unicode" has the password "pässwörd€ж": the euro
  // sign is in the Western code page, the Cyrillic letter outside it.
  // Dovecot takes it in UTF-8 only, over IMAP and POP3 alike.
  const std::wstring Typed = L"p\u00E4ssw\u00F6rd\u20AC\u0436";
  struct TCase {
    const char* Protocol;
    const char* Server;
    const char* Port;
    const char* User;
  };
  const TCase Cases[] = {{"IMAP", "IMAP Server", "MAILVANE_DOVECOT_IMAP_PORT", "IMAP User Name"},
                         {"POP3", "POP3 Server", "MAILVANE_DOVECOT_PORT", "POP3 User Name"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Protocol);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, PasswordsKeyPath());
    SetAccountString("plain", "SMTP Server", "smtp.example.test");
    SetAccountString("plain", C.Server, "localhost");
    SetAccountString("plain", C.User, "unicode");
    SetAccountNumber("plain", std::string(C.Protocol) + " Port", static_cast<DWORD>(std::atoi(Env(C.Port).c_str())));
    SetAccountNumber("plain", std::string(C.Protocol) + " Timeout", 10);
    {
      logontest::TLogonDriver Driver([&](const logontest::TLogonWindows& W) {
        logontest::SetTextW(W.Password(), Typed);
        logontest::Click(W.Ok());
      });
      dmResource->CheckMail();
      EXPECT_EQ(Driver.Shown(), 1) << "asked once, before connecting";
    }
    EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
    // Remembered as it logged on: the next check asks nothing.
    EXPECT_TRUE(ReadStoredPassword("plain", "localhost") == "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC\xD0\xB6");
    {
      logontest::TLogonDriver Driver(std::vector<logontest::TLogonDriver::TScript>{});
      dmResource->CheckMail();
      EXPECT_EQ(Driver.Shown(), 0);
    }
    EXPECT_FALSE(FileExists(LogName)) << testsupport::ReadFileBytes(LogName);
    testsupport::DeleteFileIfExists(dmResource->GetCacheFileName("plain"));
  }
}
