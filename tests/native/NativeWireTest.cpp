// The C functions as a C caller uses them, against the scripted fake server: the exact bytes
// each one sends and what it makes of the reply.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "NativeRender.h"

namespace {

using tarvish::testing::PrintTo;

using tarvish::testing::FakeServer;
using tarvish::testing::Render;
using tarvish::testing::Step;

// One server exchange: the call, the line it must send, the server's reply and the result.
struct WireCase {
  // Becomes the last part of the test's name through the generator given to
  // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and hold only characters
  // googletest allows there: letters, digits and underscores.
  std::string name;
  // Gets the client handle and returns the rendered result, so that functions giving a bool, a
  // number, a text, a list or a dictionary all fit one string comparison.
  std::function<std::string(void*)> call;
  // The expected bytes with their closing CR LF but without the QUIT line, which the test body
  // appends.
  std::string line;
  // Sent to the client byte for byte, so it needs its own type prefix and CR LF.
  std::string reply;
  // Written as Render writes it: texts stand in double quotes, while a missing text is a bare
  // NULL. An empty text and no text therefore stay apart: "\"\"" against "NULL".
  std::string result;
};

// Holds no state: each case builds its own server and client in the test body, so no case sees
// another's bytes.
class NativeWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(NativeWire, SendsOneLineAndReadsTheReply) {
  const WireCase& c = GetParam();
  FakeServer server({Step::Lines(tarvish::testing::CountCrLf(c.line)), Step::Send(c.reply),
                     Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient("127.0.0.1", server.Port());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(c.call(client), c.result);
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), c.line + "QUIT\r\n");
}

const std::vector<WireCase> kWireCases = {
    {"Authenticate", [](void* h) { return Render(NativeAuthenticate(h, "pw")); }, "AUTH pw\r\n",
     "+OK\r\n", "true"},
    {"AuthenticateRefused", [](void* h) { return Render(NativeAuthenticate(h, nullptr)); },
     "AUTH \"\"\r\n", "-ERR invalid password\r\n", "false"},
    {"ExecuteCommandSplitsAtBlanks",
     [](void* h) { return Render(NativeExecuteCommand(h, "cmd", "  a   b ")); }, "CMD a b\r\n",
     "+x\r\n", "\"+x\r\n\""},
    {"ExecuteCommandWithoutArguments",
     [](void* h) { return Render(NativeExecuteCommand(h, "echo", nullptr)); }, "ECHO\r\n",
     "-ERR wrong number\r\n", "\"-ERR wrong number\r\n\""},
    {"ExecuteCommandKeepsTabsInWords",
     [](void* h) { return Render(NativeExecuteCommand(h, "ECHO", "a\tb")); }, "ECHO \"a\tb\"\r\n",
     "+a\tb\r\n", "\"+a\tb\r\n\""},
    {"ExecuteCommandReturnsTheRawRead",
     [](void* h) { return Render(NativeExecuteCommand(h, "LRANGE", "k 0 -1")); },
     "LRANGE k 0 -1\r\n", "*2\r\n+a\r\n+b\r\n", "\"*2\r\n+a\r\n+b\r\n\""},
    {"StringSet", [](void* h) { return Render(NativeStringSet(h, "k", "v w")); },
     "SET k \"v w\"\r\n", "+OK\r\n", "true"},
    // What no inline line carries goes out as an array: "*N", then "$len" and bytes per word.
    {"StringSetLineBreaksGoAsAnArray",
     [](void* h) { return Render(NativeStringSet(h, "k", "a\r\nb")); },
     "*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$4\r\na\r\nb\r\n", "+OK\r\n", "true"},
    {"ExecuteCommandWordWithLineFeedGoesAsAnArray",
     [](void* h) { return Render(NativeExecuteCommand(h, "set", "k  \"a\" b\nc")); },
     "*4\r\n$3\r\nSET\r\n$1\r\nk\r\n$1\r\na\r\n$3\r\nb\nc\r\n", "+OK\r\n", "\"+OK\r\n\""},
    {"ExecuteCommandNameOfTwoWords",
     [](void* h) { return Render(NativeExecuteCommand(h, "config  get", "maxmemory")); },
     "CONFIG GET maxmemory\r\n", "*2\r\n+maxmemory\r\n+0\r\n", "\"*2\r\n+maxmemory\r\n+0\r\n\""},
    {"AuthenticatePasswordWithLineFeedGoesAsAnArray",
     [](void* h) { return Render(NativeAuthenticate(h, "p\nw")); },
     "*2\r\n$4\r\nAUTH\r\n$3\r\np\nw\r\n", "+OK\r\n", "true"},
    {"StringSetNullValueIsOneEmptyArgument",
     [](void* h) { return Render(NativeStringSet(h, "k", nullptr)); }, "SET k \"\"\r\n", "+OK\r\n",
     "true"},
    {"StringSetIllFormedBytesBecomeReplacementCharacters",
     [](void* h) { return Render(NativeStringSet(h, "k", "a\xFF")); }, "SET k a\xEF\xBF\xBD\r\n",
     "+OK\r\n", "true"},
    {"StringGet", [](void* h) { return Render(NativeStringGet(h, "k\xC3\xA9")); },
     "GET k\xC3\xA9\r\n", "+\xE5\x80\xA4\r\n", "\"\xE5\x80\xA4\""},
    {"StringGetMissingIsEmptyText", [](void* h) { return Render(NativeStringGet(h, "k")); },
     "GET k\r\n", "$-1\r\n", "\"\""},
    {"StringGetIllFormedReply", [](void* h) { return Render(NativeStringGet(h, "k")); },
     "GET k\r\n", "+a\xFF\r\n", "\"a\xEF\xBF\xBD\""},
    {"Delete", [](void* h) { return Render(NativeDelete(h, "k")); }, "DEL k\r\n", ":1\r\n", "1"},
    {"KeysNullPatternIsStar", [](void* h) { return Render(NativeKeys(h, nullptr)); }, "KEYS *\r\n",
     "+a\nb\nc\r\n", "\"a\nb\nc\""},
    {"KeysEmptyPatternIsPassedOn", [](void* h) { return Render(NativeKeys(h, "")); },
     "KEYS \"\"\r\n", "+\r\n", "NULL"},
    {"ListLeftPushNullValue", [](void* h) { return Render(NativeListLeftPush(h, "k", nullptr)); },
     "LPUSH k \"\"\r\n", ":1\r\n", "1"},
    {"ListRightPush", [](void* h) { return Render(NativeListRightPush(h, "k", "a b")); },
     "RPUSH k \"a b\"\r\n", ":4\r\n", "4"},
    {"ListLeftPop", [](void* h) { return Render(NativeListLeftPop(h, "k")); }, "LPOP k\r\n",
     "+a\r\n", "\"a\""},
    {"ListRightPopEmpty", [](void* h) { return Render(NativeListRightPop(h, "k")); }, "RPOP k\r\n",
     "$-1\r\n", "\"\""},
    {"ListLength", [](void* h) { return Render(NativeListLength(h, "k")); }, "LLEN k\r\n", ":7\r\n",
     "7"},
    {"ListRange", [](void* h) { return Render(NativeListRange(h, "k", 0, -1)); },
     "LRANGE k 0 -1\r\n", "*3\r\n+a\r\n+\r\n+c\r\n", "[a,,c]"},
    {"ListRangeNoElements", [](void* h) { return Render(NativeListRange(h, "k", 5, 9)); },
     "LRANGE k 5 9\r\n", "*0\r\n", "{NULL, 0}"},
    {"ListIndex", [](void* h) { return Render(NativeListIndex(h, "k", -1)); }, "LINDEX k -1\r\n",
     "+z\r\n", "\"z\""},
    {"ListSet", [](void* h) { return Render(NativeListSet(h, "k", 2, "v")); }, "LSET k 2 v\r\n",
     "+OK\r\n", "true"},
    {"ListPositionDefaultsLeaveOptionsOut",
     [](void* h) { return Render(NativeListPosition(h, "k", "e", 1, 0)); }, "LPOS k e\r\n",
     ":3\r\n", "3"},
    {"ListPositionWithOptions",
     [](void* h) { return Render(NativeListPosition(h, "k", "e", -2, 5)); },
     "LPOS k e RANK -2 MAXLEN 5\r\n", "$-1\r\n", "-1"},
    {"ListTrim", [](void* h) { return Render(NativeListTrim(h, "k", 1, -2)); }, "LTRIM k 1 -2\r\n",
     "+OK\r\n", "true"},
    {"ListRemove", [](void* h) { return Render(NativeListRemove(h, "k", -2, "v")); },
     "LREM k -2 v\r\n", ":2\r\n", "2"},
    {"HashSet", [](void* h) { return Render(NativeHashSet(h, "k", "f", "v")); }, "HSET k f v\r\n",
     ":1\r\n", "true"},
    {"HashGet", [](void* h) { return Render(NativeHashGet(h, "k", "f")); }, "HGET k f\r\n",
     "+v\r\n", "\"v\""},
    {"HashDelete", [](void* h) { return Render(NativeHashDelete(h, "k", "f")); }, "HDEL k f\r\n",
     ":0\r\n", "false"},
    {"HashFieldExists", [](void* h) { return Render(NativeHashFieldExists(h, "k", "f")); },
     "HEXISTS k f\r\n", ":1\r\n", "true"},
    {"HashMultiSetRepeatedFieldKeepsFirstPlace",
     [](void* h) { return Render(NativeHashMultiSet(h, "k", "a 1 b 2 a 3")); },
     "HMSET k a 3 b 2\r\n", "+OK\r\n", "true"},
    {"HashMultiSetNoWordsStillSends",
     [](void* h) { return Render(NativeHashMultiSet(h, "k", "  ")); }, "HMSET k\r\n",
     "-ERR wrong number of arguments\r\n", "false"},
    // The Argv functions: each element one argument, as data; a NULL element is the empty text.
    {"ExecuteCommandArgvSendsEachElementAsOneArgument",
     [](void* h) {
       const char* const args[] = {"my key", "\"quoted\"", "it's", nullptr};
       return Render(NativeExecuteCommandArgv(h, "set", args, 4));
     },
     "SET \"my key\" \"\\\"quoted\\\"\" \"it's\" \"\"\r\n", "-ERR syntax error\r\n",
     "\"-ERR syntax error\r\n\""},
    {"ExecuteCommandArgvNullArrayOfNoArguments",
     [](void* h) { return Render(NativeExecuteCommandArgv(h, "dbsize", nullptr, 0)); },
     "DBSIZE\r\n", ":0\r\n", "\":0\r\n\""},
    {"HashMultiSetArgvRepeatedFieldGoesAsGiven",
     [](void* h) {
       const char* const fields[] = {"a", "b c", "a"};
       const char* const values[] = {"1", nullptr, "3"};
       return Render(NativeHashMultiSetArgv(h, "k", fields, values, 3));
     },
     "HMSET k a 1 \"b c\" \"\" a 3\r\n", "+OK\r\n", "true"},
    {"ListLeftPushArgv",
     [](void* h) {
       const char* const elements[] = {"x y", "\t"};
       return Render(NativeListLeftPushArgv(h, "k", elements, 2));
     },
     "LPUSH k \"x y\" \"\t\"\r\n", ":2\r\n", "2"},
    {"ListRightPushArgv",
     [](void* h) {
       const char* const elements[] = {"z"};
       return Render(NativeListRightPushArgv(h, "k", elements, 1));
     },
     "RPUSH k z\r\n", ":5\r\n", "5"},
    {"HashGetAllInReplyOrder", [](void* h) { return Render(NativeHashGetAll(h, "k")); },
     "HGETALL k\r\n", "*4\r\n+g\r\n+1\r\n+f\r\n+2\r\n", "{g=1,f=2}"},
    {"HashGetAllNoFields", [](void* h) { return Render(NativeHashGetAll(h, "k")); },
     "HGETALL k\r\n", "*0\r\n", "{NULL, 0}"},
};

// In the name generator the outer param is googletest's description of the instance and the inner
// one the WireCase. A case shows up as
// EveryFunction/NativeWire.SendsOneLineAndReadsTheReply/StringSet, for example, which can be used
// in a test filter.
INSTANTIATE_TEST_SUITE_P(EveryFunction, NativeWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& param) { return param.param.name; });

// ---- Calls that send nothing, or less than one might think ----

// A client on a fake server that answers only QUIT: whatever else it sends shows up before it.
class SilentServer : public ::testing::Test {
 protected:
  // One answered line is enough for the QUIT. A line sent by mistake would take that answer and
  // stand before QUIT in the received text.
  FakeServer server_{{Step::Lines(1), Step::Send("+OK\r\n")}};
  // Declared after server_ on purpose: members are initialised in order of declaration, and the
  // port must exist before the client connects.
  void* client_ = CreateClient(nullptr, server_.Port());

  // Ends the test's use of the client, so call it once and last: client_ keeps the old handle
  // value, which names no client afterwards.
  std::string SentBeforeQuit() {
    DestroyClient(client_);
    return server_.WaitForClose();
  }
};

// The word count is checked before anything goes out, so the complete pair "a 1" is not sent
// either. Zero words are an even count and do pass, as the HashMultiSetNoWordsStillSends case
// shows.
TEST_F(SilentServer, HashMultiSetWithAnOddWordCountSendsNothing) {
  EXPECT_FALSE(NativeHashMultiSet(client_, "k", "a 1 b"));
  EXPECT_FALSE(NativeHashMultiSet(client_, "k", "one"));
  EXPECT_EQ(SentBeforeQuit(), "QUIT\r\n");
}

TEST_F(SilentServer, RefusedCommandsSendNothing) {
  EXPECT_EQ(NativeExecuteCommand(client_, "", "a b"), nullptr);
  EXPECT_EQ(NativeExecuteCommand(client_, nullptr, nullptr), nullptr);
  EXPECT_EQ(NativeExecuteCommand(client_, " \t", nullptr), nullptr);
  EXPECT_EQ(NativeExecuteCommand(client_, "S\nET", "k a"), nullptr);
  EXPECT_EQ(NativeExecuteCommand(client_, "SET\r", "k a"), nullptr);
  EXPECT_EQ(SentBeforeQuit(), "QUIT\r\n");
}

// NULL arrays with counts above 0, negative counts, and no elements where some are needed are
// refused with a reason (each function's neutral value), before anything is sent.
TEST_F(SilentServer, RefusedArgvArraysSendNothing) {
  // A valid array of one element, so that a refusal of a call using it must come from the count or
  // from the other array.
  const char* const one[] = {"v"};
  // The inner quotes are there because Render puts them around the text of the last error.
  const std::string nullArray = "\"Argument array is NULL but its count is above 0\"";
  const std::string negative = "\"Argument count must not be negative\"";
  const std::string none = "\"At least one element is needed\"";
  // Pairs the result a call really gave with the reason expected for it; the actual reason is read
  // in the loop.
  struct Refusal {
    std::string result;
    std::string reason;
  };
  // Kept as functions so that each call runs inside the loop, right before its last error is read.
  // The order must match the list of neutral values below.
  const std::vector<std::function<Refusal()>> calls = {
      [&] {
        return Refusal{Render(NativeExecuteCommandArgv(client_, "SET", nullptr, 2)), nullArray};
      },
      [&] {
        return Refusal{Render(NativeExecuteCommandArgv(client_, "SET", one, -1)), negative};
      },
      [&] {
        // Both the array and the count are wrong here: the negative count is the one reported.
        return Refusal{Render(NativeExecuteCommandArgv(client_, "SET", nullptr, -1)), negative};
      },
      [&] {
        // A push needs an element, so NULL with 0 is refused here, while NativeExecuteCommandArgv
        // takes the same pair as a command without arguments.
        return Refusal{Render(NativeListLeftPushArgv(client_, "k", nullptr, 0)), none};
      },
      [&] {
        return Refusal{Render(NativeListLeftPushArgv(client_, "k", one, 0)), none};
      },
      [&] {
        return Refusal{Render(NativeListRightPushArgv(client_, "k", nullptr, 3)), nullArray};
      },
      [&] {
        return Refusal{Render(NativeListRightPushArgv(client_, "k", one, -2)), negative};
      },
      [&] {
        // Unlike the text form, which sends a bare HMSET k for no words, the array form refuses
        // zero pairs itself.
        return Refusal{Render(NativeHashMultiSetArgv(client_, "k", nullptr, nullptr, 0)), none};
      },
      [&] {
        // Either array being NULL is enough for a refusal; the next call swaps the two.
        return Refusal{Render(NativeHashMultiSetArgv(client_, "k", one, nullptr, 1)), nullArray};
      },
      [&] {
        return Refusal{Render(NativeHashMultiSetArgv(client_, "k", nullptr, one, 1)), nullArray};
      },
      [&] {
        return Refusal{Render(NativeHashMultiSetArgv(client_, "k", one, one, -1)), negative};
      },
  };
  // Matched to the calls by index: three raw commands give NULL, four pushes 0 and four hash calls
  // false. A new call needs its entry at the same place.
  const std::vector<std::string> neutral = {"NULL", "NULL",  "NULL",  "0",     "0",    "0",
                                            "0",    "false", "false", "false", "false"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // No other client call may come between this one and NativeGetLastError, since a call that
    // succeeds clears the reason.
    const Refusal refusal = calls[i]();
    EXPECT_EQ(refusal.result, neutral[i]) << "call " << i;
    EXPECT_EQ(Render(NativeGetLastError()), refusal.reason) << "call " << i;
  }
  EXPECT_EQ(SentBeforeQuit(), "QUIT\r\n");
}

TEST_F(SilentServer, LocalControlsSendNothing) {
  EXPECT_FALSE(NativeIsPipelineMode(client_));
  EXPECT_EQ(NativeGetBatchSize(client_), 1000);
  EXPECT_EQ(NativeGetQueuedCommandCount(client_), 0);
  // A size above the limit is accepted and lowered: 50000 gives true but 10000 takes effect, so a
  // caller learns the real size only by reading it back. Sizes of 0 and below are refused and
  // leave the 10000 in place.
  EXPECT_TRUE(NativeSetBatchSize(client_, 50000));
  EXPECT_EQ(NativeGetBatchSize(client_), 10000);
  EXPECT_FALSE(NativeSetBatchSize(client_, 0));
  EXPECT_FALSE(NativeSetBatchSize(client_, -5));
  EXPECT_EQ(NativeGetBatchSize(client_), 10000);
  EXPECT_TRUE(NativeSetPipelineMode(client_, true));
  EXPECT_TRUE(NativeIsPipelineMode(client_));
  EXPECT_TRUE(NativeSetPipelineMode(client_, false));  // nothing queued: nothing to flush
  EXPECT_EQ(SentBeforeQuit(), "QUIT\r\n");
}

// Pipeline mode is off here, and flushing is still no failure: the result is an empty text the
// caller must free, distinct from NULL.
TEST_F(SilentServer, FlushOfAnEmptyQueueGivesEmptyTextAndSendsNothing) {
  char* reply = NativeFlushPipeline(client_);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "");
  NativeFreeString(reply);
  EXPECT_EQ(SentBeforeQuit(), "QUIT\r\n");
}

// In pipeline mode a queued call returns a placeholder, so false or -1 here does not mean that the
// command failed. Destroying the client discards the five queued commands instead of flushing
// them.
TEST_F(SilentServer, DestroyWithQueuedCommandsSendsOnlyQuit) {
  ASSERT_TRUE(NativeSetPipelineMode(client_, true));
  EXPECT_FALSE(NativeStringSet(client_, "a", "1"));
  // The raw function gives the placeholder as a whole reply line, with prefix and CR LF; the typed
  // GET below gives only its content.
  EXPECT_EQ(Render(NativeExecuteCommand(client_, "SET", "b 2")), "\"+QUEUED\r\n\"");
  EXPECT_EQ(Render(NativeStringGet(client_, "a")), "\"QUEUED\"");
  EXPECT_EQ(NativeListPosition(client_, "l", "e", 1, 0), -1);
  EXPECT_EQ(Render(NativeListRange(client_, "l", 0, -1)), "{NULL, 0}");
  EXPECT_EQ(NativeGetQueuedCommandCount(client_), 5);
  EXPECT_EQ(SentBeforeQuit(), "QUIT\r\n");
}

// ---- Pipeline ----

TEST(NativePipeline, ThirdCommandOfABatchOfThreeSendsAllThree) {
  // The server answers only after three lines, so the client has to send the whole batch before it
  // waits for a reply.
  FakeServer server(
      {Step::Lines(3), Step::Send("+OK\r\n+OK\r\n+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_TRUE(NativeSetPipelineMode(client, true));
  ASSERT_TRUE(NativeSetBatchSize(client, 3));
  EXPECT_FALSE(NativeStringSet(client, "a", "1"));
  EXPECT_FALSE(NativeStringSet(client, "b", "2"));
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 2);
  EXPECT_EQ(server.Received(), "");
  // Reaching the batch size makes this call send the queue and read the replies, so it returns a
  // real result where the first two gave the placeholder false.
  EXPECT_TRUE(NativeStringSet(client, "c", "3"));
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nSET b 2\r\nSET c 3\r\nQUIT\r\n");
}

TEST(NativePipeline, FlushReturnsTheRawRepliesOfTheBatch) {
  FakeServer server(
      {Step::Lines(2), Step::Send("+OK\r\n:1\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_TRUE(NativeSetPipelineMode(client, true));
  EXPECT_FALSE(NativeStringSet(client, "a", "1"));
  // The 0 is the placeholder of a queued push; the real length, 1, arrives as ":1" in the flushed
  // text.
  EXPECT_EQ(NativeListRightPush(client, "l", "x"), 0);
  EXPECT_EQ(Render(NativeFlushPipeline(client)), "\"+OK\r\n:1\r\n\"");
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  // A flush empties the queue but leaves the mode on, so later commands are queued again.
  EXPECT_TRUE(NativeIsPipelineMode(client));
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nRPUSH l x\r\nQUIT\r\n");
}

TEST(NativePipeline, SwitchingOffSendsTheQueueAndDropsTheReply) {
  // The DEL reply is 5 so that it cannot be mistaken for a leftover +OK of the batch.
  FakeServer server({Step::Lines(2), Step::Send("+OK\r\n+OK\r\n"), Step::Lines(1),
                     Step::Send(":5\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_TRUE(NativeSetPipelineMode(client, true));
  EXPECT_FALSE(NativeStringSet(client, "a", "1"));
  EXPECT_FALSE(NativeStringSet(client, "b", "2"));
  EXPECT_TRUE(NativeSetPipelineMode(client, false));
  EXPECT_FALSE(NativeIsPipelineMode(client));
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  // No waiting is needed: the switch returned after reading the replies, and the server sends
  // those only once it has both lines.
  EXPECT_EQ(server.Received(), "SET a 1\r\nSET b 2\r\n");
  // The dropped reply was read in full: the next command reads its own.
  EXPECT_EQ(NativeDelete(client, "a"), 5);
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nSET b 2\r\nDEL a\r\nQUIT\r\n");
}

// The result tells of the flush, not of the mode: even when it is false, the mode is off and the
// queue is empty, so the queued SET is not kept for another try.
TEST(NativePipeline, SwitchingOffIsFalseWhenTheFlushFails) {
  FakeServer server({Step::Lines(1), Step::Reset()});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_TRUE(NativeSetPipelineMode(client, true));
  EXPECT_FALSE(NativeStringSet(client, "a", "1"));
  EXPECT_FALSE(NativeSetPipelineMode(client, false));
  EXPECT_FALSE(NativeIsPipelineMode(client));
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  DestroyClient(client);
  // No QUIT follows, because the connection was already broken when the client was destroyed.
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\n");
}

// NativeKeys in pipeline mode: a call that only queues sees the placeholder reply, whose key
// list is the one key QUEUED, and sends nothing; the call that fills the batch reads its own
// reply, the last of the batch, whatever the replies before it look like (a '+' line that
// could be taken for keys, an array).
TEST(NativePipeline, KeysReadsOnlyItsOwnReplyOfTheBatch) {
  FakeServer server({Step::Lines(3), Step::Send("+OK\r\n*1\r\n$1\r\nz\r\n+a\nb\r\n"),
                     Step::Lines(2), Step::Send("+x\r\n*2\r\n$1\r\nc\r\n$2\r\nd1\r\n"),
                     Step::Lines(2), Step::Send("+OK\r\n+\r\n"), Step::Lines(1),
                     Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_TRUE(NativeSetPipelineMode(client, true));
  ASSERT_TRUE(NativeSetBatchSize(client, 3));
  EXPECT_EQ(Render(NativeKeys(client, "q*")), "\"QUEUED\"");
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 1);
  EXPECT_EQ(server.Received(), "");
  EXPECT_EQ(Render(NativeKeys(client, nullptr)), "\"QUEUED\"");
  EXPECT_EQ(Render(NativeKeys(client, "k*")), "\"a\nb\"");
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 0);
  ASSERT_TRUE(NativeSetBatchSize(client, 2));
  EXPECT_FALSE(NativeStringSet(client, "s", "1"));
  EXPECT_EQ(Render(NativeKeys(client, "*")), "\"c\nd1\"");
  EXPECT_FALSE(NativeStringSet(client, "t", "2"));
  EXPECT_EQ(Render(NativeKeys(client, "none*")), "NULL");  // no keys
  EXPECT_EQ(Render(NativeGetLastError()), "NULL");
  DestroyClient(client);
  EXPECT_EQ(
      server.WaitForClose(),
      "KEYS q*\r\nKEYS *\r\nKEYS k*\r\nSET s 1\r\nKEYS *\r\nSET t 2\r\nKEYS none*\r\nQUIT\r\n");
}

// ---- The connection going away ----

// The end of the stream instead of a reply is a failure, never the empty text: NULL, with the
// reason; the client is broken from then on.
TEST(NativeConnection, ClosedByTheServerGivesNullAndTheReason) {
  FakeServer server({Step::Lines(1), Step::Close()});
  void* client = CreateClient(nullptr, server.Port());
  EXPECT_EQ(Render(NativeExecuteCommand(client, "PING", nullptr)), "NULL");
  // The system's own message is looked up at run time because its wording differs between
  // platforms.
  EXPECT_EQ(Render(NativeGetLastError()), "\"Server closed the connection before replying: " +
                                              std::system_category().message(ECONNRESET) + "\"");
  // The second call fails without touching the network, which is why its reason differs from the
  // first and no GET line shows up in the received bytes.
  EXPECT_EQ(Render(NativeStringGet(client, "k")), "NULL");
  EXPECT_EQ(Render(NativeGetLastError()), "\"Not connected to server\"");
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "PING\r\n");
}

// A reply over the client's lowered limit: the neutral value, code 15 and a reason that names
// the limit; the connection is closed. A limit of 0 or less is refused with code 5.
TEST(NativeConnection, ReplyOverTheLimitGivesTheNeutralValueAndItsCode) {
  FakeServer server(
      {Step::Lines(1), Step::Send("+1234567\r\n"), Step::Lines(1), Step::Send("+12345678\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  EXPECT_FALSE(NativeSetMaxReplyBytes(client, 0));
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT);
  EXPECT_FALSE(NativeSetMaxExchangeBytes(client, -4));
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT);
  EXPECT_TRUE(NativeSetMaxReplyBytes(client, 10));
  EXPECT_TRUE(NativeSetMaxExchangeBytes(client, 100));
  EXPECT_EQ(Render(NativeStringGet(client, "a")), "\"1234567\"");
  EXPECT_EQ(Render(NativeStringGet(client, "b")), "NULL");
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_REPLY_TOO_LARGE);
  const std::string reason = Render(NativeGetLastError());
  EXPECT_TRUE(
      reason.starts_with("\"Reply from server passes this client's limit of 10 bytes "
                         "for one reply; connection closed (the limit is raised with "
                         "SetMaxReplyBytes, NativeSetMaxReplyBytes or --max-reply-bytes)"))
      << reason;
  EXPECT_EQ(Render(NativeStringGet(client, "c")), "NULL");
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_NOT_CONNECTED);
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "GET a\r\nGET b\r\n");
}

// NativeKeys tells a failure from "no keys": both give NULL, only the failure sets the reason.
TEST(NativeConnection, KeysSetsTheReasonOfAFailure) {
  // The second reply lacks its line feed, so it stays incomplete and the client waits until the
  // time-out. An empty simple string, as in the first reply, means no keys.
  FakeServer server({Step::Lines(1), Step::Send("+\r\n"), Step::Lines(1), Step::Send("+a\r")});
  void* client = CreateClient(nullptr, server.Port());
  EXPECT_EQ(Render(NativeKeys(client, "none*")), "NULL");
  EXPECT_EQ(Render(NativeGetLastError()), "NULL");
  // Set only now, so the short limit applies to the second KEYS alone.
  NativeSetCommandTimeout(client, 200);
  EXPECT_EQ(Render(NativeKeys(client, nullptr)), "NULL");
  const std::string reason = Render(NativeGetLastError());
  // Only the start of the message is compared, which leaves the rest of its wording free to
  // change.
  EXPECT_TRUE(reason.starts_with("\"Timed out after 200 ms")) << reason;
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), "KEYS none*\r\nKEYS *\r\n");
}

TEST(NativeConnection, BrokenConnectionGivesNeutralValuesAndKeepsTheHandle) {
  FakeServer server({Step::Lines(1), Step::Reset()});
  void* client = CreateClient(nullptr, server.Port());
  EXPECT_EQ(NativeStringGet(client, "k"), nullptr);
  EXPECT_EQ(NativeExecuteCommand(client, "PING", nullptr), nullptr);
  EXPECT_EQ(NativeListPosition(client, "k", "e", 1, 0), -1);
  EXPECT_EQ(Render(NativeHashGetAll(client, "k")), "{NULL, 0}");
  // A destroyed handle would give 0 here, so 1000 shows that losing the connection does not remove
  // the client; DestroyClient is still needed.
  EXPECT_EQ(NativeGetBatchSize(client), 1000);  // the client is still there
  DestroyClient(client);
  // GET is the only line: the later calls and the destroy found the connection broken and sent
  // nothing.
  EXPECT_EQ(server.WaitForClose(), "GET k\r\n");
}

}  // namespace
