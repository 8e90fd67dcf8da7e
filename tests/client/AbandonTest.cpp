// RequestAbandon, called from a signal handler as a console calls it on Ctrl-C: the exchange
// that waits for its reply gives up with InterruptedError, and the connection is closed and
// broken; a request made while no exchange runs has no effect.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;
using tarvish::testing::PrintTo;

std::atomic<TarvishClient*> gClient{nullptr};

void AbandonOnSignal(int /*signal*/) {
  if (TarvishClient* const client = gClient.load()) client->RequestAbandon();
}

// SIGUSR1 asks `client` to abandon, through a handler installed without SA_RESTART, as long as
// the object lives.
class AbandonOnSignalUsr1 {
 public:
  explicit AbandonOnSignalUsr1(TarvishClient& client) {
    gClient.store(&client);
    struct sigaction action {};
    action.sa_handler = AbandonOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  ~AbandonOnSignalUsr1() {
    ::sigaction(SIGUSR1, &previous_, nullptr);
    gClient.store(nullptr);
  }
  AbandonOnSignalUsr1(const AbandonOnSignalUsr1&) = delete;
  AbandonOnSignalUsr1& operator=(const AbandonOnSignalUsr1&) = delete;

 private:
  struct sigaction previous_ {};
};

struct WaitCase {
  const char* name;
  std::chrono::milliseconds commandTimeout;  // zero: a blocking read; else a timed wait
};

class AbandonTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(AbandonTest, SignalDuringTheWaitClosesTheConnection) {
  // The server reads the line and waits for more instead of answering; it sees the close.
  FakeServer server({Step::Lines(1), Step::Bytes(1)});
  TarvishClient client("127.0.0.1", server.Port());
  // Long enough that only the request can end the wait in a working client.
  if (GetParam().commandTimeout.count() > 0) client.SetCommandTimeout(GetParam().commandTimeout);
  const AbandonOnSignalUsr1 handler(client);
  std::atomic<bool> done{false};
  const pthread_t waiter = ::pthread_self();
  std::thread interrupter([&] {
    server.WaitForReceived(7);
    // Repeated, since a signal that comes before the read blocks is noticed only by the next;
    // given up after a while, so that a timed wait that ignores them ends by its time-out.
    for (int sent = 0; sent < 500 && !done.load(); ++sent) {
      ::pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(20ms);
    }
  });
  try {
    client.ExecuteCommand("GET", {"k"});
    ADD_FAILURE() << "the exchange was not abandoned";
  } catch (const InterruptedError& error) {
    EXPECT_EQ(error.code(), std::error_code(EINTR, std::system_category()));
    EXPECT_EQ(ErrorCodeOf(error), ErrorCode::kInterrupted);
    EXPECT_NE(std::string(error.what()).find("may have run on the server"), std::string::npos)
        << error.what();
  }
  done.store(true);
  interrupter.join();
  EXPECT_FALSE(client.IsConnected());
  // The server's read finds the end of the stream: the socket was closed, not only marked.
  EXPECT_TRUE(server.WaitForPeerClose());
  EXPECT_EQ(server.Received(), "GET k\r\n");
  EXPECT_THROW(client.ExecuteCommand("GET", {"k"}), NotConnectedError);
}

INSTANTIATE_TEST_SUITE_P(Table, AbandonTest,
                         ::testing::Values(WaitCase{"BlockingRead", 0ms},
                                           WaitCase{"TimedWait", 20000ms}),
                         tarvish::testing::CaseName());

TEST(Abandon, RequestWhileNoExchangeRunsHasNoEffect) {
  FakeServer server(Exchange(1, "+v\r\n"));
  TarvishClient client("127.0.0.1", server.Port());
  client.RequestAbandon();
  EXPECT_EQ(client.ExecuteCommand("GET", {"k"}), "+v\r\n");
  EXPECT_TRUE(client.IsConnected());
}

}  // namespace
}  // namespace tarvish::testing
