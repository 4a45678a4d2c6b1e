// How an account asks for an encrypted connection, and which port that gives.
#include "mail/MailFixture.h"

using namespace mailtest;

namespace {

using TlsAccountsTest = MailTest;

// Checks how an account's registry values become the client's SecureConnection and Port when
// LoadAccount runs. The tests first put the client or the registry into a state that a forgotten
// reset or a missing type check would betray, then load the account. They cover default ports, an
// account that cannot be opened and values of the wrong type.
constexpr DWORD Missing = 0xDEADBEEF;  // a value that is not written at all

}  // namespace

TEST_F(TlsAccountsTest, SecureConnectionAndItsPort) {
  struct TCase {
    DWORD Secure;
    DWORD Port;
    bool SecureConnection;
    int32_t ExpectedPort;
  };
  // Any non-zero number means encrypted, even 256, whose low byte is zero. That choice sets the
  // default port, 995 or 110, but a port that is written wins, so 995 without encryption stays
  // 995.
  const TCase Cases[] = {
      {Missing, Missing, false, 110},
      {0, Missing, false, 110},
      {1, Missing, true, 995},
      {256, Missing, true, 995},
      {1, 110, true, 110},
      {1, 1995, true, 1995},
      {0, 995, false, 995},
      {0xFFFFFFFF, Missing, true, 995},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE("secure " + std::to_string(C.Secure) + ", port " + std::to_string(C.Port));
    // Without this, a port written by one case would still be there for a later case that expects
    // it missing.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    AddMailAccount("00000001");
    if (C.Secure != Missing) SetAccountNumber("00000001", "POP3 Secure Connection", C.Secure);
    if (C.Port != Missing) SetAccountNumber("00000001", "POP3 Port", C.Port);
    // The previous account was an encrypted one on another port.
    Pop3().SecureConnection = true;
    Pop3().Port = 1;

    EXPECT_EQ(dmResource->LoadAccount("00000001"), cmAll);
    EXPECT_EQ(Pop3().SecureConnection, C.SecureConnection);
    EXPECT_EQ(Pop3().Port, C.ExpectedPort);
  }
}

TEST_F(TlsAccountsTest, SecureConnectionIsResetForAnAccountThatCannotBeOpened) {
  Pop3().SecureConnection = true;
  EXPECT_EQ(dmResource->LoadAccount("no such account"), cmSkip);
  EXPECT_FALSE(Pop3().SecureConnection);
  EXPECT_EQ(Pop3().Port, 110);
}

TEST_F(TlsAccountsTest, SecureConnectionOfTheWrongTypeFailsEvenASkippedAccount) {
  // Both values spell a 1, as text and as four little-endian bytes, so the type is what must make
  // the load fail.
  const std::pair<DWORD, std::string> Values[] = {
      {REG_SZ, std::string("1\0", 2)},
      {REG_BINARY, std::string("\x01\0\0\0", 4)},
  };
  for (const auto& [Type, Data] : Values) {
    SCOPED_TRACE(Type);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, AccountKeyPath("00000001"));
    AddMailAccount("00000001");
    SetAccountNumber("00000001", "POP3 Skip Account", 1);
    SetAccountValue("00000001", "POP3 Secure Connection", Type, Data);
    try {
      dmResource->LoadAccount("00000001");
      ADD_FAILURE() << "LoadAccount did not fail";
    } catch (const ERegistryException& E) {
      EXPECT_NE(E.Message().find("'POP3 Secure Connection'"), std::string::npos) << E.Message();
    }
  }
}
