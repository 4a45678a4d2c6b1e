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

// The log tells why a certificate was refused, and that one was accepted
// without its revocation known. The servers of the certificate table greet
// and say nothing more; the check goes no further than the handshake here.
TEST_F(EndToEnd, RevocationIsLoggedInPlainWords) {
  ASSERT_EQ(tlstest::TrustTestCa(), "");
  TAccount Revoked;
  Revoked.Id = "00000001";
  Revoked.Name = "Revoked";
  Revoked.Server = "localhost";
  Revoked.Port = static_cast<DWORD>(tlstest::ServerPort("CRLREVOKED", true));
  Revoked.User = tlstest::TestUser();
  WriteAccount(Revoked);
  TAccount Offline = Revoked;
  Offline.Id = "00000002";
  Offline.Name = "Offline";
  Offline.Port = static_cast<DWORD>(tlstest::ServerPort("CRLOFFLINE", true));
  WriteAccount(Offline);
  for (const TAccount* A : {&Revoked, &Offline}) {
    testsupport::SetDwordValue(HKEY_CURRENT_USER, std::string(kAccountsKey) + "\\" + A->Id, "POP3 Secure Connection",
                               1);
    RememberPassword(A->Id, tlstest::TestPassword());
  }

  auto Resident = Start("-STARTUP");
  const std::string RevokedText =
      "exception class ETlsError. Message:\r\nThe certificate of the server localhost was rejected: it has been "
      "revoked";
  const std::string OfflineText =
      "exception class ETlsWarning. Message:\r\nThe certificate of the server localhost was accepted without knowing "
      "whether it has been revoked: no usable answer came from http://127.0.0.1:1/ca.crl";
  EXPECT_TRUE(WaitFor(
      [&] {
        std::string Text = Log();
        return Text.find(RevokedText) != std::string::npos && Text.find(OfflineText) != std::string::npos;
      },
      60000))
      << Log();
  EXPECT_EQ(Log().find(tlstest::TestPassword()), std::string::npos);
  EXPECT_FALSE(Ended(Resident.hProcess, 0));
}
