// NativeCommand and NativeFlushPipelineReplies: the table of replies read by a C program (the
// trees are walked in C, reply_tree_c.c), the arguments refused, pipeline batches with every
// reply accounted for, and the error replies that the typed functions now tell.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <tarvish.h>

#include "DevServer.h"
#include "FakeServer.h"
#include "NativeRender.h"
#include "ReplyTable.h"
#include "reply_tree_c.h"

namespace {

using tarvish::testing::DevServer;
using tarvish::testing::FakeServer;
using tarvish::testing::Render;
using tarvish::testing::Step;

// The script, then the answer to the QUIT of DestroyClient.
std::vector<Step> ThenQuit(std::vector<Step> script) {
  script.push_back(Step::Lines(1));
  script.push_back(Step::Send("+OK\r\n"));
  return script;
}

// A C rendering as a string, freed.
std::string Taken(char* rendered) {
  const std::string text = rendered != nullptr ? rendered : "<out of memory>";
  std::free(rendered);
  return text;
}

std::string CommandTree(void* handle, std::vector<const char*> argv,
                        const size_t* argvlen = nullptr) {
  return Taken(CommandTreeInC(handle, static_cast<int32_t>(argv.size()), argv.data(), argvlen));
}

std::string FlushedTrees(void* handle) {
  NativeReply* const replies = NativeFlushPipelineReplies(handle);
  const std::string shown = Taken(RenderNativeReply(replies));
  NativeFreeReply(replies);
  return shown;
}

TEST(NativeReplyTree, EveryReplyOfTheTableReadsAsItsTreeInC) {
  for (std::size_t i = 0; i < kReplyCaseCount; ++i) {
    const ReplyCase& c = kReplyCases[i];
    SCOPED_TRACE(c.name);
    FakeServer server(ThenQuit({Step::Lines(1), Step::Send(std::string(c.wire, c.wireLength)),
                                Step::Lines(1), Step::Send("+PONG\r\n")}));
    void* const client = CreateClient("127.0.0.1", server.Port());
    ASSERT_NE(client, nullptr);
    if (c.tree == nullptr) {
      EXPECT_EQ(CommandTree(client, {"GET", "k"}), "NULL");
      EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_PROTOCOL);
      EXPECT_EQ(CommandTree(client, {"PING"}), "NULL");
      EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_NOT_CONNECTED);
    } else {
      EXPECT_EQ(CommandTree(client, {"GET", "k"}), c.tree);
      EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
      EXPECT_EQ(CommandTree(client, {"PING"}), "+\"PONG\"");
    }
    DestroyClient(client);
  }
}

// argc below 1, a NULL argv or a NULL word: refused, nothing sent. Words run to their NUL
// without argvlen, and are exactly their argvlen bytes with it.
TEST(NativeReplyTree, WordsAreTakenAsGivenAndBadOnesRefused) {
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+a\r\n"), Step::Lines(5),
                              Step::Send(std::string("$3\r\na\0b\r\n", 9))}));
  void* const client = CreateClient("127.0.0.1", server.Port());
  const char* const words[] = {"ECHO", nullptr};
  for (const auto& [argc, argv] : std::vector<std::pair<int32_t, const char* const*>>{
           {0, words}, {-1, words}, {1, nullptr}, {2, words}}) {
    EXPECT_EQ(Taken(CommandTreeInC(client, argc, argv, nullptr)), "NULL") << argc;
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT) << argc;
  }
  EXPECT_EQ(CommandTree(client, {"ECHO", "a"}), "+\"a\"");
  const size_t lengths[] = {4, 3};
  EXPECT_EQ(CommandTree(client, {"ECHO", "a\0b"}, lengths), "$\"a\\x00b\"");
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(),
            std::string("ECHO a\r\n*2\r\n$4\r\nECHO\r\n$3\r\na\0b\r\nQUIT\r\n", 37));
}

// Batches of two: flushed by NativeCommand filling one (kept), by the tree flush and by the
// text flush; every reply turns up once, in order, and an empty flush sends nothing.
TEST(NativeReplyTree, PipelineBatchesAccountForEveryReply) {
  FakeServer server(ThenQuit({Step::Lines(2), Step::Send(":1\r\n:2\r\n"), Step::Lines(1),
                              Step::Send(":3\r\n"), Step::Lines(2), Step::Send(":4\r\n:5\r\n")}));
  void* const client = CreateClient("127.0.0.1", server.Port());
  EXPECT_EQ(FlushedTrees(client), "[]");
  NativeSetPipelineMode(client, true);
  NativeSetBatchSize(client, 2);
  EXPECT_EQ(CommandTree(client, {"INCR", "a"}), "+\"QUEUED\"");
  EXPECT_EQ(CommandTree(client, {"INCR", "b"}), "+\"QUEUED\"");
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  EXPECT_EQ(CommandTree(client, {"INCR", "c"}), "+\"QUEUED\"");
  EXPECT_EQ(FlushedTrees(client), "[:1, :2, :3]");
  EXPECT_EQ(FlushedTrees(client), "[]");
  EXPECT_EQ(CommandTree(client, {"INCR", "d"}), "+\"QUEUED\"");
  EXPECT_EQ(Render(NativeExecuteCommand(client, "incr", "e")), "\":4\r\n:5\r\n\"");
  EXPECT_EQ(FlushedTrees(client), "[]");
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "INCR a\r\nINCR b\r\nINCR c\r\nINCR d\r\nINCR e\r\nQUIT\r\n");
}

constexpr const char* kWrongType =
    "\"WRONGTYPE Operation against a key holding the wrong kind of value\"";

// A typed function meeting an error reply returns what its rule makes of it, with the server's
// text and TARVISH_ERROR_SERVER_REPLY as the last error; the next call that succeeds clears it.
// NativeCommand hands the error reply back as a node, with no last error.
TEST(NativeReplyTree, TypedFunctionsTellErrorReplies) {
  DevServer server;
  void* const client = CreateClient(nullptr, server.Port());
  ASSERT_TRUE(NativeHashSet(client, "h", "f", "v"));
  const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
      {"NativeStringGet", [&] { return Render(NativeStringGet(client, "h")); }},
      {"NativeListLength", [&] { return Render(NativeListLength(client, "h")); }},
      {"NativeListRange", [&] { return Render(NativeListRange(client, "h", 0, -1)); }},
      {"NativeListPosition", [&] { return Render(NativeListPosition(client, "h", "x", 1, 0)); }},
      {"NativeListLeftPush", [&] { return Render(NativeListLeftPush(client, "h", "x")); }},
      {"NativeListSet", [&] { return Render(NativeListSet(client, "h", 0, "x")); }},
      {"NativeTryStringGet", [&] { return Render(NativeTryStringGet(client, "h")); }},
  };
  const std::vector<std::string> results = {"\"\"", "0", "{NULL, 0}", "-1", "0", "false", "NULL"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    EXPECT_EQ(calls[i].second(), results[i]);
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_SERVER_REPLY);
    EXPECT_EQ(Render(NativeGetLastError()), kWrongType);
    EXPECT_EQ(Render(NativeStringGet(client, "missing")), "\"\"");
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
  }
  EXPECT_EQ(CommandTree(client, {"GET", "h"}), std::string("-") + kWrongType);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
  DestroyClient(client);
}

}  // namespace
