// A copy of the real executable in a directory of its own, with short
// intervals in its settings, and the processes that a test starts from it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2ESupport.h"
#include "TestSupport.h"

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace testsupport;
    DeleteKeyTree(HKEY_CURRENT_USER, e2e::kSettingsKey);
    DeleteKeyTree(HKEY_CURRENT_USER, e2e::kAccountsKey);
    Dir = MakeTempDir("mailvane-e2e");
    Exe = Dir + "mailvane.exe";
    ASSERT_TRUE(CopyFileA(HostPath(MAILVANE_EXE_PATH).c_str(), Exe.c_str(), FALSE));
    // The shortest intervals the settings allow; the update check stays off
    // unless a test points it at the loopback web site.
    SetSetting("CheckingInterval", "30000");
    SetSetting("ClosingInterval", "20000");
    SetSetting("UpdateChecked", "0");
  }

  void TearDown() override {
    // A resident instance that the status window started is no process of ours.
    for (HWND Wnd; (Wnd = FindWindowA("TfmMailvane", "Mailvane")) != nullptr;) {
      HANDLE P = e2e::OwnerProcess(Wnd);
      SendMessageTimeoutA(Wnd, 0x0500, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
      if (P) {
        if (WaitForSingleObject(P, 10000) == WAIT_TIMEOUT) TerminateProcess(P, 1);
        CloseHandle(P);
      }
    }
    for (auto& P : Processes) {
      if (WaitForSingleObject(P.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(P.hProcess, 1);
      WaitForSingleObject(P.hProcess, 5000);
      CloseHandle(P.hProcess);
      CloseHandle(P.hThread);
    }
  }

  void SetSetting(const std::string& Name, const std::string& Value) {
    testsupport::SetStringValue(HKEY_CURRENT_USER, e2e::kSettingsKey, Name, Value);
  }

  PROCESS_INFORMATION Start(const std::string& Parameters) {
    std::string CommandLine = "\"" + Exe + "\" " + Parameters;
    STARTUPINFOA Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Info{};
    if (!CreateProcessA(Exe.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Dir.c_str(), &Startup,
                        &Info)) {
      ADD_FAILURE() << "cannot start " << CommandLine << ": " << GetLastError();
      return Info;
    }
    Processes.push_back(Info);
    return Info;
  }

  static bool Ended(HANDLE Process, DWORD TimeoutMs) {
    return WaitForSingleObject(Process, TimeoutMs) == WAIT_OBJECT_0;
  }

  std::string CacheFile(const std::string& Server, const std::string& User) const {
    return Dir + Server + "." + User + ".mil";
  }
  std::string Log() const { return testsupport::ReadFileBytes(LogName()); }
  std::string LogName() const { return Dir + "mailvane.err"; }

  // The ids that Dovecot lists, each line ended as the cache file ends it.
  static std::string CacheOf(const std::vector<std::string>& Ids) {
    std::string Text;
    for (const auto& Id : Ids) Text += Id + "\r\n";
    return Text;
  }
  static std::vector<std::string> ServerIds() { return e2e::Split(e2e::Control("ids"), '|'); }

  // The client lines that passed the relay to Dovecot, and how many begin with Prefix.
  static std::vector<std::string> RelayLines() { return e2e::Split(e2e::Control("relay-lines"), '|'); }
  static int CountRelayLines(const std::string& Prefix) {
    int N = 0;
    for (const auto& L : RelayLines())
      if (L.rfind(Prefix, 0) == 0) ++N;
    return N;
  }
  // Waits until the relay has seen the end of Sessions POP3 sessions.
  static bool WaitForSessions(int Sessions, DWORD TimeoutMs) {
    return e2e::WaitFor([&] { return CountRelayLines("QUIT") >= Sessions; }, TimeoutMs);
  }

  std::string Dir, Exe;
  std::vector<PROCESS_INFORMATION> Processes;
};
