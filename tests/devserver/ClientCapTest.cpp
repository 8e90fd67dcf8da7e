// The cap on clients served at once: one more gets one error reply and an orderly close, while
// the clients already in are served on and the listener goes on taking clients.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;

TEST(DevServerClientCap, RefusesTheClientPastTheCapWithOneErrorAndServesTheOthers) {
  constexpr int kCap = 3;
  DevServerOptions options;
  options.extraArgs = {"--max-clients", std::to_string(kCap)};
  DevServer server(options);
  std::vector<std::unique_ptr<RawConnection>> admitted;
  for (int i = 0; i < kCap; ++i) {
    admitted.push_back(std::make_unique<RawConnection>(server.Port()));
    ASSERT_EQ(admitted.back()->Exchange("PING"), "+PONG\r\n");
  }
  const std::string refusal = "-ERR too many clients: this server serves at most 3 at once\r\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    RawConnection extra(server.Port());
    // What it sends is dropped unanswered, and does not turn the close into a reset.
    extra.Send("PING\r\n");
    EXPECT_EQ(extra.ReadUntilClosed(), refusal);
  }
  EXPECT_EQ(admitted.back()->Exchange("SET k v"), "+OK\r\n");

  // Once one leaves, a newcomer takes its place (as soon as the server has seen it leave).
  admitted.front().reset();
  std::string reply;
  for (int attempt = 0; attempt < 200; ++attempt) {
    RawConnection newcomer(server.Port());
    reply = newcomer.Exchange("GET k");
    if (reply != refusal) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(reply, "+v\r\n");
}

}  // namespace
}  // namespace tarvish::testing
