// The deadline of one exchange: a command that blocks on the server by design is given its own
// wait on top of the command time-out, and a call may set a time-out of its own. The scripted
// server answers each line only after a pause longer than the command time-out, so a command
// bounded by the command time-out alone times out, and one whose wait is allowed for does not.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/Reply.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "DevServer.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kCommandTimeout = 200ms;
// Longer than the command time-out, and than it plus the shortest wait below.
constexpr auto kServerPause = 400ms;

struct WaitCase {
  const char* name;
  std::string command;
  std::vector<std::string_view> args;
  std::string line;   // as the server receives it
  bool timesOut;      // the command time-out (plus the wait, if any) runs out first
};
using tarvish::testing::PrintTo;

class BlockingWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(BlockingWait, IsAllowedForOnTopOfTheCommandTimeout) {
  const WaitCase& c = GetParam();
  FakeServer server({Step::Lines(1), Step::Pause(kServerPause), Step::Send("*-1\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(kCommandTimeout);
  if (c.timesOut) {
    try {
      client.ExecuteCommand(c.command, c.args);
      ADD_FAILURE() << "the reply came within the command time-out";
    } catch (const TimeoutError& error) {
      EXPECT_NE(std::string(error.what()).find("may have run on the server"), std::string::npos);
    }
    EXPECT_FALSE(client.IsConnected());
  } else {
    EXPECT_EQ(client.ExecuteCommand(c.command, c.args), "*-1\r\n");
    EXPECT_TRUE(client.IsConnected());
  }
  EXPECT_EQ(server.WaitForReceived(c.line.size()), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockingWait,
    ::testing::Values(
        WaitCase{"BlpopOneSecond", "blpop", {"k", "1"}, "BLPOP k 1\r\n", false},
        WaitCase{"BrpopForEver", "BRPOP", {"a", "b", "0"}, "BRPOP a b 0\r\n", false},
        WaitCase{"BlpopTenthOfASecond", "BLPOP", {"k", "0.1"}, "BLPOP k 0.1\r\n", true},
        WaitCase{"BrpoplpushLast", "BRPOPLPUSH", {"s", "d", "2"}, "BRPOPLPUSH s d 2\r\n", false},
        WaitCase{"BlmoveLast",
                 "BLMOVE",
                 {"s", "d", "LEFT", "RIGHT", "1.5"},
                 "BLMOVE s d LEFT RIGHT 1.5\r\n",
                 false},
        WaitCase{"BlmpopFirst", "BLMPOP", {"2", "1", "k", "LEFT"}, "BLMPOP 2 1 k LEFT\r\n", false},
        WaitCase{"BzpopminLast", "BZPOPMIN", {"z", ".5"}, "BZPOPMIN z .5\r\n", false},
        WaitCase{"BzpopmaxLast", "bzpopmax", {"z", "3"}, "BZPOPMAX z 3\r\n", false},
        WaitCase{"BzmpopFirst", "BZMPOP", {"1", "1", "z", "MIN"}, "BZMPOP 1 1 z MIN\r\n", false},
        WaitCase{"XreadBlock",
                 "XREAD",
                 {"COUNT", "1", "block", "1000", "STREAMS", "s", "0"},
                 "XREAD COUNT 1 block 1000 STREAMS s 0\r\n",
                 false},
        WaitCase{"XreadgroupBlock",
                 "XREADGROUP",
                 {"GROUP", "g", "c", "BLOCK", "0", "STREAMS", "s", ">"},
                 "XREADGROUP GROUP g c BLOCK 0 STREAMS s >\r\n",
                 false},
        // BLOCK among the keys after STREAMS is a key, not the option.
        WaitCase{"XreadBlockAfterStreams",
                 "XREAD",
                 {"STREAMS", "BLOCK", "1000", "0", "0"},
                 "XREAD STREAMS BLOCK 1000 0 0\r\n",
                 true},
        WaitCase{"XreadWithoutBlock", "XREAD", {"STREAMS", "s", "0"}, "XREAD STREAMS s 0\r\n", true},
        WaitCase{"WaitMilliseconds", "WAIT", {"1", "1000"}, "WAIT 1 1000\r\n", false},
        WaitCase{"BlpopWaitNotANumber", "BLPOP", {"k", "soon"}, "BLPOP k soon\r\n", true},
        WaitCase{"BlpopNegativeWait", "BLPOP", {"k", "-1"}, "BLPOP k -1\r\n", true},
        WaitCase{"GetDoesNotBlock", "GET", {"k"}, "GET k\r\n", true},
        WaitCase{"LpopDoesNotBlock", "LPOP", {"k", "1"}, "LPOP k 1\r\n", true}),
    CaseName());

TEST(BlockingWait, WithoutACommandTimeoutNothingBoundsTheExchange) {
  FakeServer server({Step::Lines(1), Step::Pause(kServerPause), Step::Send("*-1\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("BLPOP", {"k", "0.1"}), "*-1\r\n");
}

// A flush allows for the waits of every blocking line it writes.
TEST(BlockingWait, QueuedLinesAddTheirWaits) {
  FakeServer server(
      {Step::Lines(3), Step::Pause(kServerPause), Step::Send("*-1\r\n*-1\r\n$-1\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(kCommandTimeout);
  client.SetPipelineMode(true);
  // 200 ms and 200 ms on top of the command time-out: more than the server's pause, which
  // either wait alone is not.
  EXPECT_EQ(client.ExecuteCommand("BLPOP", {"k", "0.2"}), "+QUEUED\r\n");
  EXPECT_EQ(client.ExecuteCommand("BRPOP", {"k", "0.2"}), "+QUEUED\r\n");
  EXPECT_EQ(client.ExecuteCommand("GET", {"k"}), "+QUEUED\r\n");
  EXPECT_EQ(client.ProcessCommandQueue(), "*-1\r\n*-1\r\n$-1\r\n");
  EXPECT_EQ(server.Received(), "BLPOP k 0.2\r\nBRPOP k 0.2\r\nGET k\r\n");
}

TEST(CallTimeout, ReplacesTheCommandTimeoutForThatCallOnly) {
  FakeServer server({Step::Lines(1), Step::Pause(kServerPause), Step::Send("$-1\r\n"),
                     Step::Lines(1), Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(kCommandTimeout);
  // Zero: no time-out for this call, although the command time-out would have run out.
  EXPECT_EQ(client.ExecuteCommand("GET", {"k"}, 0ms), "$-1\r\n");
  EXPECT_EQ(client.GetCommandTimeout(), kCommandTimeout);
  // Shorter than the wait of the command: the call's time-out ends it.
  try {
    client.ExecuteCommand("BLPOP", {"k", "1"}, 100ms);
    ADD_FAILURE() << "a silent server answered";
  } catch (const TimeoutError& error) {
    // The system's text of ETIMEDOUT follows, in the process's locale.
    EXPECT_EQ(std::string(error.what()),
              "Timed out after 100 ms waiting for the server; the command may have run on the "
              "server; connection closed: " +
                  std::error_code(ETIMEDOUT, std::system_category()).message());
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.WaitForReceived(18), "GET k\r\nBLPOP k 1\r\n");
}

// Command reads the wait from its words as ExecuteCommand does, and takes a call's time-out.
TEST(CallTimeout, CommandTakesTheWaitOfItsWordsAndATimeoutOfItsOwn) {
  FakeServer server({Step::Lines(1), Step::Pause(kServerPause), Step::Send("*-1\r\n"),
                     Step::Lines(1), Step::Pause(kServerPause), Step::Send("$-1\r\n"),
                     Step::Lines(1), Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(kCommandTimeout);
  EXPECT_EQ(client.Command({"BLPOP", "k", "1"}).Kind(), ReplyKind::NilArray);
  EXPECT_EQ(client.Command({"GET", "k"}, 0ms).Kind(), ReplyKind::Nil);
  EXPECT_THROW(client.Command({"GET", "k"}, -1ms), std::invalid_argument);
  EXPECT_THROW(client.Command({"BLPOP", "k", "1"}, 100ms), TimeoutError);
  EXPECT_EQ(server.WaitForReceived(29), "BLPOP k 1\r\nGET k\r\nBLPOP k 1\r\n");
}

TEST(CallTimeout, IsWrittenAloneInPipelineModeAndNegativeIsRefused) {
  FakeServer server(Exchange(1, "+v\r\n"));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  EXPECT_EQ(client.ExecuteCommand("SET", {"a", "1"}), "+QUEUED\r\n");
  EXPECT_THROW(client.ExecuteCommand("GET", {"k"}, -1ms), std::invalid_argument);
  EXPECT_EQ(client.ExecuteCommand("GET", {"k"}, 1s), "+v\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 1);
  EXPECT_EQ(server.WaitForReceived(7), "GET k\r\n");
}

// Against the development server, whose BLPOP waits as a real server's does.
TEST(BlockingWaitRoundTrip, EndsWithTheServersAnswerUnlessTheCallsTimeoutIsShorter) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(kCommandTimeout);
  // The wait runs out on the server: its nil, not the time-out.
  EXPECT_EQ(client.ExecuteCommand("BLPOP", {"q", "1"}), "*-1\r\n");
  // Woken by a push from a second client (made while it waits, or before: either way the
  // element is its answer).
  std::thread pusher([&] {
    std::this_thread::sleep_for(100ms);
    TarvishClient second("127.0.0.1", server.Port());
    second.ExecuteCommand("RPUSH", {"q", "element"});
  });
  const std::string woken = client.ExecuteCommand("BLPOP", {"q", "5"});
  pusher.join();
  EXPECT_EQ(woken, "*2\r\n+q\r\n+element\r\n");
  // A time-out of the call's own, shorter than the wait, ends it.
  EXPECT_THROW(client.ExecuteCommand("BLPOP", {"q", "1"}, 100ms), TimeoutError);
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
}  // namespace tarvish::testing
