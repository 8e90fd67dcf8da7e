// The limits of bytes per reply and per exchange, lowered so that small replies reach them: a
// reply at a limit is taken, one byte more fails with the limit named, and the connection is
// closed. The bytes of the replies, not their values, count.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "FakeServer.h"

namespace tarvish::testing {
namespace {

// Holds the 16 that the test sets with SetMaxReplyBytes, so the two change together. It is
// compared as a prefix of what(), so text the client adds after it does not matter.
const std::string kOverReply =
    "Reply from server passes this client's limit of 16 bytes for one reply; connection closed "
    "(the limit is raised with SetMaxReplyBytes, NativeSetMaxReplyBytes or --max-reply-bytes)";
const std::string kOverExchange =
    "Replies from server pass this client's limit of 40 bytes for one exchange; connection "
    "closed (the limit is raised with SetMaxExchangeBytes, NativeSetMaxExchangeBytes or "
    "--max-exchange-bytes)";

struct LimitCase {
  const char* name;
  // Also the number of commands queued and of lines the server awaits before it sends.
  std::size_t lines;    // GET lines in the batch
  std::string replies;  // all of them, in one send
  std::string error;    // empty: taken
};

class ReplyLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ReplyLimits, TakeRepliesUpToTheLimitAndFailPastIt) {
  const LimitCase& c = GetParam();
  std::vector<Step> script = {Step::Lines(c.lines), Step::Send(c.replies)};
  // A taken batch leaves the client connected, and the only call after it that can still send a
  // line is Dispose, so one more exchange is scripted for it.
  if (c.error.empty()) {
    script.push_back(Step::Lines(1));
    script.push_back(Step::Send("+OK\r\n"));
  }
  FakeServer server(script);
  TarvishClient client("127.0.0.1", server.Port());
  client.SetMaxReplyBytes(16);
  // Two replies of 16 bytes leave 40 - 32 = 8 for a third, so a batch can pass this limit while
  // each reply keeps within its own.
  client.SetMaxExchangeBytes(40);
  client.SetPipelineMode(true);
  for (std::size_t i = 0; i < c.lines; ++i) client.ExecuteCommand("get", {"k"});
  if (c.error.empty()) {
    EXPECT_EQ(client.ProcessCommandQueue(), c.replies);
    EXPECT_TRUE(client.IsConnected());
  } else {
    try {
      client.ProcessCommandQueue();
      ADD_FAILURE() << "the replies were taken";
    } catch (const ReplyTooLargeError& error) {
      // Another exception type would escape the handler and fail the test, so the type, the text
      // and the code are all pinned.
      EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error);
      EXPECT_EQ(ErrorCodeOf(error), ErrorCode::kReplyTooLarge);
    }
    EXPECT_FALSE(client.IsConnected());
  }
  client.Dispose();
}

const std::string k16 = "+1234567890123\r\n";  // 16 bytes with its CR LF
const std::string k17 = "+12345678901234\r\n";

// A claimed length counts before its bytes arrive: "$11" needs 5 + 11 + 2 = 18 bytes and fails on
// its header alone, while "$9" makes 15. "*4" could still fit with elements of three bytes, 4 + 12
// = 16, but its elements of four bring it to 20. "*7" cannot fit, at 4 + 21 = 25. In the last
// batch "$6" claims 4 + 6 + 2 = 12 bytes, fine for one reply, but 32 + 12 = 44 passes 40.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyLimits,
    ::testing::Values(
        LimitCase{"LineAtTheLimit", 1, k16, ""}, LimitCase{"LineOneBytePast", 1, k17, kOverReply},
        LimitCase{"BulkWithinTheLimit", 1, "$9\r\n012345678\r\n", ""},
        LimitCase{"BulkClaimingOneBytePast", 1, "$11\r\n", kOverReply},
        LimitCase{"ArrayOfSmallElementsPast", 1, "*4\r\n:1\r\n:2\r\n:3\r\n:4\r\n", kOverReply},
        LimitCase{"ArrayClaimingMoreElementsThanFit", 1, "*7\r\n", kOverReply},
        LimitCase{"LineWithoutItsEndPast", 1, "+123456789012345678", kOverReply},
        LimitCase{"SecondReplyOfABatchPast", 2, ":1\r\n" + k17, kOverReply},
        LimitCase{"BatchAtTheExchangeLimit", 3, k16 + k16 + "+12345\r\n", ""},
        LimitCase{"BatchOneBytePastTheExchangeLimit", 3, k16 + k16 + "+123456\r\n", kOverExchange},
        LimitCase{"BatchClaimingPastTheExchangeLimit", 3, k16 + k16 + "$6\r\n", kOverExchange}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReplyLimits, AreSetWithinTheirBounds) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.GetMaxReplyBytes(), std::int64_t{1} << 30);
  EXPECT_EQ(client.GetMaxExchangeBytes(), std::int64_t{4} << 30);
  EXPECT_THROW(client.SetMaxReplyBytes(0), std::invalid_argument);
  EXPECT_THROW(client.SetMaxExchangeBytes(-1), std::invalid_argument);
  // A refused value leaves the limit as it was.
  EXPECT_EQ(client.GetMaxReplyBytes(), std::int64_t{1} << 30);
  // A value above the ceiling is not refused but lowered to kMostExchangeBytes, for both limits.
  client.SetMaxReplyBytes(std::int64_t{1} << 40);
  client.SetMaxExchangeBytes(std::int64_t{1} << 40);
  EXPECT_EQ(client.GetMaxReplyBytes(), TarvishClient::kMostExchangeBytes);
  EXPECT_EQ(client.GetMaxExchangeBytes(), TarvishClient::kMostExchangeBytes);
  client.Dispose();
}

}  // namespace
}  // namespace tarvish::testing
