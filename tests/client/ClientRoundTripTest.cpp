// The client core against the development server: what the client sends is what the server
// stores, in plain and pipeline mode, with authentication and disposal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "DevServer.h"
#include "NastyValues.h"
#include "Utf8.h"

namespace tarvish::testing {
namespace {

TEST(RoundTrip, NastyValuesAreStoredExactly) {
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

TEST(RoundTrip, EmptyHashValuesKeepTheirPlaces) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("HMSET", {"k", "a", "", "b", "", "c", "x"}), "+OK\r\n");
  EXPECT_EQ(client.ExecuteCommand("hgetall", {"k"}), "*6\r\n+a\r\n+\r\n+b\r\n+\r\n+c\r\n+x\r\n");
  client.Dispose();
}

TEST(RoundTrip, TabsInAValueAddNoArguments) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("set", {"k", "a\tEX\t100"}), "+OK\r\n");
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+a\tEX\t100\r\n");
  client.Dispose();
}

TEST(RoundTrip, LoneQuoteInABatchLosesNoCommand) {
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

TEST(RoundTrip, PipelineFlushDeliversEveryCommandInOrder) {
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

TEST(RoundTrip, AuthenticateWithAPasswordThatNeedsQuoting) {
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

TEST(RoundTrip, ReplyOverOneMebibyteArrivesWholeInOneResponse) {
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
TEST(RoundTrip, FlushOfTenThousandLinesReturnsEveryReply) {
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

TEST(RoundTrip, ListRangeOfFiftyThousandElementsReturnsThemAll) {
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
TEST(RoundTrip, PreQuotedWordWithLineBreakEscapesIsStoredAsWritten) {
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
TEST(RoundTrip, CommandNameThatNeedsQuotesIsOneWordAndLosesNoCommand) {
  DevServer server;
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(4);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("it's");
  client.ExecuteCommand("SET k", {"v"});
  EXPECT_EQ(client.ExecuteCommand("set", {"b", "2"}),
            "+OK\r\n-ERR unknown command 'IT'S'\r\n-ERR unknown command 'SET K'\r\n+OK\r\n");
  client.SetPipelineMode(false);
  EXPECT_EQ(client.ExecuteCommand("get", {"K"}), "$-1\r\n");
  EXPECT_EQ(client.ExecuteCommand("get", {"b"}), "+2\r\n");
  client.Dispose();
}

TEST(RoundTrip, DisposeQuitsAndTheServerServesTheNextClient) {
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

TEST(RoundTrip, ReachesTheServerOnIpv6Loopback) {
  DevServer server("", "::1");
  TarvishClient client("::1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("echo", {"hi there"}), "+hi there\r\n");
  client.Dispose();
}

}  // namespace
}  // namespace tarvish::testing
