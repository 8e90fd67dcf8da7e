// Replies that arrive in pieces, against the scripted fake server: each response text holds
// its whole reply, decoded once, and the next exchange gets exactly its own reply.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace std::chrono_literals;

struct PiecesCase {
  const char* name;
  std::string reply;     // as the server sends it
  std::string expected;  // the response text
};

const std::vector<PiecesCase>& PiecesCases() {
  static const std::vector<PiecesCase> cases = {
      {"Status", "+OK\r\n", "+OK\r\n"},
      {"StatusWithLineFeeds", "+k1\nk2\nk3\r\n", "+k1\nk2\nk3\r\n"},
      {"Error", "-ERR no\r\n", "-ERR no\r\n"},
      {"Integer", ":12\r\n", ":12\r\n"},
      {"BulkHoldingCrLf", "$4\r\na\r\nb\r\n", "$4\r\na\r\nb\r\n"},
      {"NilBulk", "$-1\r\n", "$-1\r\n"},
      {"NestedArray", "*2\r\n*1\r\n+a\r\n$2\r\nbc\r\n", "*2\r\n*1\r\n+a\r\n$2\r\nbc\r\n"},
      // A character cut between two reads is decoded once, whole.
      {"CharacterOfTwoBytes", "+caf\xC3\xA9\r\n", "+caf\xC3\xA9\r\n"},
      {"IllFormedByte", "+a\xFF\r\n", "+a\xEF\xBF\xBD\r\n"},
  };
  return cases;
}

// The server sends the reply in the given pieces with a pause between them, then answers the
// PING that follows.
void ExpectWholeReplyThenOwnReply(const PiecesCase& c, const std::vector<std::string>& pieces) {
  FakeServer server(PiecesThenPong(pieces));
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), c.expected);
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  EXPECT_EQ(server.Received(), "GET k\r\nPING\r\n");
}

class ReplyInPieces : public ::testing::TestWithParam<PiecesCase> {};

INSTANTIATE_TEST_SUITE_P(Table, ReplyInPieces, ::testing::ValuesIn(PiecesCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_P(ReplyInPieces, SplitInTwoAtEveryOffset) {
  const PiecesCase& c = GetParam();
  for (std::size_t cut = 1; cut < c.reply.size(); ++cut) {
    SCOPED_TRACE(cut);
    ExpectWholeReplyThenOwnReply(c, {c.reply.substr(0, cut), c.reply.substr(cut)});
  }
}

TEST_P(ReplyInPieces, DrippedOneBytePerRead) {
  const PiecesCase& c = GetParam();
  std::vector<std::string> bytes;
  for (const char byte : c.reply) bytes.emplace_back(1, byte);
  ExpectWholeReplyThenOwnReply(c, bytes);
}

// A batch answered one reply at a time: the flush waits for all three.
TEST(ReplyInPieces, FlushWaitsForTheReplyToEveryLine) {
  FakeServer server({Step::Lines(3), Step::Send("+OK\r\n"), Step::Pause(20ms), Step::Send(":1\r\n"),
                     Step::Pause(20ms), Step::Send("$1\r\nx\r\n"), Step::Lines(1),
                     Step::Send("+PONG\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("del", {"b"});
  EXPECT_EQ(client.ExecuteCommand("get", {"c"}), "+OK\r\n:1\r\n$1\r\nx\r\n");
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
}

// A flushed batch answered with one reply too many, in the same read as the awaited ones: the
// replies are not returned, since the extra one could be any line's; the flush raises.
TEST(ReplyInPieces, OneReplyTooManyForABatchIsAProtocolError) {
  FakeServer server({Step::Lines(2), Step::Send("+OK\r\n+OK\r\n+EXTRA\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("set", {"b", "2"});
  try {
    client.ProcessCommandQueue();
    ADD_FAILURE() << "the surplus reply was returned";
  } catch (const ProtocolError& error) {
    EXPECT_EQ(error.code(), std::error_code(EBADMSG, std::system_category()));
    EXPECT_EQ(std::string(error.what()),
              "Server sent 8 bytes beyond the replies awaited (\"+EXTRA\\r\\n\"); connection "
              "closed: " +
                  std::system_category().message(EBADMSG));
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.ExecuteCommand("ping"), NotConnectedError);
}

}  // namespace
}  // namespace tarvish::testing
