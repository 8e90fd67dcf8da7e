// The client core against the scripted fake server: exact bytes on the wire, the command queue,
// the state rules and connection faults.

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "RespArray.h"
#include "Visible.h"

namespace tarvish::testing {
namespace {

using namespace std::string_literals;

// A script followed by an answer to the QUIT of Dispose.
std::vector<Step> ThenQuit(std::vector<Step> script) {
  // The QUIT step goes last because Dispose writes QUIT and then reads its answer. The script is
  // taken by value, so a caller's own steps stay as they were, and ThenQuit({}) stands for a
  // server that expects QUIT alone.
  script.push_back(Step::Lines(1));
  script.push_back(Step::Send("+OK\r\n"));
  return script;
}

TEST(NewClient, StartsWithDefaultsAndSendsNothingWhenDestroyedWithoutDispose) {
  // The script is empty because neither the constructor nor the destructor may write. With
  // ThenQuit the server would be waiting for a line that does not come.
  FakeServer server({});
  {
    TarvishClient client("127.0.0.1", server.Port());
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetBatchSize(), 1000);
    EXPECT_FALSE(client.IsPipelineMode());
    EXPECT_EQ(client.GetQueuedCommandCount(), 0);
    EXPECT_FALSE(client.IsAuthenticated());
  }
  // The inner block has ended, so the destructor has closed the connection. Empty text shows that
  // it closed without a QUIT, which is left to Dispose.
  EXPECT_EQ(server.WaitForClose(), "");
}

TEST(PlainMode, WritesEachCommandAtOnceWithNameUpperCased) {
  // The second reply carries an e acute as the two bytes C3 A9. Well-formed UTF-8 has to come back
  // from the decoding unchanged.
  FakeServer server(ThenQuit(
      {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+v\xC3\xA9\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("set", {"Key", "Value"}), "+OK\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  EXPECT_EQ(server.Received(), "SET Key Value\r\n");
  // The first call passes its arguments as a braced list and this one as a vector of strings, so
  // both ways of calling are held to the same wire format.
  const std::vector<std::string> args = {"Key"};
  EXPECT_EQ(client.ExecuteCommand("Get", args), "+v\xC3\xA9\r\n");
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "SET Key Value\r\nGET Key\r\nQUIT\r\n");
}

TEST(PlainMode, ReplyBytesThatAreNotUtf8BecomeReplacementCharacters) {
  // FF can begin no UTF-8 character, and C3 begins a two-byte one that the CR cuts short. Each
  // turns into its own U+FFFD (EF BF BD), and the CR after them must survive, since it ends the
  // reply.
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+a\xFF\xC3\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+a\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
  client.Dispose();
}

TEST(Pipeline, ThirdCommandFlushesAllThreeInOneWrite) {
  // The server answers once three lines are in, and sends the three replies as one text. A client
  // that flushed earlier would wait for a reply that the script does not send yet.
  FakeServer server(ThenQuit({Step::Lines(3), Step::Send("+OK\r\n:1\r\n+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  EXPECT_EQ(client.ExecuteCommand("set", {"a", "1"}), "+QUEUED\r\n");
  EXPECT_EQ(client.ExecuteCommand("del", {"b"}), "+QUEUED\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 2);
  // This call brings the queue to the batch size of 3, so it flushes and returns the replies of
  // all three commands joined in order, not just its own.
  EXPECT_EQ(client.ExecuteCommand("set", {"c", "x y"}), "+OK\r\n:1\r\n+OK\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  // Names are upper-cased and arguments keep their case. Of the arguments only "x y" is quoted,
  // since its blank would otherwise split it in two.
  EXPECT_EQ(server.Received(), "SET a 1\r\nDEL b\r\nSET c \"x y\"\r\n");
  client.Dispose();
}

TEST(Pipeline, QueuedCommandsWriteNothingUntilFlushed) {
  // PING goes alone; had the queued lines been written, they would have arrived before it.
  FakeServer server(ThenQuit(
      {Step::Lines(1), Step::Send("+PONG\r\n"), Step::Lines(2), Step::Send("+OK\r\n+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("set", {"b", "2"});
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  EXPECT_EQ(server.Received(), "PING\r\n");
  // The bypassing PING neither flushed nor dropped the two waiting lines. They go out in their old
  // order with the explicit flush below.
  EXPECT_EQ(client.GetQueuedCommandCount(), 2);
  EXPECT_EQ(client.ProcessCommandQueue(), "+OK\r\n+OK\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "PING\r\nSET a 1\r\nSET b 2\r\nQUIT\r\n");
}

// The parameter is the command word as typed, in several mixes of case, because the bypass has to
// be decided without regard to case.
class QueueBypass : public ::testing::TestWithParam<const char*> {};

TEST_P(QueueBypass, WordIsWrittenAloneAndQueuedLinesStay) {
  // There is no QUIT step, since the client is destroyed without Dispose at the end of the inner
  // block. The server answers +PONG whatever the word is, so AUTH and QUIT are treated here as
  // plain raw commands.
  FakeServer server({Step::Lines(1), Step::Send("+PONG\r\n")});
  {
    TarvishClient client("127.0.0.1", server.Port());
    client.SetPipelineMode(true);
    client.ExecuteCommand("set", {"a", "1"});
    client.ExecuteCommand("set", {"b", "2"});
    EXPECT_EQ(client.ExecuteCommand(GetParam()), "+PONG\r\n");
    EXPECT_EQ(client.GetQueuedCommandCount(), 2);
  }
  std::string word = GetParam();
  // The expected line is upper-cased by hand: 'p' is 112, and 112 - 32 gives 80, which is 'P'.
  // Characters outside a-z stay as they are.
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_EQ(server.WaitForClose(), word + "\r\n");
}

// Each case is named by its word, as typed.
INSTANTIATE_TEST_SUITE_P(Words, QueueBypass,
                         ::testing::Values("ping", "Ping", "PING", "auth", "Auth", "quit", "QUIT"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name and needs each name to be unique. The bare words meet both rules
                           // because "ping", "Ping" and "PING" differ in case.
                           return std::string(param.param);
                         });

// Near misses of the bypass words: PIN is a beginning of PING, and PINGS and QUITS are one letter
// longer. A comparison by prefix would send them past the queue.
TEST(Pipeline, OtherWordsOfOtherLengthsAreQueued) {
  FakeServer server(
      ThenQuit({Step::Lines(4), Step::Send("-ERR a\r\n-ERR b\r\n-ERR c\r\n-ERR d\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  for (const char* word : {"PINGS", "PIN", "pings", "quits"}) {
    EXPECT_EQ(client.ExecuteCommand(word), "+QUEUED\r\n") << word;
  }
  // Four commands are far below the default batch size of 1000, so nothing has been flushed and
  // the next call has to do it.
  EXPECT_EQ(client.GetQueuedCommandCount(), 4);
  EXPECT_EQ(client.ProcessCommandQueue(), "-ERR a\r\n-ERR b\r\n-ERR c\r\n-ERR d\r\n");
  EXPECT_EQ(server.Received(), "PINGS\r\nPIN\r\nPINGS\r\nQUITS\r\n");
  client.Dispose();
}

TEST(Pipeline, AuthenticateBypassesTheQueueAndQuotesThePassword) {
  // Two lines reach this server, AUTH and the QUIT of Dispose. The queued SET is not among them,
  // because Dispose leaves waiting lines unsent.
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  EXPECT_TRUE(client.Authenticate("pass word"));
  EXPECT_TRUE(client.IsAuthenticated());
  // The password has a blank, so it goes out in quotes. Without them the server would read two
  // arguments.
  EXPECT_EQ(server.Received(), "AUTH \"pass word\"\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 1);
  client.Dispose();
}

// The reply comes back with the outcome: the server's reason for a refusal, which a caller shows.
TEST(Authenticate, HandsBackTheServerReply) {
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("-ERR invalid password\r\n"),
                              Step::Lines(1), Step::Send("+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  // The string starts with other text, so the check below shows that the reply replaces what was
  // there and is not added to it.
  std::string reply = "left over";
  EXPECT_FALSE(client.Authenticate("wrong", &reply));
  EXPECT_EQ(reply, "-ERR invalid password\r\n");
  EXPECT_FALSE(client.IsAuthenticated());
  // A refusal leaves the connection usable: the same client may try again, and the flag follows
  // the latest outcome.
  EXPECT_TRUE(client.Authenticate("walnut482", &reply));
  EXPECT_EQ(reply, "+OK\r\n");
  EXPECT_TRUE(client.IsAuthenticated());
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "AUTH wrong\r\nAUTH walnut482\r\nQUIT\r\n");
}

TEST(Pipeline, SwitchingOffSendsNothingAndTheNextCommandTakesTheWaitingLines) {
  // PING still passes the queue in plain mode and is answered first. The three lines after it are
  // the two waiting ones and the GET that takes them along.
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+PONG\r\n"), Step::Lines(3),
                              Step::Send("+OK\r\n+OK\r\n$-1\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("set", {"b", "2"});
  client.SetPipelineMode(false);
  EXPECT_FALSE(client.IsPipelineMode());
  EXPECT_EQ(client.GetQueuedCommandCount(), 2);
  EXPECT_EQ(client.ExecuteCommand("PING"), "+PONG\r\n");
  // The caller of this GET receives three replies, because the two waiting lines are flushed ahead
  // of it. Code that expects a single reply after switching pipeline mode off should empty the
  // queue first.
  EXPECT_EQ(client.ExecuteCommand("get", {"c"}), "+OK\r\n+OK\r\n$-1\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "PING\r\nSET a 1\r\nSET b 2\r\nGET c\r\nQUIT\r\n");
}

TEST(BatchSize, RefusesZeroAndBelowAndCapsAtTenThousand) {
  FakeServer server({});
  TarvishClient client("127.0.0.1", server.Port());
  // Zero is the nearest refused value and the smallest 32-bit number the farthest, so the check
  // must cover the whole range below 1.
  for (const std::int32_t bad : {0, -5, std::numeric_limits<std::int32_t>::min()}) {
    try {
      client.SetBatchSize(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Batch size must be greater than 0");
    }
    // A refused size must leave the old one in force. The default of 1000 is therefore still there
    // after each round.
    EXPECT_EQ(client.GetBatchSize(), 1000);
  }
  // Too large a size is lowered, not refused: 50000 becomes 10000 without an exception.
  client.SetBatchSize(50000);
  EXPECT_EQ(client.GetBatchSize(), 10000);
  client.SetBatchSize(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(client.GetBatchSize(), 10000);
  client.SetBatchSize(10000);
  EXPECT_EQ(client.GetBatchSize(), 10000);
  client.SetBatchSize(1);
  EXPECT_EQ(client.GetBatchSize(), 1);
}

TEST(BatchSize, OneFlushesEveryQueuedCommandAtOnce) {
  FakeServer server(
      ThenQuit({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send(":1\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  // With a size of 1 the queue is full as soon as one command enters it. Each call then returns
  // its own reply, as in plain mode, though pipeline mode is on.
  client.SetBatchSize(1);
  EXPECT_EQ(client.ExecuteCommand("set", {"a", "1"}), "+OK\r\n");
  EXPECT_EQ(client.ExecuteCommand("del", {"a"}), ":1\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  EXPECT_EQ(server.Received(), "SET a 1\r\nDEL a\r\n");
  client.Dispose();
}

TEST(BatchSize, LoweringBelowTheQueueSendsNothingUntilTheNextQueuedCommand) {
  // The script takes four SET lines together after the PING. Lowering the size to 2 must not split
  // the queue into batches of two.
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+PONG\r\n"), Step::Lines(4),
                              Step::Send("+OK\r\n+OK\r\n+OK\r\n+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  for (const char* key : {"a", "b", "c"}) client.ExecuteCommand("set", {key, "1"});
  client.SetBatchSize(2);
  // Setting the size does not look at the queue, so three lines may wait above a limit of 2.
  EXPECT_EQ(client.GetQueuedCommandCount(), 3);
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  EXPECT_EQ(server.Received(), "PING\r\n");
  // The size is checked when a command is queued: this one makes four, which is past 2, and the
  // whole queue goes out with it.
  EXPECT_EQ(client.ExecuteCommand("set", {"d", "1"}), "+OK\r\n+OK\r\n+OK\r\n+OK\r\n");
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "PING\r\nSET a 1\r\nSET b 1\r\nSET c 1\r\nSET d 1\r\nQUIT\r\n");
}

TEST(ProcessCommandQueue, EmptyQueueReturnsEmptyTextAndWritesNothing) {
  FakeServer server(ThenQuit({}));
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ProcessCommandQueue(), "");
  client.SetPipelineMode(true);
  // The answer is the same in both modes. Waiting for a reply here would hang, since no command
  // was written that the server could answer.
  EXPECT_EQ(client.ProcessCommandQueue(), "");
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
}

TEST(ArgumentErrors, NothingIsQueuedOrSent) {
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  // The five calls that follow have names that are refused: empty, just blanks, or holding a CR,
  // LF or NUL. "ping\r\n" is an error too; it is not trimmed into the bypassing PING.
  EXPECT_THROW(client.ExecuteCommand("", {"b"}), std::invalid_argument);
  EXPECT_THROW(client.ExecuteCommand("  "), std::invalid_argument);
  EXPECT_THROW(client.ExecuteCommand("ping\r\n"), std::invalid_argument);
  EXPECT_THROW(client.ExecuteCommand("se\nt", {"a\nb"}), std::invalid_argument);
  // The explicit length of 4 keeps the NUL in the name. From a bare literal the view would end
  // before it.
  EXPECT_THROW(client.ExecuteCommand(std::string_view("set\0", 4), {"b"}), std::invalid_argument);
  // The SET queued before the errors is still there, alone and undamaged. A half-built line left
  // behind would have run into the next command.
  EXPECT_EQ(client.GetQueuedCommandCount(), 1);
  EXPECT_EQ(client.ProcessCommandQueue(), "+OK\r\n");
  EXPECT_TRUE(client.IsConnected());
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nQUIT\r\n");
}

// A raw command goes out inline while its line carries it, else in the array form with each
// word as the server would have read it from the line: a name of several words split, a
// pre-quoted word unquoted, ill-formed UTF-8 as U+FFFD. The commands of one batch may mix the
// forms; each is written whole in one form.
TEST(RequestForms, RawCommandsTakeTheArrayFormWhereTheLineCannotCarryThem) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string wire;
  };
  // "SET k " takes 6 bytes, so this value makes a line of exactly 16384 bytes before its CR LF,
  // the longest that still goes inline. One more 'v' gives 16385 and the array form. In the case
  // with the trailing blank, 16376 + 1 bytes and two quotes after those 6 also come to 16385.
  const std::string longest(16384 - 6, 'v');
  // Note how names are cut: they split at blanks but not at a tab, so "client\tlist" stays one
  // quoted word. In the array cases a well-formed quoted word loses its quotes, while "a\nb" with
  // its escape is kept as written, because unquoting would make a line feed of it.
  const Case cases[] = {
      {"config get", {"maxmemory"}, "CONFIG GET maxmemory\r\n"},
      {" object  encoding ", {"k"}, "OBJECT ENCODING k\r\n"},
      {"client\tlist", {}, "\"CLIENT\tLIST\"\r\n"},
      {"it's a", {}, "\"IT'S\" A\r\n"},
      {"set", {"k", longest}, "SET k " + longest + "\r\n"},
      {"set", {"k", longest + "v"}, ArrayOf({"SET", "k", longest + "v"})},
      {"set", {"k", longest.substr(2) + " "}, ArrayOf({"SET", "k", longest.substr(2) + " "})},
      {"config set", {"\"a b\"", "x\ry"}, ArrayOf({"CONFIG", "SET", "a b", "x\ry"})},
      {"set", {"\"\\x41\\\"\"", "\n"}, ArrayOf({"SET", "A\"", "\n"})},
      {"set",
       {"\"a\\nb\"", "\"q\"\n", "\xff"},
       ArrayOf({"SET", "\"a\\nb\"", "\"q\"\n", "\xEF\xBF\xBD"})},
      {"lpush", {"k", "", "a\0b"s}, ArrayOf({"LPUSH", "k", "", "a\0b"s})},
  };
  std::vector<Step> script;
  std::string wire;
  // The server counts bytes here, not lines, because an array form has line ends inside it and a
  // value may hold a CR or LF of its own.
  for (const Case& c : cases) {
    script.push_back(Step::Bytes(c.wire.size()));
    script.push_back(Step::Send("+OK\r\n"));
    wire += c.wire;
  }
  // One batch of three: inline, array, inline.
  const std::string batch = "SET a 1\r\n" + ArrayOf({"SET", "b", "\r"}) + "GET a\r\n";
  script.push_back(Step::Bytes(batch.size()));
  script.push_back(Step::Send("+OK\r\n+OK\r\n+1\r\n"));
  FakeServer server(ThenQuit(script));
  TarvishClient client("127.0.0.1", server.Port());
  for (const Case& c : cases) {
    // The views point into the strings of the case, which outlive the call.
    const std::vector<std::string_view> args(c.args.begin(), c.args.end());
    EXPECT_EQ(client.ExecuteCommand(c.command, args), "+OK\r\n") << Visible(c.wire);
  }
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("set", {"b", "\r"});
  EXPECT_EQ(client.ExecuteCommand("get", {"a"}), "+OK\r\n+OK\r\n+1\r\n");
  client.Dispose();
  EXPECT_EQ(Visible(server.WaitForClose()), Visible(wire + batch + "QUIT\r\n"));
}

TEST(Exchange, ReplyLongerThanTheBufferArrivesWholeAndTheNextCommandGetsItsOwn) {
  // 1536 KiB of 'x' is 1.5 MiB, so the reply cannot come in with a single read into a 1 MiB
  // buffer.
  const std::string big = "+" + std::string(std::size_t{1536} * 1024, 'x') + "\r\n";
  FakeServer server(
      ThenQuit({Step::Lines(1), Step::Send(big), Step::Lines(1), Step::Send("+PONG\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("get", {"big"}), big);
  // Had the tail of the long reply been left in the connection, this command would read it in
  // place of its own +PONG.
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "GET big\r\nPING\r\nQUIT\r\n");
}

// The end of the stream instead of a reply is a failure: the client closes and counts as
// broken at once, and says so from then on.
TEST(Exchange, ServerClosedIsAFailureAndTheClientIsBrokenAtOnce) {
  FakeServer server({Step::Lines(1), Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  try {
    client.ExecuteCommand("get", {"k"});
    ADD_FAILURE() << "the end of the stream gave a response text";
  } catch (const ConnectionClosedError& error) {
    // The end of the stream carries no error number of its own, so the exception reports
    // ECONNRESET. Callers can treat it like a connection that was reset.
    EXPECT_EQ(error.code(), std::error_code(ECONNRESET, std::system_category()));
    EXPECT_EQ(std::string(error.what()), "Server closed the connection before replying: " +
                                             std::system_category().message(ECONNRESET));
  }
  EXPECT_FALSE(client.IsConnected());
  try {
    // The second failure has another type: the first call lost the connection, and from then on a
    // command is refused before anything is written.
    client.ExecuteCommand("get", {"k"});
    ADD_FAILURE() << "a broken client sent a command";
  } catch (const NotConnectedError& error) {
    EXPECT_STREQ(error.what(), "Not connected to server");
  }
  EXPECT_THROW(client.Authenticate("pw"), NotConnectedError);
  client.Dispose();  // sends nothing and only closes
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.WaitForClose(), "GET k\r\n");
}

TEST(Exchange, ResetConnectionFailsTheReadAndLosesTheFlushedBatch) {
  // The reset comes after both lines were read, so the write has succeeded and it is the read that
  // fails.
  FakeServer server({Step::Lines(2), Step::Reset()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  client.ExecuteCommand("set", {"b", "2"});
  try {
    client.ProcessCommandQueue();
    ADD_FAILURE() << "the read of a reset connection succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ECONNRESET, std::system_category()));
  }
  EXPECT_FALSE(client.IsConnected());
  // The queue is empty although no reply came. The server may have carried out the commands, so
  // keeping them for another flush could run them twice.
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  EXPECT_THROW(client.ExecuteCommand("ping"), NotConnectedError);
}

TEST(Dispose, SendsQuitKeepsQueuedLinesUnsentAndASecondCallDoesNothing) {
  FakeServer server(ThenQuit({}));
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.ExecuteCommand("set", {"a", "1"});
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetQueuedCommandCount(), 1);
  // Pipeline mode is still on, yet the command is refused rather than queued, since no connection
  // is left that could ever flush it. The count below stays at 1.
  EXPECT_THROW(client.ExecuteCommand("set", {"a", "1"}), NotConnectedError);
  EXPECT_THROW(client.ExecuteCommand("ping"), NotConnectedError);
  EXPECT_THROW(client.ProcessCommandQueue(), NotConnectedError);
  EXPECT_EQ(client.GetQueuedCommandCount(), 1);
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
  // One connection in all: neither the refused calls nor the second Dispose opened another.
  EXPECT_EQ(server.Connections(), 1);
}

// Bytes that no command asked for, waiting when Dispose comes: its QUIT is not written, since
// the answer it would read could not be told from them; the connection is only closed.
TEST(Dispose, SendsNoQuitWhenBytesNoCommandAskedForWait) {
  // Hold keeps the extra +X back until Release, so it cannot arrive together with the reply to the
  // GET. There is no QUIT step, since none may come.
  FakeServer server({Step::Lines(1), Step::Send("+v\r\n"), Step::Hold(), Step::Send("+X\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+v\r\n");
  server.Release();
  // The extra bytes must have been sent before Dispose looks for them. Without this wait the two
  // would race and a QUIT might go out.
  ASSERT_TRUE(server.WaitForScriptEnd());
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.WaitForPeerClose());
  EXPECT_EQ(server.Received(), "GET k\r\n");
}

TEST(Dispose, ClosesEvenWhenTheServerAlreadyWentAway) {
  FakeServer server({Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  // Waits for the server's side to be gone first, so that Dispose meets a dead connection. It must
  // still close and must not throw.
  server.WaitForClose();
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
}

TEST(Authenticate, ErrorReplyGivesFalseAndCommandsStillGoOut) {
  FakeServer server(ThenQuit({Step::Lines(1), Step::Send("-ERR invalid password\r\n"),
                              Step::Lines(1), Step::Send("+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  // An error reply is an ordinary result and gives false. An exception is kept for a failed
  // connection, as the next test shows.
  EXPECT_FALSE(client.Authenticate("wrong"));
  EXPECT_FALSE(client.IsAuthenticated());
  EXPECT_EQ(client.ExecuteCommand("set", {"k", "v"}), "+OK\r\n");
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "AUTH wrong\r\nSET k v\r\nQUIT\r\n");
}

TEST(Authenticate, AFailureRaisesAndResetsTheFlag) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  // An empty password is sent as "" and not left out, so AUTH still has its one argument.
  EXPECT_TRUE(client.Authenticate(""));
  EXPECT_THROW(client.Authenticate("x"), ConnectionClosedError);
  // The first call had set the flag. A failed attempt must clear it, or the client would go on
  // reporting a login on a closed connection.
  EXPECT_FALSE(client.IsAuthenticated());
  EXPECT_EQ(server.WaitForClose(), "AUTH \"\"\r\nAUTH x\r\n");
}

// The password is data: one that looks quoted already reaches the server with its quotes, and
// one with blanks or quotes inside arrives as one argument.
TEST(Authenticate, SendsThePasswordAsData) {
  FakeServer server(
      ThenQuit({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n")}));
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_TRUE(client.Authenticate("\"abc\""));
  // The value ends in a backslash, which is doubled inside the quotes. Single, it would escape the
  // closing quote and leave the argument open.
  EXPECT_TRUE(client.Authenticate("a b\\"));
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "AUTH \"\\\"abc\\\"\"\r\nAUTH \"a b\\\\\"\r\nQUIT\r\n");
}

// The port is taken as a 32-bit number, so a bad one reaches the check whole. Cut to 16 bits
// first, 65536 would pass as port 0.
TEST(Connect, PortOutsideTheRangeIsAnArgumentError) {
  for (const std::int32_t port : {-1, 65536, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_THROW(TarvishClient("127.0.0.1", port), std::invalid_argument) << port;
  }
}

TEST(Connect, RefusedConnectionNamesHostAndPort) {
  // Stays in scope until both attempts are over, because the port number belongs to it.
  const RefusingPort refusing;
  const std::uint16_t port = refusing.Port();
  for (const char* host : {"127.0.0.1", "localhost"}) {
    try {
      TarvishClient client(host, port);
      ADD_FAILURE() << "connected to an unused port";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::error_code(ECONNREFUSED, std::system_category()));
      const std::string what = error.what();
      // The message must name the host as the caller wrote it, "localhost" included, and not just
      // the address it resolved to.
      EXPECT_NE(what.find(host), std::string::npos) << what;
      EXPECT_NE(what.find(":" + std::to_string(port)), std::string::npos) << what;
    }
  }
}

TEST(Connect, HostThatDoesNotResolveIsAResolverError) {
  try {
    // The length of 8 covers the NUL and the four letters after it. Cut at the NUL, the name would
    // be "bad" and another host would be looked up.
    TarvishClient client(std::string_view("bad\0host", 8), 6379);
    ADD_FAILURE() << "resolved a name with a NUL in it";
  } catch (const std::system_error& error) {
    // Resolver errors have a category of their own, since their codes are not errno values and
    // would be misread in the system category.
    EXPECT_EQ(error.code().category(), ResolverCategory());
    // The NUL is shown as a backslash and a zero. A raw one would end the text of what() in the
    // middle of the name.
    EXPECT_NE(std::string(error.what()).find("bad\\0host"), std::string::npos) << error.what();
  }
}

TEST(Connect, ReachesLocalhostAndIpv6Loopback) {
  struct Case {
    const char* bind;
    const char* host;
  };
  for (const Case& c : {Case{"127.0.0.1", "localhost"}, Case{"::1", "::1"}}) {
    FakeServer server(ThenQuit({Step::Lines(1), Step::Send("+PONG\r\n")}), c.bind);
    TarvishClient client(c.host, server.Port());
    EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n") << c.host;
    client.Dispose();
    EXPECT_EQ(server.WaitForClose(), "PING\r\nQUIT\r\n");
  }
}

}  // namespace
}  // namespace tarvish::testing
