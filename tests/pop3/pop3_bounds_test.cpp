// The POP3 client against servers that answer every single wait in time and
// still would hold a check without end: a listing that drips, a mailbox that
// never ends, a refusal of many kilobytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pop3/FakePop3Server.h"
#include "pop3/Pop3.h"

using testsupport::DrippingListing;
using testsupport::EndlessMailbox;
using testsupport::FakeMailbox;
using testsupport::FakePop3Server;
using testsupport::LongRefusal;
using testsupport::MakeMessage;

namespace {

FakeMailbox TenMessages() {
  FakeMailbox Box;
  for (int N = 1; N <= 10; ++N) Box.Messages.push_back(MakeMessage("uid-" + std::to_string(N), "a@example.test", 10));
  return Box;
}

class Pop3BoundsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Client) Client->Free();
  }

  TNMPOP3& Start(FakeMailbox Box, int32_t TimeOut, int32_t ConversationTimeOut) {
    if (Client) Client->Free();
    Client = nullptr;
    Server.reset();
    Server = std::make_unique<FakePop3Server>(std::move(Box));
    Client = new TNMPOP3(nullptr);
    Client->Host = "127.0.0.1";
    Client->Port = Server->Port();
    Client->UserID = "anna";
    Client->Password = "secret";
    Client->TimeOut = TimeOut;
    Client->ConversationTimeOut = ConversationTimeOut;
    return *Client;
  }

  template <class F>
  static std::string ErrorOf(F&& Fn) {
    try {
      Fn();
    } catch (const Exception& E) {
      return E.Message();
    }
    return "";
  }

  std::unique_ptr<FakePop3Server> Server;
  TNMPOP3* Client = nullptr;
};

TEST_F(Pop3BoundsTest, DrippingListingIsCutAtTheConversationsEnd) {
  // Ten lines 300 ms apart under a one-second time-out: every wait ends in
  // time, the listing takes three seconds.
  struct TCase {
    int32_t Limit;
    const char* Error;
    DWORD AtMost;
  };
  const TCase Cases[] = {
      {0, "", 10000},
      {1500, "POP3 conversation not finished within 2 s, given up", 2500},
  };
  for (const TCase& C : Cases) {
    TNMPOP3& Pop3 = Start(DrippingListing(TenMessages(), 300), 1000, C.Limit);
    const DWORD Begin = GetTickCount();
    std::vector<std::string> Ids;
    std::string Error = ErrorOf([&] {
      Pop3.Connect();
      Pop3.FetchUniqueIds(Ids);
      Pop3.Disconnect();
    });
    const DWORD Took = GetTickCount() - Begin;
    EXPECT_EQ(Error, C.Error) << C.Limit;
    EXPECT_LT(Took, C.AtMost) << C.Limit;
    EXPECT_EQ(Ids.size(), C.Error[0] ? 0u : 10u) << C.Limit;
    EXPECT_FALSE(Pop3.Connected()) << C.Limit;
    // Over means over: nothing more is sent once the time is up.
    EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "") << C.Limit;
  }
}

TEST_F(Pop3BoundsTest, EachConnectStartsItsOwnConversationTime) {
  TNMPOP3& Pop3 = Start(TenMessages(), 1000, 600);
  for (int Round = 0; Round < 3; ++Round) {
    Pop3.Connect();
    Sleep(400);
    EXPECT_EQ(ErrorOf([&] { Pop3.FetchUniqueId(1); }), "") << Round;
    Pop3.Disconnect();
  }
}

TEST_F(Pop3BoundsTest, TimeAtTheLogonDialogIsNotTheServers) {
  FakeMailbox Box = TenMessages();
  TNMPOP3& Pop3 = Start(Box, 1000, 800);
  Pop3.Password = "wrong";
  Pop3.OnAuthenticationFailed = [&](bool& Handled) {
    // The user takes longer than the whole conversation may.
    Sleep(1200);
    Pop3.Password = "secret";
    Handled = true;
  };
  EXPECT_EQ(ErrorOf([&] {
              Pop3.Connect();
              Pop3.Disconnect();
            }),
            "");
  EXPECT_EQ(Pop3.MessageCount(), 10);
}

TEST_F(Pop3BoundsTest, MailboxClaimingMoreMessagesThanOneCheckTakesFailsAtStat) {
  struct TCase {
    int32_t Count;
    const char* Error;
  };
  const TCase Cases[] = {
      {TNMPOP3::MaxMessages, ""},
      {TNMPOP3::MaxMessages + 1, "POP3 server reports 1000001 messages, more than the 1000000 one check takes"},
      {2147483647, "POP3 server reports 2147483647 messages, more than the 1000000 one check takes"},
  };
  for (const TCase& C : Cases) {
    TNMPOP3& Pop3 = Start(EndlessMailbox(C.Count), 5000, 0);
    EXPECT_EQ(ErrorOf([&] { Pop3.Connect(); }), C.Error) << C.Count;
    EXPECT_EQ(Pop3.MessageCount(), C.Error[0] ? 0 : C.Count) << C.Count;
    // Refused or not, the server is told goodbye.
    ErrorOf([&] { Pop3.Disconnect(); });
    EXPECT_EQ(Server->Commands().back(), "QUIT") << C.Count;
  }
}

TEST_F(Pop3BoundsTest, IdsAskedOneByOneAreBoundedByWhatTheyTakeInMemory) {
  // Ids of 60,000 bytes from a mailbox of a million messages: asked one by
  // one, they would need 60 GB.
  const std::size_t Padding = 60000;
  TNMPOP3& Pop3 = Start(EndlessMailbox(TNMPOP3::MaxMessages, Padding), 5000, 0);
  Pop3.Connect();
  std::vector<std::string> Ids;
  EXPECT_TRUE(Pop3.FetchUniqueIds(Ids) == false);
  int32_t Taken = 0;
  std::string Error;
  for (int32_t N = 1; N <= Pop3.MessageCount() && Error.empty(); ++N) {
    Error = ErrorOf([&] { Pop3.FetchUniqueId(N); });
    if (Error.empty()) ++Taken;
  }
  EXPECT_EQ(Error, "POP3 unique ids take more memory than one check allows");
  const std::size_t PerId = Padding + 12 + sizeof(std::string);
  EXPECT_NEAR(Taken, static_cast<int32_t>(TNMPOP3::MaxUniqueIdBytes / PerId), 2);
  // The conversation is still in step: goodbye is said and answered.
  EXPECT_EQ(ErrorOf([&] { Pop3.Disconnect(); }), "");
  EXPECT_EQ(Server->Commands().back(), "QUIT");
}

TEST_F(Pop3BoundsTest, LongRefusalIsCutToAFewHundredBytesAndMarked) {
  struct TCase {
    std::size_t Bytes;
    bool Cut;
  };
  const TCase Cases[] = {{20, false}, {295, false}, {296, true}, {65000, true}};
  for (const TCase& C : Cases) {
    TNMPOP3& Pop3 = Start(LongRefusal(C.Bytes), 5000, 0);
    const std::string Error = ErrorOf([&] { Pop3.Connect(); });
    const std::string Sent = "-ERR " + std::string(C.Bytes, 'r');
    if (C.Cut) {
      EXPECT_EQ(Error, Sent.substr(0, 300) + "... [cut, " + std::to_string(Sent.size()) + " bytes in all]") << C.Bytes;
    } else {
      EXPECT_EQ(Error, Sent) << C.Bytes;
    }
    EXPECT_LE(Error.size(), 340u) << C.Bytes;
  }
}

}  // namespace
