// The development server when accept() finds no descriptor free: it says so once, leaves the
// listener alone instead of spinning on the waiting client, and takes the client in once a
// descriptor is free again.
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "ProcessStatus.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;

// Standard input, output and error, the stop-signal descriptor, the epoll instance and the
// listener: nothing is left for a client.
constexpr rlim_t kNoDescriptorFree = 6;

TEST(DevServerAccept, PausesOnceWithoutSpinningWhileNoDescriptorIsFree) {
  DevServerOptions options;
  options.openFileLimit = kNoDescriptorFree;
  options.captureStandardError = true;
  DevServer server(options);
  // The connection completes in the listener's backlog; the server cannot take it in.
  RawConnection waiting(server.Port());
  waiting.Send("PING\r\n");
  std::string errors;
  for (int wait = 0; wait < 1000 && errors.find('\n') == std::string::npos; ++wait) {
    std::this_thread::sleep_for(10ms);
    errors += server.ReadStandardError();
  }
  const std::string line =
      "tarvish-devserver: accept: Too many open files; trying again every 100 ms\n";
  EXPECT_EQ(errors, line);

  // A spinning loop burns about 100 ticks a second; a paused one next to none.
  const long ticksBefore = CpuTicks(server.Pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LE(CpuTicks(server.Pid()) - ticksBefore, 10);
  EXPECT_EQ(server.ReadStandardError(), "");

  // With descriptors to spare, the next try takes the waiting client in.
  const rlimit more{64, 64};
  ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, &more, nullptr), 0);
  EXPECT_EQ(waiting.ReadReplies(1), "+PONG\r\n");
  EXPECT_EQ(server.ReadStandardError(), "");
}

}  // namespace
}  // namespace tarvish::testing
