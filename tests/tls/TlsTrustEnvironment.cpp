// Every TLS test program trusts the test's CA before its first test.
#include <gtest/gtest.h>

#include "TlsServers.h"

namespace {

class TTrustTestCa : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(tlstest::TrustTestCa(), ""); }
};

testing::Environment* const TrustTestCa = testing::AddGlobalTestEnvironment(new TTrustTestCa);

}  // namespace
