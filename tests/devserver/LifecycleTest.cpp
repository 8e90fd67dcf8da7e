// Starting and stopping the development server process.
#include <sys/wait.h>

#include <csignal>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsTheServerWithStatusZeroWhileClientsAreConnected) {
  DevServer server;
  RawConnection idle(server.Port());
  RawConnection busy(server.Port());
  ASSERT_EQ(busy.Exchange("SET k v"), "+OK\r\n");
  busy.Send("GET k");  // half a line still waiting for its end

  const int status = server.Stop(GetParam());
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The server closed its sockets on the way out.
  EXPECT_EQ(idle.ReadUntilClosed(), "");
}

INSTANTIATE_TEST_SUITE_P(SigtermAndSigint, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == SIGTERM ? "Sigterm" : "Sigint";
                         });

TEST(DevServerProcess, PicksAFreePortPerServer) {
  DevServer first;
  DevServer second;
  EXPECT_NE(first.Port(), second.Port());
  RawConnection a(first.Port());
  RawConnection b(second.Port());
  ASSERT_EQ(a.Exchange("SET k first"), "+OK\r\n");
  // Two servers, two stores.
  EXPECT_EQ(b.Exchange("GET k"), "$-1\r\n");
}

TEST(DevServerProcess, ListensOnIpv6LoopbackWhenAsked) {
  DevServer server("", "::1");
  RawConnection connection(server.Port(), "::1");
  EXPECT_EQ(connection.Exchange("PING"), "+PONG\r\n");
}

}  // namespace
}  // namespace tarvish::testing
