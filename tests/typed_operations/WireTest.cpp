// The typed operations against the scripted fake server: the exact bytes each one writes, the
// result it makes of a reply, and what it does when only queued, not connected or handed a line
// break.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "OperationCall.h"

namespace tarvish::testing {
namespace {

// A failing case is shown by its name.
using tarvish::testing::PrintTo;

// The two ends of the 32-bit range go through ListRange and ListPosition below. Their expected
// lines spell the digits out by hand, -2147483648 and 2147483647, so the client's number
// formatting is checked against fixed text and not against another formatter.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// ---- Words on the wire, and the result of one reply ----

struct WireCase {
  // Becomes the last part of the test's name through the lambda that closes the suite, so it must
  // be unique in the list and hold only letters, digits and underscores, as GoogleTest demands of
  // parameter names.
  const char* name;
  // Runs several times per case, each time on a new client, so it must not depend on what an
  // earlier run left behind.
  OperationCall call;
  // Each line must carry its closing CR LF: the queue test counts these pairs to learn how many
  // lines the server has to read.
  std::string wire;            // every byte the operation writes
  // Raw reply bytes with their own line ends. A case that writes two lines puts both replies here,
  // one after the other, in the order of the lines.
  std::string reply;           // what the server answers
  // Compared only when the operation runs on its own; the queue test drops the result. Refusals
  // show here as plain values: an error reply gives false for HashMultiSet, 0 for a push and -1
  // for ListPosition.
  std::string shown;           // the result, as Show renders it
  // Set it when the call fixes its own batch size, because lines already waiting would count
  // towards that batch and move the point at which it is sent.
  bool batchesItself = false;  // the call sets a batch size of its own
};

// Holds no state: every test body builds its own server and client, so cases can't affect one
// another. Each WireCase runs through both tests below.
class WireLine : public ::testing::TestWithParam<WireCase> {};

// The client is destroyed without Dispose, which sends nothing, so the recorded bytes are
// exactly the operation's line.
TEST_P(WireLine, IsExactAndTheReplyGivesTheResult) {
  const WireCase& c = GetParam();
  // The server comes first because the client needs its port, and it stays outside the inner block
  // so that it outlives the client and can still be asked for the bytes.
  FakeServer server(Exchange(1, c.reply));
  std::string shown;
  {
    // The client lives only in this block. It has to be gone before WaitForClose is called below,
    // while the result is kept in the string declared outside.
    TarvishClient client("127.0.0.1", server.Port());
    shown = c.call(client);
  }
  // Visible writes control characters as escapes, so a missing or doubled CR LF can be read in the
  // failure message.
  EXPECT_EQ(Visible(server.WaitForClose()), Visible(c.wire));
  EXPECT_EQ(shown, c.shown);
}

// Queued in pipeline mode, a line is built by the queue's own path (the typed operations' names
// as they were compiled, the arguments looked at in place): flushed, it is the very line the
// operation writes on its own, as the first line of a queue that has yet to grow, and after
// one and after many queued lines.
TEST_P(WireLine, QueuedAndFlushedIsTheSameLine) {
  const WireCase& c = GetParam();
  // The line that ExecuteCommand("set", {"queued", "1"}) must produce: the command name is given
  // in lower case and goes out in upper case.
  const std::string earlier = "SET queued 1\r\n";
  // A call that sets a batch size of its own is queued alone.
  const std::vector<std::size_t> queuedBefores =
      c.batchesItself ? std::vector<std::size_t>{0} : std::vector<std::size_t>{0, 1, 40};
  for (const std::size_t queuedBefore : queuedBefores) {
    // All rounds share the same assertion, so without this note a failure wouldn't tell which
    // queue length caused it.
    SCOPED_TRACE(std::to_string(queuedBefore) + " lines queued before");
    std::string replies;
    // Replies are matched to lines by order, so each earlier SET needs its own +OK ahead of the
    // reply under test.
    for (std::size_t i = 0; i < queuedBefore; ++i) replies += "+OK\r\n";
    if (!c.wire.empty()) replies += c.reply;
    // With 40 lines before it, StringSet gives 40 + 1 = 41; the case that batches itself gives 0 +
    // 2 = 2. Escapes inside a quoted argument are backslash text, not real CR LF pairs, and add
    // nothing.
    const std::size_t lines = queuedBefore + CountCrLf(c.wire);
    // With no lines to expect, the script is left empty, so the server has no step waiting for
    // input that would never come.
    FakeServer server(lines == 0 ? std::vector<Step>{} : Exchange(lines, replies));
    std::string expected;
    {
      TarvishClient client("127.0.0.1", server.Port());
      client.SetCommandTimeout(std::chrono::seconds(10));  // a line too few ends, not hangs
      client.SetPipelineMode(true);
      for (std::size_t i = 0; i < queuedBefore; ++i) client.ExecuteCommand("set", {"queued", "1"});
      // The result is ignored, since a line that is merely queued has no reply yet to make one
      // from.
      c.call(client);
      // Sends what is still queued. Destroying the client sends nothing, so without this call the
      // waiting lines would be lost.
      client.ProcessCommandQueue();
    }
    // For one earlier line and StringSet the whole expectation is "SET queued 1\r\nSET k v\r\n".
    for (std::size_t i = 0; i < queuedBefore; ++i) expected += earlier;
    EXPECT_EQ(Visible(server.WaitForClose()), Visible(expected + c.wire));
  }
}

// The lambdas capture nothing and pass spans, which own no data, so these vectors stand at
// namespace scope and outlive every call.
const std::vector<std::string> kPushed = {"x y", "z"};
// The empty element sits in the middle to show that it goes out as "" and isn't dropped between
// its neighbours.
const std::vector<std::string_view> kPushedViews = {"a", "", "c"};

// ListPosition leaves out what equals its defaults: (2, 0) sends only RANK 2, (1, 10) only MAXLEN
// 10, and (1, -3) neither, while rank 0 is sent for the server to refuse. Some replies are odd on
// purpose, to pin down how they are read: "+OKAY" counts as success but "+ok" doesn't, and ":+2"
// and ": 3 " are still numbers.
INSTANTIATE_TEST_SUITE_P(
    EveryOperation, WireLine,
    ::testing::Values(
        // Strings and keys
        WireCase{"StringSet", [](TarvishClient& c) { return Show(c.StringSet("k", "v")); },
                 "SET k v\r\n", "+OK\r\n", "true"},
        WireCase{"StringSetQuoted",
                 [](TarvishClient& c) { return Show(c.StringSet("my key", "it's")); },
                 "SET \"my key\" \"it's\"\r\n", "+OKAY\r\n", "true"},
        // Data goes out as given: a JSON string keeps its quotes, an escape stays an escape.
        WireCase{"StringSetPreQuotedValue",
                 [](TarvishClient& c) { return Show(c.StringSet("j", "\"hello\"")); },
                 "SET j \"\\\"hello\\\"\"\r\n", "+OK\r\n", "true"},
        WireCase{"ListRightPushPreQuotedWithLineBreakEscapes",
                 [](TarvishClient& c) { return Show(c.ListRightPush("l", {R"("a\r\nb")"})); },
                 "RPUSH l \"\\\"a\\\\r\\\\nb\\\"\"\r\n", ":1\r\n", "1"},
        WireCase{"StringSetIllFormedUtf8",
                 [](TarvishClient& c) { return Show(c.StringSet("k", "\xFF\xFE")); },
                 "SET k \xEF\xBF\xBD\xEF\xBF\xBD\r\n", "+OK\r\n", "true"},
        WireCase{"StringSetEmptyValue", [](TarvishClient& c) { return Show(c.StringSet("k", "")); },
                 "SET k \"\"\r\n", "+ok\r\n", "false"},
        WireCase{"StringGet", [](TarvishClient& c) { return Show(c.StringGet("k")); }, "GET k\r\n",
                 "+hello world\r\n", "\"hello world\""},
        WireCase{"StringGetBulk", [](TarvishClient& c) { return Show(c.StringGet("k")); },
                 "GET k\r\n", "$5\r\nhello\r\n", "\"hello\""},
        // The last line of a batch: its reply is found in the decoded text, in which the
        // earlier reply's ill-formed bytes became longer U+FFFD sequences.
        WireCase{"StringGetAfterAReplyOfIllFormedUtf8",
                 [](TarvishClient& c) {
                   c.SetPipelineMode(true);
                   // The second command fills the batch, so StringGet sends both lines itself and
                   // can return a real value although the client is in pipeline mode.
                   c.SetBatchSize(2);
                   // Its reply is 6 bytes on the wire but 10 once decoded, as FF and FE each
                   // become three bytes. An offset counted in raw bytes would therefore miss the
                   // start of "+value".
                   c.ExecuteCommand("get", {"a"});
                   return Show(c.StringGet("k"));
                 },
                 "GET a\r\nGET k\r\n", "+a\xFF\xFE\r\n+value\r\n", "\"value\"", true},
        WireCase{"Delete", [](TarvishClient& c) { return Show(c.Delete("k")); }, "DEL k\r\n",
                 ":1\r\n", "1"},
        WireCase{"Keys", [](TarvishClient& c) { return Show(c.Keys("user:*")); }, "KEYS user:*\r\n",
                 "+user:1\nuser:2\r\n", "[user:1, user:2]"},
        // Hashes
        WireCase{"HashSetNew", [](TarvishClient& c) { return Show(c.HashSet("k", "f", "v")); },
                 "HSET k f v\r\n", ":1\r\n", "true"},
        WireCase{"HashSetUpdate", [](TarvishClient& c) { return Show(c.HashSet("k", "f", "v")); },
                 "HSET k f v\r\n", ":0\r\n", "false"},
        WireCase{"HashGet", [](TarvishClient& c) { return Show(c.HashGet("k", "f")); },
                 "HGET k f\r\n", "+blue\r\n", "\"blue\""},
        WireCase{"HashDelete", [](TarvishClient& c) { return Show(c.HashDelete("k", "f")); },
                 "HDEL k f\r\n", ":1\r\n", "true"},
        WireCase{"HashFieldExists",
                 [](TarvishClient& c) { return Show(c.HashFieldExists("k", "f")); },
                 "HEXISTS k f\r\n", ":10\r\n", "true"},
        WireCase{"HashGetAll", [](TarvishClient& c) { return Show(c.HashGetAll("k")); },
                 "HGETALL k\r\n", "*4\r\n+name\r\n+Ann\r\n+age\r\n+7\r\n", "{name: Ann, age: 7}"},
        WireCase{"HashMultiSet",
                 [](TarvishClient& c) {
                   return Show(c.HashMultiSet("k", {{"a", "1"}, {"b", "2"}}));
                 },
                 "HMSET k a 1 b 2\r\n", "+OK\r\n", "true"},
        WireCase{"HashMultiSetEmpty",
                 [](TarvishClient& c) { return Show(c.HashMultiSet("k", FieldMap{})); },
                 "HMSET k\r\n", "-ERR wrong number of arguments\r\n", "false"},
        WireCase{"HashMultiSetInMapOrder",
                 [](TarvishClient& c) {
                   // A repeated field keeps its first place and takes its last value, so b comes
                   // out once, as 3, and still ahead of a: the map is not sorted.
                   return Show(c.HashMultiSet("k", {{"b", "1"}, {"a", "2"}, {"b", "3"}}));
                 },
                 "HMSET k b 3 a 2\r\n", "+OK\r\n", "true"},
        WireCase{"HashMultiSetEmptyValues",
                 [](TarvishClient& c) {
                   // Empty values must be written as "". If they were dropped, the line would read
                   // "a b c x" and pair a with b.
                   return Show(c.HashMultiSet("k", {{"a", ""}, {"b", ""}, {"c", "x"}}));
                 },
                 "HMSET k a \"\" b \"\" c x\r\n", "+OK\r\n", "true"},
        WireCase{"HashMultiSetSpansRepeatedFieldGoesAsGiven",
                 [](TarvishClient& c) {
                   // Fields and values are paired by index. Unlike the map overload, this one
                   // merges nothing, so b is sent twice, with 1 and then with 3.
                   const std::vector<std::string_view> fields = {"b", "a b", "b"};
                   const std::vector<std::string_view> values = {"1", "", "3"};
                   return Show(c.HashMultiSet("k", fields, values));
                 },
                 "HMSET k b 1 \"a b\" \"\" b 3\r\n", "+OK\r\n", "true"},
        // The raw command with data arguments: a quoted token keeps its quotes.
        WireCase{"ExecuteCommandArgv",
                 [](TarvishClient& c) {
                   // Returns the raw reply, line end included, so it is rendered with Visible and
                   // not with Show.
                   return Visible(c.ExecuteCommandArgv("set", {"k", "\"v w\"", "it's", ""}));
                 },
                 "SET k \"\\\"v w\\\"\" \"it's\" \"\"\r\n", "+OK\r\n", "+OK\\r\\n"},
        // Lists
        WireCase{"ListLeftPush",
                 [](TarvishClient& c) {
                   // The values stay in the order given; the client doesn't reverse them to make
                   // up for pushing at the head.
                   return Show(c.ListLeftPush("k", {"a", "b", "c"}));
                 },
                 "LPUSH k a b c\r\n", ":3\r\n", "3"},
        WireCase{"ListRightPush",
                 [](TarvishClient& c) {
                   return Show(c.ListRightPush("k", {"a", "b", "c"}));
                 },
                 "RPUSH k a b c\r\n", ":3\r\n", "3"},
        WireCase{"ListLeftPushNothing",
                 [](TarvishClient& c) { return Show(c.ListLeftPush("k", {})); }, "LPUSH k\r\n",
                 "-ERR wrong number of arguments\r\n", "0"},
        WireCase{"ListRightPushNothing",
                 [](TarvishClient& c) { return Show(c.ListRightPush("k", {})); }, "RPUSH k\r\n",
                 "-ERR wrong number of arguments\r\n", "0"},
        WireCase{"ListLeftPushEmptyValue",
                 [](TarvishClient& c) { return Show(c.ListLeftPush("k", {""})); },
                 "LPUSH k \"\"\r\n", ":1\r\n", "1"},
        WireCase{"ListLeftPushStrings",
                 [](TarvishClient& c) {
                   // The explicit span selects the overload for std::string elements; "x y" needs
                   // quotes for its space, while z goes bare.
                   return Show(c.ListLeftPush("k", std::span<const std::string>(kPushed)));
                 },
                 "LPUSH k \"x y\" z\r\n", ":2\r\n", "2"},
        WireCase{"ListRightPushStrings",
                 [](TarvishClient& c) {
                   return Show(c.ListRightPush("k", std::span<const std::string>(kPushed)));
                 },
                 "RPUSH k \"x y\" z\r\n", ":+2\r\n", "2"},
        WireCase{"ListRightPushViews",
                 [](TarvishClient& c) {
                   return Show(
                       c.ListRightPush("k", std::span<const std::string_view>(kPushedViews)));
                 },
                 "RPUSH k a \"\" c\r\n", ": 3 \r\n", "3"},
        WireCase{"ListLeftPop", [](TarvishClient& c) { return Show(c.ListLeftPop("k")); },
                 "LPOP k\r\n", "+a \r\n", "\"a \""},
        WireCase{"ListRightPop", [](TarvishClient& c) { return Show(c.ListRightPop("k")); },
                 "RPOP k\r\n", "+hello world\r\n", "\"hello world\""},
        WireCase{"ListLength", [](TarvishClient& c) { return Show(c.ListLength("k")); },
                 "LLEN k\r\n", ":2\r\n", "2"},
        WireCase{"ListRange", [](TarvishClient& c) { return Show(c.ListRange("k", 0, -1)); },
                 "LRANGE k 0 -1\r\n", "*2\r\n+a\r\n+b\r\n", "[a, b]"},
        WireCase{"ListRangeExtremes",
                 [](TarvishClient& c) { return Show(c.ListRange("k", kMin, kMax)); },
                 "LRANGE k -2147483648 2147483647\r\n", "*0\r\n", "[]"},
        WireCase{"ListIndex", [](TarvishClient& c) { return Show(c.ListIndex("k", -2)); },
                 "LINDEX k -2\r\n", "+x\r\n", "\"x\""},
        WireCase{"ListSet", [](TarvishClient& c) { return Show(c.ListSet("k", 3, "v")); },
                 "LSET k 3 v\r\n", "+OK\r\n", "true"},
        WireCase{"ListPosition", [](TarvishClient& c) { return Show(c.ListPosition("k", "e")); },
                 "LPOS k e\r\n", ":0\r\n", "0"},
        WireCase{"ListPositionRank2",
                 [](TarvishClient& c) { return Show(c.ListPosition("k", "e", 2, 0)); },
                 "LPOS k e RANK 2\r\n", ":4\r\n", "4"},
        WireCase{"ListPositionMaxlen10",
                 [](TarvishClient& c) { return Show(c.ListPosition("k", "e", 1, 10)); },
                 "LPOS k e MAXLEN 10\r\n", "$-1\r\n", "-1"},
        WireCase{"ListPositionRankMinus1Maxlen5",
                 [](TarvishClient& c) { return Show(c.ListPosition("k", "e", -1, 5)); },
                 "LPOS k e RANK -1 MAXLEN 5\r\n", ":7\r\n", "7"},
        WireCase{"ListPositionRank0",
                 [](TarvishClient& c) { return Show(c.ListPosition("k", "e", 0, 0)); },
                 "LPOS k e RANK 0\r\n", "-ERR RANK can't be zero\r\n", "-1"},
        WireCase{"ListPositionNegativeMaxlen",
                 [](TarvishClient& c) { return Show(c.ListPosition("k", "e", 1, -3)); },
                 "LPOS k e\r\n", "*-1\r\n", "-1"},
        WireCase{"ListPositionExtremes",
                 [](TarvishClient& c) { return Show(c.ListPosition("k", "e", kMin, kMax)); },
                 "LPOS k e RANK -2147483648 MAXLEN 2147483647\r\n", ":0\r\n", "0"},
        WireCase{"ListTrim", [](TarvishClient& c) { return Show(c.ListTrim("k", 0, -1)); },
                 "LTRIM k 0 -1\r\n", "+OK\r\n", "true"},
        WireCase{"ListRemove", [](TarvishClient& c) { return Show(c.ListRemove("k", 0, "v")); },
                 "LREM k 0 v\r\n", ":2\r\n", "2"},
        WireCase{"ListRemoveFromTail",
                 [](TarvishClient& c) { return Show(c.ListRemove("k", -2, "v")); },
                 "LREM k -2 v\r\n", ":1\r\n", "1"}),
    [](const ::testing::TestParamInfo<WireCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarvish::testing
