// How the development server handles connections and the bytes on them: pipelining, lines
// split over reads, several clients, and input that is not a well-formed command.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"
#include "RespArray.h"

namespace tarvish::testing {
namespace {

using namespace std::string_literals;

constexpr auto kUnbalanced = "-ERR Protocol error: unbalanced quotes in request\r\n";

class DevServerConnection : public ::testing::Test {
 protected:
  DevServer server_;
};

TEST_F(DevServerConnection, AnswersPipelinedLinesOfOneWriteInOrder) {
  RawConnection connection(server_.Port());
  std::string lines;
  std::string replies;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    lines += "SET k" + n + " v" + n + "\r\nGET k" + n + "\r\nDEL k" + n + "\r\n";
    replies += "+OK\r\n+v" + n + "\r\n:1\r\n";
  }
  connection.Send(lines);
  EXPECT_EQ(connection.ReadReplies(600), replies);
}

TEST_F(DevServerConnection, AnswersALineSplitOverSeveralWritesOnceItIsComplete) {
  RawConnection connection(server_.Port());
  // The pauses only make it likely that each piece arrives in a read of its own.
  for (const char* piece : {"SE", "T k ", "\"a b", "\"\r", "\nGE", "T k\r\nPI", "NG\r\n"}) {
    connection.Send(piece);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(connection.ReadReplies(3), "+OK\r\n+a b\r\n+PONG\r\n");
}

TEST_F(DevServerConnection, AnswersLinesSentOneByteAtATime) {
  RawConnection connection(server_.Port());
  for (const char c : "RPUSH l a b\r\nLRANGE l 0 -1\nLLEN l\r\n"s) connection.Send({&c, 1});
  EXPECT_EQ(connection.ReadReplies(3), ":2\r\n*2\r\n+a\r\n+b\r\n:2\r\n");
}

TEST_F(DevServerConnection, ServesSeveralClientsAtOnceFromOneStore) {
  constexpr int kClients = 16;
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server_.Port()));
    // Every client leaves half a line waiting while the others connect.
    clients.back()->Send("SET key" + std::to_string(i) + " val");
  }
  for (int i = kClients - 1; i >= 0; --i) {
    clients[i]->Send(std::to_string(i) + "\r\n");
    EXPECT_EQ(clients[i]->ReadReplies(1), "+OK\r\n");
  }
  // Each client reads what another one stored.
  for (int i = 0; i < kClients; ++i) {
    const int other = (i + 1) % kClients;
    EXPECT_EQ(clients[i]->Exchange("GET key" + std::to_string(other)),
              "+val" + std::to_string(other) + "\r\n");
  }
}

TEST_F(DevServerConnection, SendsRepliesLargerThanTheSocketBuffersWhole) {
  RawConnection connection(server_.Port());
  const std::string element(1000, 'x');
  // Ten lines of ten elements, each line well under the line limit.
  for (int line = 1; line <= 10; ++line) {
    std::string push = "RPUSH big";
    for (int i = 0; i < 10; ++i) push += " " + element;
    ASSERT_EQ(connection.Exchange(push), ":" + std::to_string(line * 10) + "\r\n");
  }

  std::string one = "*100\r\n";
  for (int i = 0; i < 100; ++i) one += "+" + element + "\r\n";
  std::string lines;
  std::string expected;
  // About 10 MB of replies to lines sent in one write before anything is read.
  for (int i = 0; i < 100; ++i) {
    lines += "LRANGE big 0 -1\r\n";
    expected += one;
  }
  connection.Send(lines);
  EXPECT_EQ(connection.ReadReplies(100), expected);
}

TEST_F(DevServerConnection, GivesEmptyAndBlankLinesNoReply) {
  RawConnection connection(server_.Port());
  connection.Send("\r\n\n   \r\n\t\v\f\r\nECHO first\r\n");
  EXPECT_EQ(connection.ReadReplies(1), "+first\r\n");
  // Had a blank line been answered, its reply would come before this one.
  EXPECT_EQ(connection.Exchange("ECHO second"), "+second\r\n");
}

TEST_F(DevServerConnection, AnswersUnbalancedQuotesWithAnErrorAndCloses) {
  const std::vector<std::string> badLines = {"SET k \"v", "SET k 'v", "say\"hi", "SET k \"a\"b"};
  for (const std::string& bad : badLines) {
    SCOPED_TRACE(bad);
    RawConnection connection(server_.Port());
    // Lines before the bad one are answered; lines after it are not.
    connection.Send("SET before 1\r\n" + bad + "\r\nSET after 1\r\n");
    EXPECT_EQ(connection.ReadUntilClosed(), "+OK\r\n"s + kUnbalanced);
  }
  RawConnection check(server_.Port());
  EXPECT_EQ(check.Exchange("GET after"), "$-1\r\n");
}

TEST_F(DevServerConnection, AnswersALineOverTheLimitWithAnErrorAndCloses) {
  const std::string tooBig = "-ERR Protocol error: too big inline request\r\n";
  const std::string longValue(70000, 'v');
  {
    RawConnection connection(server_.Port());
    connection.Send("SET k " + longValue);  // no line end ever comes
    EXPECT_EQ(connection.ReadUntilClosed(), tooBig);
  }
  {
    RawConnection connection(server_.Port());
    connection.Send("PING\r\nSET k " + longValue + "\r\nPING\r\n");
    EXPECT_EQ(connection.ReadUntilClosed(), "+PONG\r\n" + tooBig);
  }
  RawConnection check(server_.Port());
  EXPECT_EQ(check.Exchange("GET k"), "$-1\r\n");
}

TEST_F(DevServerConnection, AnswersALineHoldingNulWithAnErrorAndServesOn) {
  RawConnection connection(server_.Port());
  connection.Send("SET k a\0b\r\n\0\r\nGET k\r\n"s);
  EXPECT_EQ(connection.ReadReplies(3),
            "-ERR Protocol error: NUL byte in request\r\n"
            "-ERR Protocol error: NUL byte in request\r\n"
            "$-1\r\n");
}

TEST_F(DevServerConnection, KeepsArbitraryBytesIntactAndSurvivesGarbage) {
  {
    RawConnection connection(server_.Port());
    ASSERT_EQ(connection.Exchange(R"(SET bin "\x00\x01\x1b\xff\t")"), "+OK\r\n");
    EXPECT_EQ(connection.Exchange("GET bin"), "+\0\x01\x1b\xff\t\r\n"s);
    // CR and LF alone are refused: a '+' reply holding them could read as several.
    EXPECT_EQ(connection.Exchange(R"(SET bin "\x00\r\xff\n")"),
              "-ERR arguments holding CR or LF are refused: replies are + lines\r\n");
    ASSERT_EQ(connection.Exchange("SET \xc3\xa9\x80 \xfe\xff"), "+OK\r\n");
    EXPECT_EQ(connection.Exchange("GET \xc3\xa9\x80"), "+\xfe\xff\r\n");
  }
  // Every byte value, in lines of every length, then QUIT: whatever the garbage makes the
  // server answer, the connection ends and the server keeps serving.
  std::string garbage;
  for (int round = 0; round < 64; ++round) {
    for (int b = 0; b < 256; ++b) garbage.push_back(static_cast<char>((b * 37 + round) & 0xff));
  }
  garbage += "\r\nQUIT\r\n";
  {
    RawConnection connection(server_.Port());
    connection.Send(garbage);
    connection.ReadUntilClosed();
  }
  RawConnection check(server_.Port());
  EXPECT_EQ(check.Exchange("GET bin"), "+\0\x01\x1b\xff\t\r\n"s);
}

// Requests in the array form, mixed with inline lines in one write: in --bulk-replies mode
// every byte of a value comes back as it went, and a value over the inline limit is taken.
TEST(DevServerArrays, StoreAndReturnAnyBytesInBulkMode) {
  DevServerOptions options;
  options.extraArgs = {"--bulk-replies"};
  DevServer server(options);
  RawConnection connection(server.Port());
  const std::string values[] = {
      "",   "a b",        "\"q\"",       "\t",       "a\rb",
      "\n", "a\r\nb\r\n", "\0\xff\xfe"s, "$3\r\n*1", std::string(70000, 'v')};
  std::string requests;
  std::string replies;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const std::string key = "k" + std::to_string(i);
    requests += ArrayOf({"set", key, values[i]}) + "GET " + key + "\r\n";
    replies += "+OK\r\n$" + std::to_string(values[i].size()) + "\r\n" + values[i] + "\r\n";
  }
  // An empty array gets no reply, as an empty line does.
  requests += ArrayOf({}) + ArrayOf({"HSET", "h", "f\r\n", "v\n"}) + ArrayOf({"HGETALL", "h"});
  replies += ":1\r\n*2\r\n$3\r\nf\r\n\r\n$2\r\nv\n\r\n";
  connection.Send(requests);
  EXPECT_EQ(connection.ReadReplies(2 * std::size(values) + 2), replies);
}

// In the '+' mode a value must fit a '+' line: the array form does not change that.
TEST(DevServerArrays, RefuseLineBreaksInPlusMode) {
  DevServer server;
  RawConnection connection(server.Port());
  connection.Send(ArrayOf({"SET", "k", "a\r\nb"}) + ArrayOf({"SET", "k", "a\0b"s}) +
                  ArrayOf({"GET", "k"}));
  EXPECT_EQ(
      connection.ReadReplies(3),
      "-ERR arguments holding CR or LF are refused: replies are + lines\r\n+OK\r\n+a\0b\r\n"s);
}

// A count or length that is not plain digits or over its limit: an error, the connection
// closed, and nothing of the request or after it run.
TEST(DevServerArrays, AnswerBadFramingWithAnErrorAndClose) {
  DevServer server;
  const std::string set = "*3\r\n$3\r\nSET\r\n$1\r\nk\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"*x\r\n", "-ERR Protocol error: invalid multibulk length\r\n"},
      {"*1048577\r\n", "-ERR Protocol error: invalid multibulk length\r\n"},
      {set + "$-1\r\n", "-ERR Protocol error: invalid bulk length\r\n"},
      {set + "$536870913\r\n", "-ERR Protocol error: invalid bulk length\r\n"},
      {set + "$1\r\nvv\r\n", "-ERR Protocol error: bulk string not ended by CR LF\r\n"},
      {set + ":1\r\n", "-ERR Protocol error: expected '$', got ':'\r\n"},
  };
  for (const auto& [bad, error] : cases) {
    SCOPED_TRACE(bad);
    RawConnection connection(server.Port());
    connection.Send("SET before 1\r\n" + bad + "SET k 1\r\nSET after 1\r\n");
    EXPECT_EQ(connection.ReadUntilClosed(), "+OK\r\n" + error);
  }
  RawConnection check(server.Port());
  EXPECT_EQ(check.Exchange("GET k"), "$-1\r\n");
  EXPECT_EQ(check.Exchange("GET after"), "$-1\r\n");
}

TEST_F(DevServerConnection, QuitRepliesOkAndClosesWithoutAnsweringLaterLines) {
  RawConnection connection(server_.Port());
  connection.Send("quit\r\nSET k v\r\n");
  EXPECT_EQ(connection.ReadUntilClosed(), "+OK\r\n");
  RawConnection check(server_.Port());
  EXPECT_EQ(check.Exchange("GET k"), "$-1\r\n");
}

TEST_F(DevServerConnection, AnswersEveryLineBeforeClosingWhenThePeerStopsSending) {
  RawConnection connection(server_.Port());
  connection.Send("SET k v\r\nGET k\r\nGET unfinished");
  connection.ShutdownWrite();
  EXPECT_EQ(connection.ReadUntilClosed(), "+OK\r\n+v\r\n");
}

}  // namespace
}  // namespace tarvish::testing
