// Code of the caller's that a client's call runs, against the scripted fake server: a value
// block that fails while the reply arrives closes the connection, whatever it raised, so the
// rest of the reply is never read as the next command's; an element sink or a value block that
// calls its own client is refused (MisuseError, nothing sent), and the call it was part of
// fails too, even when the sink caught the refusal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>
#include <tarvish/ValueBlock.h>

#include "CaseName.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

// A block over a std::string that calls `onResize` before each Resize takes effect.
class HookedBlock final : public ValueBlock {
 public:
  explicit HookedBlock(std::function<void(std::size_t capacity)> onResize)
      : onResize_(std::move(onResize)) {}
  char* Resize(std::size_t size, std::size_t capacity) override {
    onResize_(capacity);
    text.reserve(capacity);
    text.resize(size);
    return text.data();
  }
  std::string text;

 private:
  std::function<void(std::size_t)> onResize_;
};

// A value of 100,000 bytes that arrives in pieces of 16 KiB, so the block grows while it comes.
std::vector<std::string> LargeValueInPieces() {
  const std::string reply = "$100000\r\n" + std::string(100000, 'v') + "\r\n";
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < reply.size(); at += 16384)
    pieces.push_back(reply.substr(at, 16384));
  return pieces;
}

struct FailureCase {
  const char* name;
  std::function<void()> fail;
};

class BlockThatFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BlockThatFails, WhileTheReplyArrivesClosesTheConnection) {
  FakeServer server(PiecesThenPong(LargeValueInPieces()));
  TarvishClient client("127.0.0.1", server.Port());
  HookedBlock block([&](std::size_t capacity) {
    if (capacity > 30000) GetParam().fail();
  });
  EXPECT_ANY_THROW(client.StringGetInto("k", block));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.ExecuteCommand("ping"), NotConnectedError);
  EXPECT_EQ(server.WaitForClose(), "GET k\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockThatFails,
    ::testing::Values(FailureCase{"OutOfMemory", [] { throw std::bad_alloc(); }},
                      FailureCase{"Quota", [] { throw std::length_error("quota"); }},
                      FailureCase{"NoStandardException", [] { throw 7; }}),
    CaseName());

const std::string kInner =
    "The client was called from inside an element sink or value block of its own call; nothing "
    "was sent";
const std::string kOuter =
    "An element sink or value block called the client whose call it was part of; that call "
    "fails";

// What code of the caller's does with its own client, whether it catches the refusal, and what
// the outer call raises.
struct ReentryCase {
  const char* name;
  bool fromBlock;  // else from an element sink
  std::function<void(TarvishClient&)> call;
  bool catches;
  std::string inner;  // what the refused call raised ("": nothing, it cannot raise)
  std::string outer;
  bool connectedAfter;
  // The outer call fills a batch of two in pipeline mode, after one line queued before it, so
  // that a line from inside would otherwise be queued (LRANGE only).
  bool pipelined = false;
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(Reentry, IsRefusedAndFailsTheOuterCall) {
  const ReentryCase& c = GetParam();
  const std::string reply = c.fromBlock ? "$5\r\nhello\r\n" : "*2\r\n+a\r\n+b\r\n";
  const std::string line = std::string(c.pipelined ? "SET a 1\r\n" : "") +
                           (c.fromBlock ? "GET k\r\n" : "LRANGE k 0 -1\r\n");
  FakeServer server({Step::Lines(c.pipelined ? 2 : 1),
                     Step::Send((c.pipelined ? "+OK\r\n" : "") + reply), Step::Lines(1),
                     Step::Send("+PONG\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  // Only so that a client that sent from inside fails instead of waiting for good.
  client.SetCommandTimeout(std::chrono::seconds(5));
  if (c.pipelined) {
    client.SetPipelineMode(true);
    client.SetBatchSize(2);
    client.ExecuteCommand("set", {"a", "1"});
  }
  std::string inner;
  const auto callInside = [&] {
    try {
      c.call(client);
    } catch (const MisuseError& error) {
      inner = error.what();
      if (!c.catches) throw;
    }
  };
  class CallingSink final : public ElementSink {
   public:
    explicit CallingSink(std::function<void()> call) : call_(std::move(call)) {}
    void Count(std::size_t) override {}
    void Element(std::string_view) override { call_(); }

   private:
    std::function<void()> call_;
  } sink(callInside);
  HookedBlock block([&](std::size_t) { callInside(); });
  try {
    if (c.fromBlock) {
      client.StringGetInto("k", block);
    } else {
      client.ListRangeInto("k", 0, -1, sink);
    }
    ADD_FAILURE() << "the outer call did not fail";
  } catch (const MisuseError& error) {
    EXPECT_EQ(error.what(), c.outer);
    EXPECT_EQ(ErrorCodeOf(error), ErrorCode::kMisuse);
  }
  EXPECT_EQ(inner, c.inner);
  EXPECT_EQ(client.IsPipelineMode(), c.pipelined);
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  EXPECT_EQ(client.IsConnected(), c.connectedAfter);
  if (c.connectedAfter) {
    EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
    EXPECT_EQ(server.WaitForReceived(line.size() + 6), line + "PING\r\n");
  } else {
    EXPECT_EQ(server.WaitForClose(), line);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reentry,
    ::testing::Values(ReentryCase{"SinkReadsAValueAndCatches", false,
                                  [](TarvishClient& client) { client.StringGet("x"); }, true,
                                  kInner, kOuter, true},
                      ReentryCase{"SinkReadsAnotherList", false,
                                  [](TarvishClient& client) {
                                    class Dropping final : public ElementSink {
                                      void Count(std::size_t) override {}
                                      void Element(std::string_view) override {}
                                    } dropping;
                                    client.ListRangeInto("x", 0, -1, dropping);
                                  },
                                  false, kInner, kInner, true},
                      ReentryCase{"SinkQueuesInPipelineMode", false,
                                  [](TarvishClient& client) { client.StringSet("x", "1"); }, true,
                                  kInner, kOuter, true, true},
                      ReentryCase{"SinkSwitchesPipelineModeOn", false,
                                  [](TarvishClient& client) { client.SetPipelineMode(true); }, true,
                                  "", kOuter, true},
                      ReentryCase{"SinkDisposes", false,
                                  [](TarvishClient& client) { client.Dispose(); }, true, "", kOuter,
                                  true},
                      ReentryCase{"BlockPingsAndCatches", true,
                                  [](TarvishClient& client) { client.ExecuteCommand("ping"); },
                                  true, kInner, kOuter, true},
                      ReentryCase{"BlockFlushesTheQueue", true,
                                  [](TarvishClient& client) { client.ProcessCommandQueue(); }, true,
                                  kInner, kOuter, true},
                      // Raised out of the block while the exchange runs: the connection closes, as
                      // for any failure of a block.
                      ReentryCase{"BlockReadsAValue", true,
                                  [](TarvishClient& client) { client.TryStringGet("x"); }, false,
                                  kInner, kInner, false}),
    CaseName());

}  // namespace
}  // namespace tarvish::testing
