// The account check against a real Dovecot, started by run-with-dovecot.sh:
// the first check finds everything new and writes the cache in server order,
// the second finds nothing and leaves the file alone, a deleted message
// leaves the cache, and a refused password goes through the logon dialog.
#include <cstdlib>
#include <string>
#include <vector>

#include "LogonDriver.h"
#include "MailFixture.h"

using namespace mailtest;
using namespace logontest;

namespace {

using testsupport::Env;

// The Maildir as Wine sees it.
std::string Maildir() { return testsupport::HostPath(Env("MAILVANE_DOVECOT_MAILDIR")) + "\\"; }

std::vector<std::string> FilesIn(const std::string& Dir) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAA Data;
  HANDLE Find = FindFirstFileA((Dir + "*").c_str(), &Data);
  if (Find == INVALID_HANDLE_VALUE) return Names;
  do {
    if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Names.push_back(Data.cFileName);
  } while (FindNextFileA(Find, &Data));
  FindClose(Find);
  return Names;
}

// Delivers a message the way a mail server does: written in tmp/, moved to new/.
void Deliver(const std::string& Name, const std::string& From) {
  std::string Text =
      "From: " + From + "\r\nSubject: " + Name + "\r\nMessage-ID: <" + Name + "@example.test>\r\n\r\nHello.\r\n";
  testsupport::WriteFileBytes(Maildir() + "tmp\\" + Name, Text);
  ASSERT_TRUE(MoveFileA((Maildir() + "tmp\\" + Name).c_str(), (Maildir() + "new\\" + Name).c_str()));
}

// Removes a delivered message from wherever Dovecot has moved it.
void Expunge(const std::string& Name) {
  for (const char* Dir : {"new\\", "cur\\"}) {
    for (const std::string& File : FilesIn(Maildir() + Dir)) {
      if (File.compare(0, Name.size(), Name) == 0 && (File.size() == Name.size() || File[Name.size()] == ':')) {
        ASSERT_TRUE(DeleteFileA((Maildir() + Dir + File).c_str())) << File;
      }
    }
  }
}

bool Delivered(const std::string& Name) {
  for (const char* Dir : {"new\\", "cur\\"}) {
    for (const std::string& File : FilesIn(Maildir() + Dir)) {
      if (File.compare(0, Name.size(), Name) == 0 && (File.size() == Name.size() || File[Name.size()] == ':'))
        return true;
    }
  }
  return false;
}

// Dovecot's ids of the messages still there, in its own order, as a cache
// file holds them. Its list file has a header line with the uid validity
// ("V"), then "<uid> [fields] :<file name>" per message; the POP3 id is
// Dovecot's default "%08Xu%08Xv" of the uid and the validity.
std::string ServerIds() {
  std::string Ids;
  std::string List = testsupport::ReadFileBytes(Maildir() + "dovecot-uidlist");
  std::size_t Validity = List.find(" V");
  unsigned long V = std::strtoul(List.c_str() + Validity + 2, nullptr, 10);
  std::size_t Start = List.find('\n') + 1;
  while (Start < List.size()) {
    std::size_t End = List.find('\n', Start);
    std::string Line = List.substr(Start, End - Start);
    std::size_t Name = Line.find(" :");
    if (Name != std::string::npos && Delivered(Line.substr(Name + 2))) {
      char Id[20];
      snprintf(Id, sizeof Id, "%08lx%08lx", std::strtoul(Line.c_str(), nullptr, 10), V);
      Ids += std::string(Id) + "\r\n";
    }
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Ids;
}

class DovecotTest : public DataModuleTest {
 protected:
  void SetUp() override {
    if (Env("MAILVANE_DOVECOT_PORT").empty()) GTEST_SKIP() << "run through tests/dovecot/run-with-dovecot.sh";
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    DataModuleTest::SetUp();
    AddMailAccount("00000001", "127.0.0.1", Env("MAILVANE_DOVECOT_USER"));
    SetAccountNumber("00000001", "POP3 Port", static_cast<DWORD>(std::atoi(Env("MAILVANE_DOVECOT_PORT").c_str())));
    SetAccountNumber("00000001", "POP3 Timeout", 10);
    SetAccountNumber("00000001", "Leave Mail On Server", 1);
    SetAccountString("00000001", "Account Name", "Work");
    Cache = dmResource->GetCacheFileName("00000001");
    // Every test starts with an empty mailbox.
    for (const char* Dir : {"new\\", "cur\\"}) {
      for (const std::string& File : FilesIn(Maildir() + Dir)) DeleteFileA((Maildir() + Dir + File).c_str());
    }
    testsupport::DeleteFileIfExists(Cache);
  }
  void TearDown() override {
    if (!dmResource) return;
    DataModuleTest::TearDown();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountsKey);
    testsupport::DeleteFileIfExists(Cache);
  }
  void RememberPassword(const std::string& Password) {
    WriteStoredPassword("00000001", dmResource->ProtectPassword(Password));
  }
  std::string Log() { return testsupport::ReadFileBytes(LogName); }
  std::string Cache;
};

TEST_F(DovecotTest, EachMessageIsAnnouncedOnceAndTheCacheFollowsTheMailbox) {
  RememberPassword(Env("MAILVANE_DOVECOT_PASSWORD"));
  for (std::string N : {"1", "2", "3", "4", "5"}) Deliver("m" + N, "Sender " + N + " <s@example.test>");

  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 5);
  EXPECT_EQ(dmResource->FFirstSender, " Sender 1 <s@example.test>");
  EXPECT_GT(dmResource->FNewSize, 5 * 50);
  const std::string First = testsupport::ReadFileBytes(Cache);
  EXPECT_EQ(First, ServerIds());
  EXPECT_EQ(std::count(First.begin(), First.end(), '\n'), 5);

  // Nothing new: the file is not written again.
  HANDLE File = CreateFileA(Cache.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME Old{0x2A000000, 0x01C00000};
  SetFileTime(File, nullptr, nullptr, &Old);
  CloseHandle(File);
  EXPECT_FALSE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 0);
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  GetFileAttributesExA(Cache.c_str(), GetFileExInfoStandard, &Data);
  EXPECT_EQ(Data.ftLastWriteTime.dwHighDateTime, Old.dwHighDateTime);
  EXPECT_EQ(Data.ftLastWriteTime.dwLowDateTime, Old.dwLowDateTime);

  // A deleted message leaves the cache; a new one is announced alone.
  Expunge("m2");
  Deliver("m6", "Six <six@example.test>");
  EXPECT_TRUE(dmResource->CheckMail());
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(dmResource->FFirstSender, " Six <six@example.test>");
  EXPECT_EQ(testsupport::ReadFileBytes(Cache), ServerIds());
  std::string Ids = testsupport::ReadFileBytes(Cache);
  EXPECT_EQ(std::count(Ids.begin(), Ids.end(), '\n'), 5);
  EXPECT_EQ(Log(), "");
}

TEST_F(DovecotTest, RefusedPasswordAsksTheUserAndTheRememberedOneServesNextTime) {
  RememberPassword("wrong");
  Deliver("p1", "p@example.test");
  const std::string Password = Env("MAILVANE_DOVECOT_PASSWORD");
  {
    TLogonDriver Driver([&](const TLogonWindows& W) {
      EXPECT_EQ(WindowText(W.Dialog), "Logon - Work");
      EXPECT_TRUE(IsChecked(W.SavePassword()));
      SetText(W.Password(), Password);
      Click(W.Ok());
    });
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 1);
  }
  EXPECT_EQ(dmResource->FNewCount, 1);
  EXPECT_EQ(Log(), "");

  // The remembered password is used without asking.
  Deliver("p2", "p@example.test");
  {
    TLogonDriver Driver([](const TLogonWindows& W) { Click(W.Cancel()); });
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 0);
  }
  EXPECT_EQ(dmResource->FNewCount, 1);
}

TEST_F(DovecotTest, CancelledLogonIsLoggedAndTheNextAccountChecked) {
  Deliver("c1", "c@example.test");
  // A second account on the same mailbox under another cache file, with its password.
  AddMailAccount("00000002", "localhost", Env("MAILVANE_DOVECOT_USER"));
  SetAccountNumber("00000002", "POP3 Port", static_cast<DWORD>(std::atoi(Env("MAILVANE_DOVECOT_PORT").c_str())));
  SetAccountNumber("00000002", "Leave Mail On Server", 1);
  WriteStoredPassword("00000002", dmResource->ProtectPassword(Env("MAILVANE_DOVECOT_PASSWORD")));
  const std::string Second = dmResource->GetCacheFileName("00000002");
  testsupport::DeleteFileIfExists(Second);
  {
    TLogonDriver Driver([](const TLogonWindows& W) { Click(W.Cancel()); });
    EXPECT_TRUE(dmResource->CheckMail());
    EXPECT_EQ(Driver.Shown(), 1) << "asked once, before connecting: no password is stored";
  }
  EXPECT_NE(Log().find("Authentication failed"), std::string::npos) << Log();
  EXPECT_FALSE(FileExists(Cache));
  EXPECT_EQ(testsupport::ReadFileBytes(Second), ServerIds());
  testsupport::DeleteFileIfExists(Second);
}

}  // namespace
