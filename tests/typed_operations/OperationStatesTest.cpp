// Every typed operation in the states of the client that change its result: only queued in
// pipeline mode, a reply its rule does not match, not connected, a broken connection, and a
// line break in an argument.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "OperationCall.h"
#include "RespArray.h"

namespace tarvish::testing {
namespace {

// A failing case is shown by its name.
using tarvish::testing::PrintTo;

struct Operation {
  const char* name;
  OperationCall call;
  std::string queued;   // the result when the line was only queued ("+QUEUED\r\n")
  std::string neutral;  // the result when the reply does not match the rule
  bool catchesErrors = false;
};

const std::vector<Operation>& EveryOperation() {
  static const std::vector<Operation> operations = {
      {"StringSet", [](TarvishClient& c) { return Show(c.StringSet("k", "v")); }, "false", "false"},
      {"StringGet", [](TarvishClient& c) { return Show(c.StringGet("k")); }, "\"QUEUED\"", "\"\""},
      {"Delete", [](TarvishClient& c) { return Show(c.Delete("k")); }, "0", "0"},
      {"Keys", [](TarvishClient& c) { return Show(c.Keys("*")); }, "[QUEUED]", "[]", true},
      {"HashSet", [](TarvishClient& c) { return Show(c.HashSet("k", "f", "v")); }, "false",
       "false"},
      {"HashGet", [](TarvishClient& c) { return Show(c.HashGet("k", "f")); }, "\"QUEUED\"", "\"\""},
      {"HashDelete", [](TarvishClient& c) { return Show(c.HashDelete("k", "f")); }, "false",
       "false"},
      {"HashFieldExists", [](TarvishClient& c) { return Show(c.HashFieldExists("k", "f")); },
       "false", "false"},
      {"HashGetAll", [](TarvishClient& c) { return Show(c.HashGetAll("k")); }, "{}", "{}"},
      {"HashMultiSet",
       [](TarvishClient& c) {
         return Show(c.HashMultiSet("k", {{"a", "1"}}));
       },
       "false", "false"},
      {"ListLeftPush", [](TarvishClient& c) { return Show(c.ListLeftPush("k", {"a"})); }, "0", "0"},
      {"ListRightPush", [](TarvishClient& c) { return Show(c.ListRightPush("k", {"a"})); }, "0",
       "0"},
      {"ListLeftPop", [](TarvishClient& c) { return Show(c.ListLeftPop("k")); }, "\"QUEUED\"",
       "\"\""},
      {"ListRightPop", [](TarvishClient& c) { return Show(c.ListRightPop("k")); }, "\"QUEUED\"",
       "\"\""},
      {"ListLength", [](TarvishClient& c) { return Show(c.ListLength("k")); }, "0", "0"},
      {"ListRange", [](TarvishClient& c) { return Show(c.ListRange("k", 0, -1)); }, "[]", "[]"},
      {"ListIndex", [](TarvishClient& c) { return Show(c.ListIndex("k", 0)); }, "\"QUEUED\"",
       "\"\""},
      {"ListSet", [](TarvishClient& c) { return Show(c.ListSet("k", 0, "v")); }, "false", "false"},
      {"ListPosition", [](TarvishClient& c) { return Show(c.ListPosition("k", "e")); }, "-1", "-1"},
      {"ListTrim", [](TarvishClient& c) { return Show(c.ListTrim("k", 0, -1)); }, "false", "false"},
      {"ListRemove", [](TarvishClient& c) { return Show(c.ListRemove("k", 0, "v")); }, "0", "0"},
  };
  return operations;
}

class EachOperation : public ::testing::TestWithParam<Operation> {};

INSTANTIATE_TEST_SUITE_P(Typed, EachOperation, ::testing::ValuesIn(EveryOperation()),
                         [](const ::testing::TestParamInfo<Operation>& param) {
                           return std::string(param.param.name);
                         });

// With the default batch size of 1000 a single line is only queued: the rule then reads the
// placeholder reply, and nothing reaches the server.
TEST_P(EachOperation, OnlyQueuedInPipelineModeReadsThePlaceholder) {
  const Operation& op = GetParam();
  FakeServer server({});
  {
    TarvishClient client("127.0.0.1", server.Port());
    client.SetPipelineMode(true);
    EXPECT_EQ(op.call(client), op.queued);
    EXPECT_EQ(client.GetQueuedCommandCount(), 1);
  }
  EXPECT_EQ(server.WaitForClose(), "");
}

// An error reply and both nil replies match no rule of any operation.
TEST_P(EachOperation, ReplyThatMatchesNoRuleGivesTheNeutralResult) {
  const Operation& op = GetParam();
  const std::vector<std::string> replies = {
      "-ERR something went wrong\r\n",
      "-WRONGTYPE Operation against a key holding the wrong kind of value\r\n",
      "$-1\r\n",
      "*-1\r\n",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(Visible(reply));
    FakeServer server(Exchange(1, reply));
    TarvishClient client("127.0.0.1", server.Port());
    EXPECT_EQ(op.call(client), op.neutral);
  }
}

TEST_P(EachOperation, AfterDisposeRaisesNotConnectedAndSendsNothing) {
  const Operation& op = GetParam();
  FakeServer server(Exchange(1, "+OK\r\n"));
  TarvishClient client("127.0.0.1", server.Port());
  client.Dispose();
  if (op.catchesErrors) {
    EXPECT_EQ(op.call(client), op.neutral);
  } else {
    try {
      op.call(client);
      ADD_FAILURE() << "no error raised";
    } catch (const NotConnectedError& error) {
      EXPECT_STREQ(error.what(), "Not connected to server");
    }
  }
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
}

// The server aborts the connection, or closes it before the reply is whole, while the
// operation waits for its reply: a connection error, never a neutral result (Keys alone gives
// its empty list).
TEST_P(EachOperation, ConnectionFailurePassesThroughExceptForKeys) {
  const Operation& op = GetParam();
  const std::vector<std::vector<Step>> scripts = {
      {Step::Lines(1), Step::Reset()},
      {Step::Lines(1), Step::Close()},
      {Step::Lines(1), Step::Send("+hal"), Step::Close()},
      {Step::Lines(1), Step::Send("*2\r\n+a\r\n"), Step::Close()},
  };
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE("script " + std::to_string(i));
    FakeServer server(scripts[i]);
    TarvishClient client("127.0.0.1", server.Port());
    if (op.catchesErrors) {
      EXPECT_EQ(op.call(client), op.neutral);
    } else if (i == 0) {
      EXPECT_THROW(op.call(client), std::system_error);
    } else {
      EXPECT_THROW(op.call(client), ConnectionClosedError);
    }
    EXPECT_FALSE(client.IsConnected());
  }
}

// ---- Line breaks in arguments ----

struct LineBreakCase {
  const char* name;
  OperationCall call;
  std::vector<std::string> words;  // as the server must receive them
  std::string reply;
  std::string result;
};

class LineBreakArgument : public ::testing::TestWithParam<LineBreakCase> {};

// An argument holding CR or LF, which no inline line carries, goes out in the array form with
// exactly its bytes, and the reply is read by the operation's rule as any other.
TEST_P(LineBreakArgument, GoesOutInTheArrayForm) {
  const LineBreakCase& c = GetParam();
  const std::string wire = ArrayOf(c.words);
  FakeServer server(
      {Step::Bytes(wire.size()), Step::Send(c.reply), Step::Lines(1), Step::Send("+OK\r\n")});
  {
    TarvishClient client("127.0.0.1", server.Port());
    EXPECT_EQ(c.call(client), c.result);
    EXPECT_TRUE(client.IsConnected());
    client.Dispose();
  }
  EXPECT_EQ(server.WaitForClose(), wire + "QUIT\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Typed, LineBreakArgument,
    ::testing::Values(
        LineBreakCase{"StringSetValue",
                      [](TarvishClient& c) { return Show(c.StringSet("k", "line\r")); },
                      {"SET", "k", "line\r"},
                      "+OK\r\n",
                      "true"},
        LineBreakCase{"StringGetKey",
                      [](TarvishClient& c) { return Show(c.StringGet("\n")); },
                      {"GET", "\n"},
                      "+v\r\n",
                      "\"v\""},
        LineBreakCase{"KeysPattern",
                      [](TarvishClient& c) { return Show(c.Keys("a\nb")); },
                      {"KEYS", "a\nb"},
                      "+\r\n",
                      "[]"},
        LineBreakCase{"HashMultiSetLaterValue",
                      [](TarvishClient& c) {
                        return Show(c.HashMultiSet("k", {{"a", "1"}, {"b", "x\ny"}}));
                      },
                      {"HMSET", "k", "a", "1", "b", "x\ny"},
                      "+OK\r\n",
                      "true"},
        LineBreakCase{"ListLeftPushLaterValueWithAQuote",
                      [](TarvishClient& c) {
                        return Show(c.ListLeftPush("k", {"\"a\"", "b\nc"}));
                      },
                      {"LPUSH", "k", "\"a\"", "b\nc"},
                      ":2\r\n",
                      "2"},
        LineBreakCase{"ListRangeKey",
                      [](TarvishClient& c) { return Show(c.ListRange("\r\n", 0, 1)); },
                      {"LRANGE", "\r\n", "0", "1"},
                      "*0\r\n",
                      "[]"},
        LineBreakCase{"ExecuteCommandArgv",
                      [](TarvishClient& c) {
                        return c.ExecuteCommandArgv("SET", {"k", "a\rb"});
                      },
                      {"SET", "k", "a\rb"},
                      "+OK\r\n",
                      "+OK\r\n"},
        LineBreakCase{"AuthenticatePassword",
                      [](TarvishClient& c) { return Show(c.Authenticate("se\ncret")); },
                      {"AUTH", "se\ncret"},
                      "+OK\r\n",
                      "true"}),
    [](const ::testing::TestParamInfo<LineBreakCase>& param) {
      return std::string(param.param.name);
    });

// ---- A reply longer than one read ----

// Fixed-width elements "+e0000000", so a lost or moved piece shows.
std::string ElementName(int i) {
  std::string digits = std::to_string(i);
  return "e" + std::string(7 - digits.size(), '0') + digits;
}

// More than the 1 MiB that one read takes: the list holds every element, and the next command
// reads its own reply.
TEST(LongReply, ListRangeReturnsEveryElementAndTheNextCommandItsOwnReply) {
  constexpr int kElements = 150000;  // 11 bytes each: about 1.6 MiB
  std::string reply = "*" + std::to_string(kElements) + "\r\n";
  for (int i = 0; i < kElements; ++i) reply += "+" + ElementName(i) + "\r\n";
  ASSERT_GT(reply.size(), TarvishClient::kReceiveBufferSize);
  FakeServer server({Step::Lines(1), Step::Send(reply), Step::Lines(1), Step::Send(":5\r\n")});
  TarvishClient client("127.0.0.1", server.Port());

  const std::vector<std::string> got = client.ListRange("k", 0, -1);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kElements));
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ElementName(static_cast<int>(i)));
  EXPECT_EQ(client.ListLength("k"), 5);
}

// The same in bulk strings, some of them nil and some holding CR LF, so that bodies, headers and
// their CR LFs are cut by the ends of reads: every element is its body, every nil an empty one.
TEST(LongReply, ListRangeOfBulkStringsReturnsEveryElement) {
  constexpr int kElements = 150000;
  const auto element = [](int i) {
    if (i % 7 == 0) return std::string();
    return i % 5 == 0 ? "a\r\n$3\r\n" + ElementName(i) : ElementName(i);
  };
  std::string reply = "*" + std::to_string(kElements) + "\r\n";
  for (int i = 0; i < kElements; ++i) {
    if (i % 7 == 0) {
      reply += "$-1\r\n";
    } else {
      const std::string body = element(i);
      reply += "$" + std::to_string(body.size()) + "\r\n" + body + "\r\n";
    }
  }
  ASSERT_GT(reply.size(), TarvishClient::kReceiveBufferSize);
  FakeServer server({Step::Lines(1), Step::Send(reply), Step::Lines(1), Step::Send(":5\r\n")});
  TarvishClient client("127.0.0.1", server.Port());

  const std::vector<std::string> got = client.ListRange("k", 0, -1);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kElements));
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], element(static_cast<int>(i))) << i;
  EXPECT_EQ(client.ListLength("k"), 5);
}

TEST(LongReply, KeysReturnsEveryKey) {
  constexpr int kKeys = 150000;
  std::string reply = "+";
  for (int i = 0; i < kKeys; ++i) reply += ElementName(i) + "\n";
  reply += "\r\n";
  FakeServer server({Step::Lines(1), Step::Send(reply), Step::Lines(1), Step::Send("+PONG\r\n")});
  TarvishClient client("127.0.0.1", server.Port());

  const std::vector<std::string> got = client.Keys("*");
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kKeys));
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ElementName(static_cast<int>(i)));
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
}

}  // namespace
}  // namespace tarvish::testing
