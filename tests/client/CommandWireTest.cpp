// Command and the reply tree on the wire, against the scripted fake server: each reply of the
// table read byte for byte, pipeline batches flushed by Command and by the text calls with every
// reply accounted for, and error replies raised by the typed operations only when asked.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/Reply.h>
#include <tarvish/TarvishClient.h>

#include "FakeServer.h"
#include "ReplyRender.h"
#include "ReplyTable.h"

namespace tarvish::testing {
namespace {

std::vector<std::string> Rendered(const std::vector<Reply>& replies) {
  std::vector<std::string> shown;
  for (const Reply& reply : replies) shown.push_back(Render(reply));
  return shown;
}

// Each reply of the table as the answer to one Command: its tree, and the connection still in
// step (the PING after it gets its own reply); a reply that is no value raises ProtocolError
// and closes the connection.
TEST(CommandWire, EveryReplyOfTheTableComesBackAsItsTree) {
  for (std::size_t i = 0; i < kReplyCaseCount; ++i) {
    const ReplyCase& c = kReplyCases[i];
    SCOPED_TRACE(c.name);
    FakeServer server({Step::Lines(1), Step::Send(std::string(c.wire, c.wireLength)),
                       Step::Lines(1), Step::Send("+PONG\r\n")});
    TarvishClient client("127.0.0.1", server.Port());
    if (c.tree == nullptr) {
      EXPECT_THROW(client.Command({"GET", "k"}), ProtocolError);
      EXPECT_FALSE(client.IsConnected());
      continue;
    }
    EXPECT_EQ(Render(client.Command({"GET", "k"})), c.tree);
    EXPECT_EQ(Render(client.Command({"PING"})), "+\"PONG\"");
    EXPECT_EQ(server.Received(), "GET k\r\nPING\r\n");
  }
}

TEST(CommandWire, NoWordsAndAnEmptyFlushSendNothing) {
  FakeServer server({});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_THROW(client.Command(std::span<const std::string_view>()), std::invalid_argument);
  EXPECT_TRUE(client.ProcessCommandQueueReplies().empty());
  client.SetPipelineMode(true);
  EXPECT_TRUE(client.ProcessCommandQueueReplies().empty());
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(server.Received(), "");
}

// Batches of three lines: flushed by a text call, by Command filling the batch, by the tree
// flush, mixed with typed operations and raw commands. Every reply is numbered and must turn
// up exactly once, in order, where the batch that carried it hands it over.
TEST(CommandWire, PipelineBatchesAccountForEveryReply) {
  FakeServer server({Step::Lines(3), Step::Send(":1\r\n:2\r\n:3\r\n"),     // ExecuteCommand fills
                     Step::Lines(3), Step::Send(":4\r\n:5\r\n:6\r\n"),     // Command fills: kept
                     Step::Lines(2), Step::Send(":7\r\n$1\r\n8\r\n"),      // the tree flush
                     Step::Lines(2), Step::Send(":9\r\n:10\r\n"),          // a text flush
                     Step::Lines(3), Step::Send(":11\r\n:12\r\n:13\r\n"),  // a typed op fills
                     Step::Lines(1), Step::Send(":14\r\n")});              // pipeline off
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  const auto queued = [](const Reply& reply) { return Render(reply) == "+\"QUEUED\""; };

  EXPECT_TRUE(queued(client.Command({"INCR", "a"})));
  EXPECT_TRUE(queued(client.Command({"INCR", "b"})));
  EXPECT_EQ(client.ExecuteCommand("incr", {"c"}), ":1\r\n:2\r\n:3\r\n");

  EXPECT_TRUE(queued(client.Command({"INCR", "d"})));
  EXPECT_EQ(client.ExecuteCommand("incr", {"e"}), "+QUEUED\r\n");
  EXPECT_TRUE(queued(client.Command({"INCR", "f"})));  // fills the batch: its replies are kept
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);

  EXPECT_TRUE(queued(client.Command({"INCR", "g"})));
  EXPECT_EQ(client.StringGet("h"), "QUEUED");  // only queued: the placeholder
  EXPECT_EQ(Rendered(client.ProcessCommandQueueReplies()),
            (std::vector<std::string>{":4", ":5", ":6", ":7", "$\"8\""}));
  EXPECT_TRUE(client.ProcessCommandQueueReplies().empty());

  EXPECT_TRUE(queued(client.Command({"INCR", "i"})));
  EXPECT_TRUE(queued(client.Command({"INCR", "j"})));
  EXPECT_EQ(client.ProcessCommandQueue(), ":9\r\n:10\r\n");

  EXPECT_TRUE(queued(client.Command({"INCR", "k"})));
  EXPECT_TRUE(queued(client.Command({"INCR", "l"})));
  EXPECT_EQ(client.Delete("m"), 13);  // its own reply only, as every typed operation
  EXPECT_TRUE(client.ProcessCommandQueueReplies().empty());

  client.SetPipelineMode(false);
  EXPECT_EQ(Render(client.Command({"INCR", "n"})), ":14");
  EXPECT_EQ(server.Received(),
            "INCR a\r\nINCR b\r\nINCR c\r\nINCR d\r\nINCR e\r\nINCR f\r\nINCR g\r\nGET h\r\n"
            "INCR i\r\nINCR j\r\nINCR k\r\nINCR l\r\nDEL m\r\nINCR n\r\n");
}

// Lines left queued when pipeline mode goes off go out with the next Command, which returns its
// own reply and keeps theirs.
TEST(CommandWire, RepliesOfLinesLeftQueuedAreKept) {
  FakeServer server({Step::Lines(3), Step::Send("+a\r\n+b\r\n+c\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("echo", {"a"});
  client.Command({"ECHO", "b"});
  client.SetPipelineMode(false);
  EXPECT_EQ(Render(client.Command({"ECHO", "c"})), "+\"c\"");
  EXPECT_EQ(Rendered(client.ProcessCommandQueueReplies()),
            (std::vector<std::string>{"+\"a\"", "+\"b\""}));
}

constexpr std::string_view kWrongType =
    "-WRONGTYPE Operation against a key holding the wrong kind of value\r\n";
constexpr std::string_view kWrongTypeText =
    "WRONGTYPE Operation against a key holding the wrong kind of value";

// Each typed operation against an error reply: by default its neutral value; with error replies
// raising, ServerReplyError with the server's text, the connection still usable. Keys catches
// it; KeysOrThrow raises.
TEST(CommandWire, ErrorRepliesRaiseFromTypedOperationsOnlyWhenAsked) {
  using Call = std::function<void(TarvishClient&)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"StringGet", [](TarvishClient& c) { EXPECT_EQ(c.StringGet("k"), ""); }},
      {"StringSet", [](TarvishClient& c) { EXPECT_FALSE(c.StringSet("k", "v")); }},
      {"Delete", [](TarvishClient& c) { EXPECT_EQ(c.Delete("k"), 0); }},
      {"ListRange", [](TarvishClient& c) { EXPECT_TRUE(c.ListRange("k", 0, -1).empty()); }},
      {"ListPosition", [](TarvishClient& c) { EXPECT_EQ(c.ListPosition("k", "e"), -1); }},
      {"HashGetAll", [](TarvishClient& c) { EXPECT_TRUE(c.HashGetAll("k").empty()); }},
      {"KeysOrThrow", [](TarvishClient& c) { EXPECT_TRUE(c.KeysOrThrow("*").empty()); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    FakeServer server({Step::Lines(1), Step::Send(std::string(kWrongType)), Step::Lines(1),
                       Step::Send(std::string(kWrongType)), Step::Lines(1),
                       Step::Send(std::string(kWrongType)), Step::Lines(1),
                       Step::Send("+PONG\r\n")});
    TarvishClient client("127.0.0.1", server.Port());
    EXPECT_FALSE(client.GetErrorRepliesRaise());
    call(client);
    client.SetErrorRepliesRaise(true);
    try {
      call(client);
      ADD_FAILURE() << "no ServerReplyError";
    } catch (const ServerReplyError& error) {
      EXPECT_EQ(error.what(), kWrongTypeText);
    }
    EXPECT_TRUE(client.Keys("*").empty());
    EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  }
}

// Raising is about a typed operation's own reply: a call that only queues raises nothing, and
// Command hands an error reply back as a tree.
TEST(CommandWire, RaisingLeavesQueuedCallsAndCommandAlone) {
  FakeServer server(
      {Step::Lines(2), Step::Send(std::string(kWrongType) + std::string(kWrongType))});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetErrorRepliesRaise(true);
  client.SetPipelineMode(true);
  client.SetBatchSize(2);
  EXPECT_EQ(client.StringGet("k"), "QUEUED");
  EXPECT_TRUE(client.Command({"GET", "k"}).Kind() == ReplyKind::Status);
  const std::vector<Reply> replies = client.ProcessCommandQueueReplies();
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(replies[1].Bytes(), kWrongTypeText);
}

}  // namespace
}  // namespace tarvish::testing
