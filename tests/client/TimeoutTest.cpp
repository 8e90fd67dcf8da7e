// The opt-in time-outs, against the scripted fake server and a listener that drops every
// connection request: a connect time-out is a budget for the whole connect, a command time-out
// one deadline per exchange; either raises TimeoutError (ETIMEDOUT), and an expired command
// time-out leaves the connection closed and broken. The only timing checks are upper bounds of
// the time-out plus a generous slack.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "ProcessStatus.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSlack = 3s;

void ExpectTimeout(const TimeoutError& error, std::string_view inMessage) {
  EXPECT_EQ(error.code(), std::error_code(ETIMEDOUT, std::system_category()));
  EXPECT_NE(std::string(error.what()).find(inMessage), std::string::npos) << error.what();
}

TEST(ConnectTimeout, ListenerThatDropsConnectionRequestsTimesOut) {
  const FullBacklogPort port;
  const auto start = Clock::now();
  try {
    TarvishClient client("127.0.0.1", port.Port(), 300ms);
    ADD_FAILURE() << "connected to a listener with a full backlog";
  } catch (const TimeoutError& error) {
    ExpectTimeout(error, "127.0.0.1:" + std::to_string(port.Port()));
  }
  EXPECT_LT(Clock::now() - start, 300ms + kSlack);
}

TEST(ConnectTimeout, OtherFailuresKeepTheirErrorAndAConnectionWorksAsWithout) {
  const RefusingPort refusing;
  try {
    TarvishClient client("127.0.0.1", refusing.Port(), 5s);
    ADD_FAILURE() << "connected to a refusing port";
  } catch (const TimeoutError&) {
    ADD_FAILURE() << "a refused connection is no time-out";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ECONNREFUSED, std::system_category()));
  }
  // The socket is blocking again once connected: a reply in pieces is read whole.
  FakeServer server({Step::Lines(1), Step::Send("+hel"), Step::Pause(50ms), Step::Send("lo\r\n")});
  TarvishClient client("localhost", server.Port(), 5s);
  EXPECT_EQ(client.GetCommandTimeout(), 0ms);
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+hello\r\n");
}

TEST(CommandTimeout, ServerThatNeverAnswersBreaksTheConnection) {
  FakeServer server({Step::Lines(1), Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(200ms);
  EXPECT_EQ(client.GetCommandTimeout(), 200ms);
  const auto start = Clock::now();
  try {
    client.ExecuteCommand("get", {"k"});
    ADD_FAILURE() << "a reply came from a silent server";
  } catch (const TimeoutError& error) {
    ExpectTimeout(error, "may have run on the server");
  }
  EXPECT_LT(Clock::now() - start, 200ms + kSlack);
  EXPECT_FALSE(client.IsConnected());
  try {
    client.StringGet("k");
    ADD_FAILURE() << "a timed-out client sent a command";
  } catch (const NotConnectedError& error) {
    EXPECT_STREQ(error.what(), "Not connected to server");
  }
  EXPECT_EQ(server.WaitForReceived(7), "GET k\r\n");
}

// A signal that interrupts the wait does not start the time-out again: with a handler installed
// without SA_RESTART, signals every few milliseconds for longer than the slack would otherwise
// hold the time-out off for as long as they come.
TEST(CommandTimeout, HoldsWhileSignalsInterruptTheWait) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);
  FakeServer server({Step::Lines(1), Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(200ms);
  std::atomic<bool> done{false};
  const pthread_t waiter = pthread_self();
  std::thread signaller([&done, waiter] {
    const auto until = Clock::now() + 200ms + 2 * kSlack;
    while (!done.load() && Clock::now() < until) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto start = Clock::now();
  EXPECT_THROW(client.ExecuteCommand("get", {"k"}), TimeoutError);
  const auto took = Clock::now() - start;
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_LT(took, 200ms + kSlack);
  EXPECT_FALSE(client.IsConnected());
}

// The deadline covers the write as well: a server that reads nothing lets the batch fill the
// buffers of both sides, and the write stops at the deadline.
TEST(CommandTimeout, CoversTheWriteOfABatchTheServerDoesNotRead) {
  FakeServer server({Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(300ms);
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  client.SetPipelineMode(true);
  const std::string value(8192, 'v');
  for (int i = 0; i < 5000; ++i) client.ExecuteCommand("set", {"k", value});
  const auto start = Clock::now();
  EXPECT_THROW(client.ProcessCommandQueue(), TimeoutError);
  EXPECT_LT(Clock::now() - start, 300ms + kSlack);
  EXPECT_FALSE(client.IsConnected());
}

// A server that reads as fast as the client writes and never answers keeps the socket writable,
// so no wait runs out while the batch goes out: the deadline is checked between the writes too,
// and the write of a batch that takes far longer than the time-out stops part of the way.
TEST(CommandTimeout, StopsTheWriteOfABatchTheServerReadsAtFullSpeed) {
  FakeServer server({});  // no script: it reads whatever comes, and answers nothing
  TarvishClient client("127.0.0.1", server.Port());
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  client.SetPipelineMode(true);
  const std::string value(8192, 'v');
  constexpr int kLines = 8192;  // 64 MiB, which takes far longer than 1 ms to write
  for (int i = 0; i < kLines; ++i) client.ExecuteCommand("set", {"k", value});
  const std::size_t batch = kLines * ("SET k \r\n" + value).size();
  client.SetCommandTimeout(1ms);
  try {
    client.ProcessCommandQueue();
    ADD_FAILURE() << "a reply came from a server that never answers";
  } catch (const TimeoutError& error) {
    ExpectTimeout(error, "may have run on the server");
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.WaitForPeerClose());
  EXPECT_LT(server.Received().size(), batch);
}

// One deadline per exchange: replies that come in pieces within it are read whole, and every
// exchange starts a deadline of its own.
TEST(CommandTimeout, RepliesWithinTheTimeOutAreReadWhole) {
  FakeServer server({Step::Lines(1), Step::Send("*2\r\n+a\r\n"), Step::Pause(100ms),
                     Step::Send("+b\r\n"), Step::Lines(1), Step::Pause(100ms),
                     Step::Send("+PONG\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(10s);
  EXPECT_EQ(client.ListRange("l", 0, -1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "LRANGE l 0 -1\r\nPING\r\nQUIT\r\n");
}

TEST(CommandTimeout, DisposeWaitsForTheAnswerToQuitNoLongerThanTheTimeOut) {
  FakeServer server({Step::Lines(1), Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(200ms);
  const auto start = Clock::now();
  client.Dispose();
  EXPECT_LT(Clock::now() - start, 200ms + kSlack);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.WaitForReceived(6), "QUIT\r\n");
}

// A server that sends "*1\r\n" headers as fast as they are read never lets a wait run out and
// never completes a reply: the deadline holds all the same, and what the exchange takes in
// stays under the 512 MiB ceiling of one exchange.
TEST(CommandTimeout, HoldsWhileBytesKeepArriving) {
  std::string headers;
  while (headers.size() < 65536) headers += "*1\r\n";
  FakeServer server({Step::Lines(1), Step::Flood(headers)});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(50ms);
  ResetPeakResident();  // the peak from here on
  const std::size_t before = StatusBytes("VmRSS");
  const auto start = Clock::now();
  try {
    client.ExecuteCommand("lrange", {"l", "0", "-1"});
    ADD_FAILURE() << "the flood gave a response text";
  } catch (const TimeoutError& error) {
    ExpectTimeout(error, "Timed out after 50 ms");
  }
  EXPECT_LT(Clock::now() - start, 50ms + kSlack);
  EXPECT_LT(StatusBytes("VmHWM") - before, std::size_t{576} * 1024 * 1024);
  EXPECT_FALSE(client.IsConnected());
}

// Bulk bodies of 64 KiB in an array, as fast as they are read: hundreds of MiB may come within
// the time-out, and the string they fill grows and moves meanwhile; the time-out still ends
// the exchange, before the ceiling of one exchange would.
TEST(CommandTimeout, HoldsWhileBulkBodiesKeepArriving) {
  FakeServer server({Step::Lines(1), Step::Send("*100000\r\n"),
                     Step::Flood("$65536\r\n" + std::string(65536, 'v') + "\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(100ms);
  try {
    client.ExecuteCommand("lrange", {"l", "0", "-1"});
    ADD_FAILURE() << "the flood gave a response text";
  } catch (const TimeoutError& error) {
    ExpectTimeout(error, "Timed out after 100 ms");
  }
  EXPECT_FALSE(client.IsConnected());
}

// Time-outs that end after the clock's last moment never run out: the connect and the command
// go on as without one, instead of a deadline that overflowed into the past.
struct LimitCase {
  const char* name;
  std::chrono::milliseconds timeout;
};
using tarvish::testing::PrintTo;

class TimeoutLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeoutLimit, TooLargeForTheClockMeansNone) {
  const std::chrono::milliseconds timeout = GetParam().timeout;
  FakeServer server({Step::Lines(1), Step::Send("+PONG\r\n"), Step::Lines(1), Step::Send("+hel"),
                     Step::Pause(20ms), Step::Send("lo\r\n")});
  TarvishClient client("127.0.0.1", server.Port(), timeout);
  client.SetCommandTimeout(timeout);
  EXPECT_EQ(client.GetCommandTimeout(), timeout);
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+hello\r\n");
  EXPECT_TRUE(client.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeoutLimit,
    ::testing::Values(
        LimitCase{"MillisecondsMax", std::chrono::milliseconds::max()},
        LimitCase{"ThreeHundredYears",
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::years(300))},
        // The last that fits in the clock's nanoseconds at all, and one past it.
        LimitCase{
            "NanosecondsMax",
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max())},
        LimitCase{
            "NanosecondsMaxAndOne",
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max()) +
                1ms}),
    CaseName());

TEST(CommandTimeout, NegativeIsRefusedAndZeroMeansNone) {
  FakeServer server({});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(250ms);
  EXPECT_THROW(client.SetCommandTimeout(-1ms), std::invalid_argument);
  EXPECT_EQ(client.GetCommandTimeout(), 250ms);
  client.SetCommandTimeout(0ms);
  EXPECT_EQ(client.GetCommandTimeout(), 0ms);
  EXPECT_THROW(TarvishClient("127.0.0.1", server.Port(), -5ms), std::invalid_argument);
}

}  // namespace
}  // namespace tarvish::testing
