// The client core when the server goes away or misbehaves, against the scripted fake server:
// what each call gives the caller, and that no command the client wrote disappeared without the
// caller being told (the server got every byte written before it went away, and the call that
// met the end of the stream, a cut reply or bytes no command asked for raised, never returning
// a reply that could pass for an answer).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "Outcome.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace std::chrono_literals;

std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string Closed(const std::string& what) {
  return ConnectionFailureMessage(what.c_str(), ECONNRESET);
}

std::string BadMessage(const std::string& what) {
  return ConnectionFailureMessage(what.c_str(), EBADMSG);
}

// Once broken: every operation that needs the server raises "Not connected to server" and
// sends nothing; Keys alone catches it; Dispose only closes.
void ExpectNotConnectedFromNowOn(TarvishClient& client) {
  for (const Outcome& outcome :
       {Observe([&] { return client.ExecuteCommand("ping"); }), Observe([&] {
          return client.ExecuteCommand("set", {"k", "v"});
        }),
        Observe([&] { return client.Authenticate("pw") ? std::string("true") : "false"; }),
        Observe([&] { return client.StringGet("k"); })}) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::NotConnected) << outcome;
    EXPECT_EQ(outcome.text, "Not connected to server");
  }
  EXPECT_TRUE(client.Keys("*").empty());
  EXPECT_EQ(client.ProcessCommandQueue(), "");  // an empty queue needs no connection
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
}

// ---- The server closes the connection ----

struct CloseCase {
  const char* name;
  int batch;  // lines flushed in the first exchange (1: plain mode)
  std::vector<Step> script;
  std::string firstText;   // the response text of the first exchange, when it succeeds
  std::string firstError;  // otherwise the message of its close error
};

class ServerCloses : public ::testing::TestWithParam<CloseCase> {};

// The end of the stream before every reply is whole fails the exchange that meets it, however
// much of the replies had arrived; after a whole reply it fails the next exchange, whose line
// is not written. The client is broken from then on.
TEST_P(ServerCloses, TheExchangeThatMeetsTheEndFailsAndTheClientIsBroken) {
  const CloseCase& c = GetParam();
  FakeServer server(c.script);
  TarvishClient client("127.0.0.1", server.Port());
  std::string sent;
  if (c.batch > 1) {
    client.SetPipelineMode(true);
    client.SetBatchSize(c.batch);
  }
  Outcome first;
  for (int i = 0; i < c.batch; ++i) {
    const std::string key = "k" + std::to_string(i);
    first = Observe([&] { return client.ExecuteCommand("get", {key}); });
    sent += "GET " + key + "\r\n";
  }
  // Every line written before the server went away reached it, whole.
  EXPECT_EQ(server.WaitForClose(), sent);
  if (c.firstError.empty()) {
    EXPECT_TRUE(first.IsText(c.firstText)) << first;
    EXPECT_TRUE(client.IsConnected());
    first = Observe([&] { return client.ExecuteCommand("get", {"after"}); });
    EXPECT_EQ(first.text, Closed("Server closed the connection; the command was not sent"));
  } else {
    EXPECT_EQ(first.text, Closed(c.firstError)) << first;
  }
  EXPECT_EQ(first.code, std::error_code(ECONNRESET, std::system_category())) << first;
  EXPECT_FALSE(client.IsConnected());
  ExpectNotConnectedFromNowOn(client);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerCloses,
    ::testing::Values(
        CloseCase{"BeforeReplying",
                  1,
                  {Step::Lines(1), Step::Close()},
                  "",
                  "Server closed the connection before replying"},
        CloseCase{"InTheMiddleOfAReply",
                  1,
                  {Step::Lines(1), Step::Send("+hal"), Step::Close()},
                  "",
                  "Server closed the connection; the reply was cut after 4 bytes"},
        CloseCase{"BeforeTheLineFeedOfAReply",
                  1,
                  {Step::Lines(1), Step::Send("+OK\r"), Step::Close()},
                  "",
                  "Server closed the connection; the reply was cut after 4 bytes"},
        CloseCase{"AfterTheReply",
                  1,
                  {Step::Lines(1), Step::Send("+OK\r\n"), Step::Close()},
                  "+OK\r\n",
                  ""},
        // A length that fits the ceiling is waited for, never reserved.
        CloseCase{"InTheMiddleOfAHugeBulkReply",
                  1,
                  {Step::Lines(1), Step::Send("$400000000\r\nabc"), Step::Close()},
                  "",
                  "Server closed the connection; the reply was cut after 15 bytes"},
        CloseCase{"InTheMiddleOfABatchReply",
                  3,
                  {Step::Lines(3), Step::Send("+a\r\n$-1\r\n+"), Step::Close()},
                  "",
                  "Server closed the connection; the replies were cut after 10 bytes"},
        CloseCase{"AfterTwoOfThreeReplies",
                  3,
                  {Step::Lines(3), Step::Send("+a\r\n$-1\r\n"), Step::Close()},
                  "",
                  "Server closed the connection; the replies were cut after 9 bytes"}),
    CaseName());

// ---- Bytes that no command asked for ----

struct SurplusCase {
  const char* name;
  std::vector<Step> script;  // answers GET k1 (and may go on past it)
  std::string firstText;     // the response text of GET k1, when it succeeds
  std::string error;         // the protocol error of GET k1, or else of the GET k2 after it
};

class Surplus : public ::testing::TestWithParam<SurplusCase> {};

// Bytes beyond the replies awaited, or replies that cannot be framed, are a protocol error: the
// connection is closed, so that no later command is given an earlier command's reply. Found
// after the exchange, they keep the next line from being written.
TEST_P(Surplus, IsAProtocolErrorAndNothingShifts) {
  const SurplusCase& c = GetParam();
  FakeServer server(c.script);
  TarvishClient client("127.0.0.1", server.Port());
  // A client that took the surplus for a reply would wait for the next reply for good.
  client.SetCommandTimeout(5s);
  Outcome outcome = Observe([&] { return client.ExecuteCommand("get", {"k1"}); });
  if (!c.firstText.empty()) {
    EXPECT_TRUE(outcome.IsText(c.firstText)) << outcome;
    server.Release();  // the reply was read: now the bytes no command asked for
    ASSERT_TRUE(server.WaitForScriptEnd());
    outcome = Observe([&] { return client.ExecuteCommand("get", {"k2"}); });
  }
  EXPECT_EQ(outcome.code, std::error_code(EBADMSG, std::system_category())) << outcome;
  EXPECT_EQ(outcome.text, BadMessage(c.error));
  EXPECT_FALSE(client.IsConnected());
  // The client closed its side; GET k2, if it came to it, was not written.
  EXPECT_TRUE(server.WaitForPeerClose());
  EXPECT_EQ(server.Received(), "GET k1\r\n");
  ExpectNotConnectedFromNowOn(client);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Surplus,
    ::testing::Values(
        SurplusCase{"InTheSameWrite",
                    {Step::Lines(1), Step::Send("+v\r\n+INJECTED\r\n")},
                    "",
                    "Server sent 11 bytes beyond the replies awaited (\"+INJECTED\\r\\n\"); "
                    "connection closed"},
        SurplusCase{"NoticeBeforeTheReply",
                    {Step::Lines(1), Step::Send("+NOTICE\r\n$1\r\nv\r\n")},
                    "",
                    "Server sent 7 bytes beyond the replies awaited (\"$1\\r\\nv\\r\\n\"); "
                    "connection closed"},
        SurplusCase{
            "LaterThanTheReply",
            {Step::Lines(1), Step::Send("+v\r\n"), Step::Hold(), Step::Send("+INJECTED\r\n")},
            "+v\r\n",
            "Server sent 11 bytes that no command asked for (\"+INJECTED\\r\\n\"); the "
            "command was not sent; connection closed"},
        SurplusCase{"LongSurplusIsShownInPart",
                    {Step::Lines(1), Step::Send("+v\r\n" + Repeat("\x01", 40))},
                    "",
                    "Server sent 40 bytes beyond the replies awaited (\"" + Repeat("\\x01", 32) +
                        "\"...); connection closed"},
        SurplusCase{"LengthWithAPlus",
                    {Step::Lines(1), Step::Send("$+5\r\nhello\r\n")},
                    "",
                    "Reply header \"$+5\" from server cannot be right; connection closed"},
        SurplusCase{"LengthAfterABlank",
                    {Step::Lines(1), Step::Send("$ 5\r\nhello\r\n")},
                    "",
                    "Reply header \"$ 5\" from server cannot be right; connection closed"},
        SurplusCase{"BulkWithoutItsCrLf",
                    {Step::Lines(1), Step::Send("*2\r\n$3\r\nabcXY+b\r\n")},
                    "",
                    "Bulk reply from server is not followed by CR LF (\"XY+b\\r\\n\"); "
                    "connection closed"}),
    CaseName());

// A batch still being written cannot have every reply yet: replies to lines the server has not
// received are a protocol error too.
TEST(Surplus, RepliesToLinesNotYetWritten) {
  FakeServer server({Step::Bytes(1), Step::Send("+OK\r\n+OK\r\n+OK\r\n"), Step::Silent()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetCommandTimeout(5s);
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  const std::string value(8 * 1024 * 1024, 'v');
  client.ExecuteCommand("set", {"a", value});
  client.ExecuteCommand("set", {"b", value});
  const Outcome outcome = Observe([&] { return client.ExecuteCommand("set", {"c", value}); });
  EXPECT_EQ(outcome.text, BadMessage("Server sent every reply awaited before the command lines "
                                     "were all written; connection closed"));
  EXPECT_FALSE(client.IsConnected());
}

// ---- Reply headers that cannot be right ----

struct LyingCase {
  const char* name;
  std::string reply;
  std::string header;  // as the message quotes it
};

void PrintTo(const LyingCase& c, std::ostream* out) {
  *out << c.name;
}

class LyingHeader : public ::testing::TestWithParam<LyingCase> {};

// A length or count below -1 closes the connection at once with a message that quotes the
// header; nothing is waited for.
TEST_P(LyingHeader, ClosesTheConnectionAndSaysWhy) {
  const LyingCase& c = GetParam();
  FakeServer server({Step::Lines(1), Step::Send(c.reply)});
  TarvishClient client("127.0.0.1", server.Port());
  const Outcome outcome = Observe([&] {
    return client.ExecuteCommand("lrange", {"l", "0", "-1"});
  });
  EXPECT_EQ(outcome.code, std::error_code(EBADMSG, std::system_category())) << outcome;
  EXPECT_EQ(outcome.text, ConnectionFailureMessage(("Reply header \"" + c.header +
                                                    "\" from server cannot be right; "
                                                    "connection closed")
                                                       .c_str(),
                                                   EBADMSG));
  EXPECT_FALSE(client.IsConnected());
  // The client closed its socket at once: the server's read finds the end of the stream while
  // the client still exists.
  EXPECT_TRUE(server.WaitForPeerClose());
  EXPECT_EQ(server.Received(), "LRANGE l 0 -1\r\n");
  ExpectNotConnectedFromNowOn(client);
}

INSTANTIATE_TEST_SUITE_P(Table, LyingHeader,
                         ::testing::Values(LyingCase{"NegativeLength", "$-5\r\n", "$-5"},
                                           LyingCase{"NegativeCount", "*-2\r\n", "*-2"},
                                           LyingCase{"InsideAnArray", "*3\r\n+a\r\n$-3\r\n",
                                                     "$-3"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A length or count past the client's limit of 1 GiB per reply closes the connection at once
// with a message that names the limit; nothing is waited for.
TEST(HeaderPastTheLimit, ClosesTheConnectionAndNamesTheLimit) {
  for (const std::string reply : {"$2147483648\r\nabc", "*1000000000\r\n+a\r\n"}) {
    SCOPED_TRACE(reply);
    FakeServer server({Step::Lines(1), Step::Send(reply)});
    TarvishClient client("127.0.0.1", server.Port());
    const Outcome outcome = Observe([&] {
      return client.ExecuteCommand("lrange", {"l", "0", "-1"});
    });
    EXPECT_EQ(outcome.code, std::error_code(EMSGSIZE, std::system_category())) << outcome;
    EXPECT_EQ(outcome.text,
              ConnectionFailureMessage(
                  "Reply from server passes this client's limit of 1073741824 bytes for one "
                  "reply; connection closed (the limit is raised with SetMaxReplyBytes, "
                  "NativeSetMaxReplyBytes or --max-reply-bytes)",
                  EMSGSIZE));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.WaitForPeerClose());
    ExpectNotConnectedFromNowOn(client);
  }
}

// ---- The server resets the connection ----

TEST(ServerResets, WhileTheClientWaitsForTheReply) {
  FakeServer server({Step::Lines(1), Step::Reset()});
  TarvishClient client("127.0.0.1", server.Port());
  const Outcome outcome = Observe([&] { return client.ExecuteCommand("get", {"k"}); });
  EXPECT_EQ(outcome.code, std::error_code(ECONNRESET, std::system_category())) << outcome;
  EXPECT_EQ(outcome.text, ConnectionFailureMessage("Failed to read from server", ECONNRESET));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.WaitForClose(), "GET k\r\n");
  ExpectNotConnectedFromNowOn(client);
}

TEST(ServerResets, AfterAReplyOnTheNextCommand) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Reset()});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("set", {"k", "v"}), "+OK\r\n");
  const Outcome outcome = Observe([&] { return client.ExecuteCommand("get", {"k"}); });
  EXPECT_EQ(outcome.code, std::error_code(ECONNRESET, std::system_category())) << outcome;
  EXPECT_FALSE(client.IsConnected());
  // The command that met the reset reached the server; its caller got the error instead of a
  // reply.
  EXPECT_EQ(server.WaitForClose(), "SET k v\r\nGET k\r\n");
  ExpectNotConnectedFromNowOn(client);
}

TEST(ServerResets, AFlushedBatchIsLostAndTheCallerIsTold) {
  FakeServer server({Step::Lines(3), Step::Reset()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(3);
  EXPECT_EQ(client.ExecuteCommand("set", {"a", "1"}), "+QUEUED\r\n");
  EXPECT_EQ(client.ExecuteCommand("set", {"b", "2"}), "+QUEUED\r\n");
  const Outcome outcome = Observe([&] { return client.ExecuteCommand("set", {"c", "3"}); });
  EXPECT_TRUE(outcome.IsBrokenConnection()) << outcome;
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nSET b 2\r\nSET c 3\r\n");
  ExpectNotConnectedFromNowOn(client);
}

// ---- Replies that do not arrive in one read ----

// The script, then +PONG for each of the next `pongs` commands, so the test can read on.
std::vector<Step> WithPongs(std::vector<Step> script, int pongs) {
  for (int i = 0; i < pongs; ++i) {
    script.push_back(Step::Lines(1));
    script.push_back(Step::Send("+PONG\r\n"));
  }
  return script;
}

// A text whose every 8-byte block differs, so a lost, doubled or reordered piece shows.
std::string Numbered(std::size_t size) {
  std::string text;
  char block[16];
  for (unsigned i = 0; text.size() < size; ++i) {
    std::snprintf(block, sizeof block, "%07x;", i);
    text += block;
  }
  text.resize(size);
  return text;
}

TEST(LongReply, ReplyOverOneMebibyteComesWholeAndTheNextCommandGetsItsOwn) {
  const std::string reply = "+" + Numbered(1536 * 1024) + "\r\n";
  FakeServer server(WithPongs({Step::Lines(1), Step::Send(reply)}, 2));  // PING, QUIT
  TarvishClient client("127.0.0.1", server.Port());
  const std::string first = client.ExecuteCommand("get", {"big"});
  EXPECT_EQ(first.size(), reply.size());
  EXPECT_TRUE(first == reply) << "the long reply came back changed";
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  EXPECT_EQ(server.WaitForReceived(15), "GET big\r\nPING\r\n");
  client.Dispose();
}

struct PiecesCase {
  const char* name;
  std::vector<Step> script;        // the first command's reply, in pieces
  std::vector<std::string> texts;  // the response texts of the first command and the PINGs
};

class ReplyInPieces : public ::testing::TestWithParam<PiecesCase> {};

// The first command's reply comes in pieces with pauses between them; its response text holds
// the whole reply, and each PING after it gets its own answer.
TEST_P(ReplyInPieces, EachResponseHoldsItsWholeReply) {
  const PiecesCase& c = GetParam();
  FakeServer server(c.script);
  TarvishClient client("127.0.0.1", server.Port());
  std::vector<std::string> texts = {client.ExecuteCommand("get", {"k"})};
  while (texts.size() < c.texts.size()) texts.push_back(client.ExecuteCommand("ping"));
  EXPECT_EQ(texts, c.texts);
  EXPECT_EQ(server.Received(), "GET k\r\n" + Repeat("PING\r\n", int(c.texts.size()) - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyInPieces,
    ::testing::Values(PiecesCase{"ThreePieces",
                                 {Step::Lines(1), Step::Send("+hel"), Step::Pause(50ms),
                                  Step::Send("lo wo"), Step::Pause(50ms), Step::Send("rld\r\n"),
                                  Step::Lines(1), Step::Send("+PONG\r\n")},
                                 {"+hello world\r\n", "+PONG\r\n"}},
                      PiecesCase{"RepliesOneByOne",
                                 {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1),
                                  Step::Send(":1\r\n"), Step::Lines(1), Step::Send("+PONG\r\n")},
                                 {"+OK\r\n", ":1\r\n", "+PONG\r\n"}},
                      // A character cut between two reads is decoded once, whole.
                      PiecesCase{"CharacterCutBetweenReads",
                                 {Step::Lines(1), Step::Send("+caf\xC3"), Step::Pause(50ms),
                                  Step::Send("\xA9\r\n"), Step::Lines(1), Step::Send("+PONG\r\n")},
                                 {"+caf\xC3\xA9\r\n", "+PONG\r\n"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Pauses on the server's side alone: the response waits for the last piece and holds the
// whole array.
TEST(ReplyInPieces, PausesOnTheServerSideLoseNothing) {
  const std::string reply = "*3\r\n+one\r\n+two\r\n+three\r\n";
  FakeServer server(
      WithPongs({Step::Lines(1), Step::Send(reply.substr(0, 9)), Step::Pause(100ms),
                 Step::Send(reply.substr(9, 7)), Step::Pause(100ms), Step::Send(reply.substr(16))},
                2));  // PING, QUIT
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("lrange", {"l", "0", "-1"}), reply);
  EXPECT_EQ(client.ExecuteCommand("ping"), "+PONG\r\n");
  client.Dispose();
}

// ---- Writing to a connection the server has closed ----

// No SIGPIPE may end the process: the test leaves the signal at its default, which would kill
// it, and checks afterwards that the client did not change the process's signal handling.
class WriteAfterClose : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &action), 0);
    ASSERT_EQ(action.sa_handler, SIG_DFL) << "the test must run with SIGPIPE at its default";
    sigset_t blocked;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &blocked), 0);
    ASSERT_FALSE(::sigismember(&blocked, SIGPIPE));
  }
  void TearDown() override {
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << "the client changed the process's SIGPIPE handling";
  }
};

// The end of the stream is found before the write: the command is not sent.
TEST_F(WriteAfterClose, ACommandAfterTheCloseIsNotWritten) {
  FakeServer server({Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(server.WaitForClose(), "");
  EXPECT_TRUE(client.IsConnected());
  const Outcome outcome = Observe([&] { return client.ExecuteCommand("get", {"after"}); });
  EXPECT_EQ(outcome.text, Closed("Server closed the connection; the command was not sent"));
  ExpectNotConnectedFromNowOn(client);
}

// A batch bigger than the socket can hold, to a server that goes away after its first bytes:
// the write or the read beside it fails, the process lives on, and the lines are gone.
TEST_F(WriteAfterClose, ALargeBatchFailsInTheWriteAndItsLinesAreGone) {
  FakeServer server({Step::Bytes(1), Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  client.SetPipelineMode(true);
  client.SetBatchSize(10000);
  const std::string value(4096, 'v');
  for (int i = 0; i < 4000; ++i) client.ExecuteCommand("set", {"k", value});
  EXPECT_EQ(client.GetQueuedCommandCount(), 4000);
  const Outcome outcome = Observe([&] { return client.ProcessCommandQueue(); });
  EXPECT_TRUE(outcome.IsBrokenConnection()) << outcome;
  const std::vector<std::string> messages = {
      ConnectionFailureMessage("Failed to write to server", EPIPE),
      ConnectionFailureMessage("Failed to write to server", ECONNRESET),
      ConnectionFailureMessage("Failed to read from server", ECONNRESET),
      Closed("Server closed the connection before replying")};
  EXPECT_NE(std::find(messages.begin(), messages.end(), outcome.text), messages.end()) << outcome;
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  ExpectNotConnectedFromNowOn(client);
}

}  // namespace
}  // namespace tarvish::testing
