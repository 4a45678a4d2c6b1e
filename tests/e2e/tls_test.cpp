// Encrypted accounts as the resident instance checks them, against the TLS
// servers of tls-servers.sh: a server whose certificate the user does not
// trust never sees the password, and the next account is checked all the same.
#include "E2EFixture.h"
#include "tls/TlsServers.h"

using namespace e2e;

TEST_F(EndToEnd, EncryptedAccountIsCheckedAndAnUntrustedServerNeverSeesThePassword) {
  ASSERT_EQ(tlstest::TrustTestCa(), "");
  TAccount Untrusted;
  Untrusted.Id = "00000001";
  Untrusted.Name = "Untrusted";
  Untrusted.Server = "localhost";
  Untrusted.Port = static_cast<DWORD>(tlstest::ServerPort("UNTRUSTED", true));
  Untrusted.User = tlstest::TestUser();
  WriteAccount(Untrusted);
  TAccount Good = Untrusted;
  Good.Id = "00000002";
  Good.Name = "Good";
  Good.Port = static_cast<DWORD>(tlstest::ServerPort("GOOD", true));
  WriteAccount(Good);
  for (const TAccount* A : {&Untrusted, &Good}) {
    testsupport::SetDwordValue(HKEY_CURRENT_USER, std::string(kAccountsKey) + "\\" + A->Id, "POP3 Secure Connection",
                               1);
    RememberPassword(A->Id, tlstest::TestPassword());
  }

  auto Resident = Start("-STARTUP");
  // The three messages that tls-servers.sh put into every mailbox.
  HWND Message = WaitForVisibleWindow("TfmMessage", 60000);
  ASSERT_NE(Message, nullptr) << "the trusted account is not checked" << Log();
  EXPECT_NE(ShownText(Message).find("You have 3 new messages"), std::string::npos) << ShownText(Message);
  Click(FindControl(Message, "Cancel"));
  EXPECT_TRUE(WaitForWindowGone(Message, 5000));
  EXPECT_EQ(Split(testsupport::ReadFileBytes(CacheFile("localhost", Good.User)), '\n').size(), 4u)
      << "three ids, each ended by CR LF";
  EXPECT_EQ(tlstest::CountLogins(tlstest::ServerLog("GOOD")), 1);
  EXPECT_EQ(tlstest::CountLogins(tlstest::ServerLog("UNTRUSTED")), 0);
  EXPECT_NE(Log().find(" exception class "), std::string::npos) << "the refused certificate is not logged";
  EXPECT_EQ(Log().find(tlstest::TestPassword()), std::string::npos);
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
}
