// The client against the development server: raw commands and every typed operation, written,
// read back and compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "DevServer.h"
#include "NastyValues.h"
#include "Show.h"
#include "Utf8.h"

namespace tarvish {
namespace {

using tarvish::testing::PrintTo;
using testing::DevServer;
using testing::DevServerOptions;
using testing::ExpectedReadBack;
using testing::NastyValues;
using testing::Visible;

// The server answers values, elements and keys in one of its two forms: '+' lines, or bulk
// strings (--bulk-replies); every typed operation must read both alike.
struct ReplyForm {
  const char* name;
  std::vector<std::string> serverArgs;
};

class RoundTrip : public ::testing::TestWithParam<ReplyForm> {
 protected:
  std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  static DevServerOptions ServerOptions() {
    DevServerOptions options;
    options.extraArgs = GetParam().serverArgs;
    return options;
  }

  DevServer server_{ServerOptions()};
  TarvishClient client_{"127.0.0.1", server_.Port()};
};

INSTANTIATE_TEST_SUITE_P(ReplyForms, RoundTrip,
                         ::testing::Values(ReplyForm{"SimpleStrings", {}},
                                           ReplyForm{"BulkStrings", {"--bulk-replies"}}),
                         tarvish::testing::CaseName());

TEST_P(RoundTrip, StringSetGetDelete) {
  EXPECT_TRUE(client_.StringSet("greeting", "hello"));
  EXPECT_EQ(client_.StringGet("greeting"), "hello");
  EXPECT_TRUE(client_.StringSet("greeting", "again"));
  EXPECT_EQ(client_.StringGet("greeting"), "again");
  EXPECT_EQ(client_.Delete("greeting"), 1);
  EXPECT_EQ(client_.Delete("greeting"), 0);
  EXPECT_EQ(client_.StringGet("greeting"), "");
}

// What a typed operation stores for value: a typed operation sends data, so every value comes
// back as it was given (a value in double quotes keeps them), except ill-formed UTF-8, which
// goes out as U+FFFD.
std::string ReadBack(const std::string& value) {
  return ExpectedReadBack(value, ArgumentForm::kData);
}

// The field under which HashMultiSetThenGetAllGivesTheSameMap stores a value of NastyValues().
std::string FieldOf(std::string_view value) {
  const std::vector<std::string>& values = NastyValues();
  const auto at = std::find(values.begin(), values.end(), value);
  return "field " + std::to_string(at - values.begin());
}

TEST_P(RoundTrip, StringValuesComeBackAsGiven) {
  for (const std::string& value : NastyValues()) {
    SCOPED_TRACE(Visible(value));
    ASSERT_TRUE(client_.StringSet("key with blanks", value));
    EXPECT_EQ(client_.StringGet("key with blanks"), ReadBack(value));
  }
  // The empty value reads back like a missing one, so check that the key is there.
  EXPECT_EQ(client_.Keys("key with blanks"), std::vector<std::string>{"key with blanks"});
}

TEST_P(RoundTrip, KeysMatchesThePattern) {
  ASSERT_TRUE(client_.StringSet("user:1", "a"));
  ASSERT_TRUE(client_.StringSet("user:2", "b"));
  ASSERT_TRUE(client_.StringSet("other", "c"));
  ASSERT_TRUE(client_.StringSet("user:\xc3\xa9", "d"));
  EXPECT_EQ(Sorted(client_.Keys("user:*")),
            (std::vector<std::string>{"user:1", "user:2", "user:\xc3\xa9"}));
  EXPECT_EQ(Sorted(client_.Keys("user:?")), (std::vector<std::string>{"user:1", "user:2"}));
  EXPECT_EQ(Sorted(client_.Keys("*")),
            (std::vector<std::string>{"other", "user:1", "user:2", "user:\xc3\xa9"}));
  EXPECT_TRUE(client_.Keys("nothing*").empty());
}

TEST_P(RoundTrip, HashFieldsSetReadTestAndDelete) {
  EXPECT_TRUE(client_.HashSet("h", "colour", "blue"));    // :1, a new field
  EXPECT_FALSE(client_.HashSet("h", "colour", "green"));  // :0, an update
  EXPECT_EQ(client_.HashGet("h", "colour"), "green");
  EXPECT_EQ(client_.HashGet("h", "size"), "");
  EXPECT_TRUE(client_.HashFieldExists("h", "colour"));
  EXPECT_FALSE(client_.HashFieldExists("h", "Colour"));
  EXPECT_TRUE(client_.HashDelete("h", "colour"));
  EXPECT_FALSE(client_.HashDelete("h", "colour"));
  EXPECT_FALSE(client_.HashFieldExists("h", "colour"));
}

TEST_P(RoundTrip, HashGetAllKeepsTheOrderOfTheFields) {
  ASSERT_TRUE(client_.HashSet("h", "f3", "c"));
  ASSERT_TRUE(client_.HashSet("h", "f1", "a"));
  ASSERT_TRUE(client_.HashSet("h", "f2", "b"));
  ASSERT_FALSE(client_.HashSet("h", "f3", "C"));
  EXPECT_EQ(client_.HashGetAll("h"), (FieldMap{{"f3", "C"}, {"f1", "a"}, {"f2", "b"}}));
  EXPECT_TRUE(client_.HashGetAll("no such hash").empty());
}

TEST_P(RoundTrip, HashMultiSetThenGetAllGivesTheSameMap) {
  FieldMap fields;
  for (const std::string& value : NastyValues()) fields.Set(FieldOf(value), value);
  fields.Set("", "empty name");
  ASSERT_TRUE(client_.HashMultiSet("h", fields));

  FieldMap expected;
  for (const std::string& value : NastyValues()) expected.Set(FieldOf(value), ReadBack(value));
  expected.Set("", "empty name");
  EXPECT_EQ(client_.HashGetAll("h"), expected);
  EXPECT_EQ(client_.HashGet("h", FieldOf("hello world")), "hello world");
  EXPECT_EQ(client_.HashGet("h", FieldOf("\"hello world\"")), "\"hello world\"");
  // HMSET without fields is an error reply.
  EXPECT_FALSE(client_.HashMultiSet("h", FieldMap{}));
}

TEST_P(RoundTrip, ListPushPopLengthRangeIndexSet) {
  EXPECT_EQ(client_.ListRightPush("l", {"a", "b", "c"}), 3);
  EXPECT_EQ(client_.ListLeftPush("l", {"y", "z"}), 5);  // each pushed at the head in turn
  EXPECT_EQ(client_.ListLength("l"), 5);
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"z", "y", "a", "b", "c"}));
  EXPECT_EQ(client_.ListRange("l", 1, 2), (std::vector<std::string>{"y", "a"}));
  EXPECT_EQ(client_.ListIndex("l", -1), "c");
  EXPECT_EQ(client_.ListIndex("l", 99), "");
  EXPECT_TRUE(client_.ListSet("l", 1, "Y"));
  EXPECT_FALSE(client_.ListSet("l", 99, "out of range"));
  EXPECT_EQ(client_.ListLeftPop("l"), "z");
  EXPECT_EQ(client_.ListRightPop("l"), "c");
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"Y", "a", "b"}));
  EXPECT_EQ(client_.ListLength("no such list"), 0);
  EXPECT_EQ(client_.ListLeftPop("no such list"), "");
  EXPECT_TRUE(client_.ListRange("no such list", 0, -1).empty());
}

TEST_P(RoundTrip, ListValuesComeBackAsGiven) {
  const std::vector<std::string>& given = NastyValues();
  std::vector<std::string> readBack;
  for (const std::string& value : given) readBack.push_back(ReadBack(value));
  EXPECT_EQ(client_.ListRightPush("l", std::span<const std::string>(given)),
            static_cast<std::int32_t>(given.size()));
  EXPECT_EQ(client_.ListRange("l", 0, -1), readBack);
  for (std::size_t i = 0; i < readBack.size(); ++i) {
    SCOPED_TRACE(Visible(given[i]));
    EXPECT_EQ(client_.ListLeftPop("l"), readBack[i]);
  }
}

TEST_P(RoundTrip, ListPositionHonoursRankAndMaxlen) {
  ASSERT_EQ(client_.ListRightPush("l", {"a", "b", "a", "c", "a"}), 5);
  struct Case {
    std::string element;
    std::int32_t rank;
    std::int32_t maxlen;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"a", 1, 0, 0},   {"a", 2, 0, 2},  {"a", 3, 0, 4},  {"a", 4, 0, -1},
      {"a", -1, 0, 4},  {"a", -2, 0, 2}, {"c", 1, 0, 3},  {"c", 1, 3, -1},
      {"c", 1, 4, 3},   {"a", 2, 2, -1}, {"a", 2, 3, 2},  {"a", -1, 1, 4},
      {"a", -2, 2, -1}, {"a", 1, -3, 0}, {"a", 0, 0, -1}, {"x", 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element + " rank " + std::to_string(c.rank) + " maxlen " +
                 std::to_string(c.maxlen));
    EXPECT_EQ(client_.ListPosition("l", c.element, c.rank, c.maxlen), c.expected);
  }
  EXPECT_EQ(client_.ListPosition("no such list", "a"), -1);
}

TEST_P(RoundTrip, ListTrimKeepsTheRange) {
  ASSERT_EQ(client_.ListRightPush("l", {"a", "b", "c", "d", "e"}), 5);
  EXPECT_TRUE(client_.ListTrim("l", 1, -2));
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_TRUE(client_.ListTrim("l", 0, 0));
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"b"}));
}

TEST_P(RoundTrip, ListRemoveCountsFromHeadOrTail) {
  ASSERT_EQ(client_.ListRightPush("l", {"a", "b", "a", "c", "a", "a"}), 6);
  EXPECT_EQ(client_.ListRemove("l", 1, "a"), 1);  // the first from the head
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"b", "a", "c", "a", "a"}));
  EXPECT_EQ(client_.ListRemove("l", -2, "a"), 2);  // the last two from the tail
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(client_.ListRemove("l", 0, "a"), 1);  // every one left
  EXPECT_EQ(client_.ListRemove("l", 0, "missing"), 0);
  EXPECT_EQ(client_.ListRange("l", 0, -1), (std::vector<std::string>{"b", "c"}));
}

// An operation on a key of another type gets an error reply and so its neutral result.
TEST_P(RoundTrip, WrongTypeGivesTheNeutralResult) {
  ASSERT_TRUE(client_.StringSet("s", "text"));
  EXPECT_EQ(client_.ListLength("s"), 0);
  EXPECT_EQ(client_.ListPosition("s", "text"), -1);
  EXPECT_TRUE(client_.ListRange("s", 0, -1).empty());
  EXPECT_TRUE(client_.HashGetAll("s").empty());
  EXPECT_FALSE(client_.HashSet("s", "f", "v"));
  EXPECT_EQ(client_.ListLeftPush("s", {"v"}), 0);
  EXPECT_EQ(client_.StringGet("s"), "text");
}

// ---- Raw commands: what ExecuteCommand sends is what the server stores, in plain and pipeline
// mode, with authentication and disposal. Each makes the server and client it needs. ----

TEST(RawRoundTrip, NastyValuesAreStoredExactly) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  for (const std::string& value : NastyValues()) {
    ASSERT_EQ(client.ExecuteCommand("set", {"key", value}), "+OK\r\n") << value;
    // The reply is decoded like every reply: bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(client.ExecuteCommand("get", {"key"}),
              DecodeUtf8("+" + ExpectedReadBack(value) + "\r\n"))
        << value;
  }
  client.Dispose();
}

TEST(RawRoundTrip, EmptyHashValuesKeepTheirPlaces) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("HMSET", {"k", "a", "", "b", "", "c", "x"}), "+OK\r\n");
  EXPECT_EQ(client.ExecuteCommand("hgetall", {"k"}), "*6\r\n+a\r\n+\r\n+b\r\n+\r\n+c\r\n+x\r\n");
  client.Dispose();
}

TEST(RawRoundTrip, TabsInAValueAddNoArguments) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("set", {"k", "a\tEX\t100"}), "+OK\r\n");
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+a\tEX\t100\r\n");
  client.Dispose();
}

TEST(RawRoundTrip, LoneQuoteInABatchLosesNoCommand) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("set", {"b", "say\"hi"});
  EXPECT_EQ(client.ExecuteCommand("set", {"c", "3"}), "+OK\r\n+OK\r\n+OK\r\n");
  client.SetPipelineMode(false);
  EXPECT_EQ(client.ExecuteCommand("get", {"b"}), "+say\"hi\r\n");
  client.Dispose();
}

TEST(RawRoundTrip, PipelineFlushDeliversEveryCommandInOrder) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  for (int i = 0; i < 999; ++i) {
    ASSERT_EQ(client.ExecuteCommand("rpush", {"list", std::to_string(i)}), "+QUEUED\r\n");
  }
  std::string expected;
  for (int i = 1; i <= 1000; ++i) expected += ":" + std::to_string(i) + "\r\n";
  EXPECT_EQ(client.ExecuteCommand("rpush", {"list", "999"}), expected);
  client.SetPipelineMode(false);
  EXPECT_EQ(client.ExecuteCommand("lindex", {"list", "999"}), "+999\r\n");
  client.Dispose();
}

// 2,500 raw commands at batches of 1,000: the two calls that fill a batch and the last flush
// return every reply between them, and SplitReplies finds each, in order. Every third command
// reads its element back, so bulk-free arrays and values mix with the integers.
TEST(RawRoundTrip, PipelineOfMoreCommandsThanABatchAccountsForEveryReply) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  std::vector<std::string> replies;
  const auto take = [&replies](const std::string& text) {
    for (std::string& reply : SplitReplies(text)) replies.push_back(std::move(reply));
  };
  std::vector<std::string> expected;
  int length = 0;
  for (int i = 0; i < 2500; ++i) {
    std::string text;
    if (i % 3 == 2) {
      text = client.ExecuteCommand("LRANGE", {"p:list", "-1", "-1"});
      expected.push_back("*1\r\n+v " + std::to_string(length) + "\r\n");
    } else {
      text = client.ExecuteCommandArgv("RPUSH", {"p:list", "v " + std::to_string(++length)});
      expected.push_back(":" + std::to_string(length) + "\r\n");
    }
    if (client.GetQueuedCommandCount() == 0) take(text);  // this call sent a batch
  }
  take(client.ProcessCommandQueue());
  ASSERT_EQ(replies.size(), 2500U);
  EXPECT_EQ(replies, expected);
}

TEST(RawRoundTrip, AuthenticateWithAPasswordThatNeedsQuoting) {
  DevServer server("my 'secret'");
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_FALSE(client.Authenticate("my"));
  EXPECT_FALSE(client.IsAuthenticated());
  EXPECT_TRUE(client.Authenticate("my 'secret'"));
  EXPECT_TRUE(client.IsAuthenticated());
  EXPECT_EQ(client.ExecuteCommand("set", {"k", "v"}), "+OK\r\n");
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
}

TEST(RawRoundTrip, ReplyOverOneMebibyteArrivesWholeInOneResponse) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  // Lines are limited, so the long reply is built from 40 elements of 32 KiB.
  std::string expected = "*40\r\n";
  for (int i = 0; i < 40; ++i) {
    const std::string element(std::size_t{32} * 1024, static_cast<char>('a' + i % 26));
    ASSERT_EQ(client.ExecuteCommand("rpush", {"big", element}),
              ":" + std::to_string(i + 1) + "\r\n");
    expected += "+" + element + "\r\n";
  }
  ASSERT_GT(expected.size(), TarvishClient::kReceiveBufferSize);
  EXPECT_EQ(client.ExecuteCommand("lrange", {"big", "0", "-1"}), expected);
  EXPECT_EQ(client.ExecuteCommand("llen", {"big"}), ":40\r\n");
  client.Dispose();
}

// Ten thousand lines whose replies take more than 1 MiB: written while the first replies are
// read, every reply is there, and the next command gets its own answer.
TEST(RawRoundTrip, FlushOfTenThousandLinesReturnsEveryReply) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  const std::string value(300, 'v');
  ASSERT_EQ(client.ExecuteCommand("set", {"k", value}), "+OK\r\n");
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  client.SetPipelineMode(true);
  std::string expected;
  for (int i = 0; i < TarvishClient::kMaxBatchSize - 1; ++i) {
    ASSERT_EQ(client.ExecuteCommand("get", {"k"}), "+QUEUED\r\n");
    expected += "+" + value + "\r\n";
  }
  expected += "+" + value + "\r\n";
  ASSERT_GT(expected.size(), TarvishClient::kReceiveBufferSize);
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), expected);
  client.SetPipelineMode(false);
  EXPECT_EQ(client.ExecuteCommand("set", {"other", "1"}), "+OK\r\n");
  EXPECT_EQ(client.StringGet("other"), "1");
  client.Dispose();
}

TEST(RawRoundTrip, ListRangeOfFiftyThousandElementsReturnsThemAll) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  constexpr int kElements = 50000;
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  client.SetPipelineMode(true);
  for (int i = 0; i < kElements; ++i)
    client.ListRightPush("list", {"element:" + std::to_string(i)});
  client.SetPipelineMode(false);
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  const std::vector<std::string> elements = client.ListRange("list", 0, -1);
  ASSERT_EQ(elements.size(), static_cast<std::size_t>(kElements));
  for (int i = 0; i < kElements; ++i) ASSERT_EQ(elements[i], "element:" + std::to_string(i));
  EXPECT_EQ(client.ListLength("list"), kElements);
  client.Dispose();
}

// A pre-quoted word of a raw command whose escapes would become CR or LF goes out wrapped: the
// server stores it as written, and it cannot forge elements of a later array reply.
TEST(RawRoundTrip, PreQuotedWordWithLineBreakEscapesIsStoredAsWritten) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  const std::string word = R"("email:1\r\n+email:999")";
  EXPECT_EQ(client.ExecuteCommand("rpush", {"inbox", word}), ":1\r\n");
  EXPECT_EQ(client.ListRange("inbox", 0, -1), std::vector<std::string>{word});
  // A pre-quoted word without such escapes is still unquoted by the server.
  EXPECT_EQ(client.ExecuteCommand("set", {"k", R"("a\tb")"}), "+OK\r\n");
  EXPECT_EQ(client.StringGet("k"), "a\tb");
  client.Dispose();
}

// A command name with an apostrophe, a quote or a blank reaches the server as one word, which
// it answers as an unknown command; the commands around it in the batch are all answered.
TEST(RawRoundTrip, CommandNameOfSeveralWordsIsSplitAndOneThatNeedsQuotesLosesNoCommand) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(4);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("it's");
  client.ExecuteCommand("set  k ", {"v"});
  EXPECT_EQ(client.ExecuteCommand("set", {"b", "2"}),
            "+OK\r\n-ERR unknown command 'IT'S'\r\n+OK\r\n+OK\r\n");
  client.SetPipelineMode(false);
  EXPECT_EQ(client.ExecuteCommand("get", {"K"}), "+v\r\n");
  EXPECT_EQ(client.ExecuteCommand("get", {"b"}), "+2\r\n");
  client.Dispose();
}

TEST(RawRoundTrip, DisposeQuitsAndTheServerServesTheNextClient) {
  DevServer server;
  {
    TarvishClient client("localhost", server.Port());
    EXPECT_EQ(client.ExecuteCommand("set", {"k", "kept"}), "+OK\r\n");
    client.Dispose();
    EXPECT_THROW(client.ExecuteCommand("get", {"k"}), NotConnectedError);
  }
  TarvishClient next("127.0.0.1", server.Port());
  EXPECT_EQ(next.ExecuteCommand("GET", {"k"}), "+kept\r\n");
  next.Dispose();
}

TEST(RawRoundTrip, ReachesTheServerOnIpv6Loopback) {
  DevServer server("", "::1");
  TarvishClient client("::1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("echo", {"hi there"}), "+hi there\r\n");
  client.Dispose();
}

}  // namespace
}  // namespace tarvish
