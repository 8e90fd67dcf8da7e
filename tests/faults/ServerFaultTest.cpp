// The client core when the server goes away or misbehaves, against the scripted fake server:
// what each call gives the caller, and that no command the client wrote disappeared without the
// caller being told (the server got every byte written before it went away, and every later
// command gave the empty text or an error, never a reply that could pass for an answer).

#include <gtest/gtest.h>
#include <signal.h>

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

// How many commands may still give the empty text after the server went away before one of
// them must fail: the first write after a close only provokes the peer's reset.
constexpr int kExchangesUntilFailure = 10;

std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// After the server went away: every command gives the empty text until one fails with EPIPE or
// ECONNRESET; from then on the client is not connected and says so. Returns the outcomes seen.
std::vector<Outcome> ExpectFailureWithinAFewExchanges(TarvishClient& client) {
  std::vector<Outcome> seen;
  for (int i = 0; i < kExchangesUntilFailure; ++i) {
    seen.push_back(Observe([&] { return client.ExecuteCommand("get", {"after"}); }));
    if (!seen.back().IsText("")) break;
    EXPECT_TRUE(client.IsConnected()) << "an empty text does not break the connection";
  }
  const Outcome& failure = seen.back();
  EXPECT_TRUE(failure.IsBrokenConnection()) << failure;
  if (failure.IsBrokenConnection()) {
    // The message says which side of the exchange failed and what the system reported.
    const bool onWrite = failure.text.starts_with("Failed to write to server: ");
    EXPECT_EQ(failure.text, ConnectionFailureMessage(onWrite ? "Failed to write to server"
                                                             : "Failed to read from server",
                                                     failure.code.value()));
  }
  EXPECT_FALSE(client.IsConnected());
  return seen;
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
  std::string firstText;  // the response text of the first exchange
};

class ServerCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ServerCloses, FirstExchangeGivesWhatArrivedThenTheClientReportsTheBreak) {
  const CloseCase& c = GetParam();
  FakeServer server(c.script);
  TarvishClient client("127.0.0.1", server.Port());
  std::string sent;
  if (c.batch > 1) {
    client.SetPipelineMode(true);
    client.SetBatchSize(c.batch);
  }
  std::string first;
  for (int i = 0; i < c.batch; ++i) {
    const std::string key = "k" + std::to_string(i);
    first = client.ExecuteCommand("get", {key});
    sent += "GET " + key + "\r\n";
  }
  EXPECT_EQ(first, c.firstText);
  client.SetPipelineMode(false);
  // A close is no error by itself: the client still counts as connected.
  EXPECT_TRUE(client.IsConnected());
  // Every line written before the server went away reached it, whole.
  EXPECT_EQ(server.WaitForClose(), sent);

  ExpectFailureWithinAFewExchanges(client);
  ExpectNotConnectedFromNowOn(client);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerCloses,
    ::testing::Values(
        CloseCase{"BeforeReplying", 1, {Step::Lines(1), Step::Close()}, ""},
        CloseCase{
            "InTheMiddleOfAReply", 1, {Step::Lines(1), Step::Send("+hal"), Step::Close()}, "+hal"},
        CloseCase{
            "AfterTheReply", 1, {Step::Lines(1), Step::Send("+OK\r\n"), Step::Close()}, "+OK\r\n"},
        // A length that fits the ceiling is waited for, never reserved: the close returns what
        // arrived.
        CloseCase{"InTheMiddleOfAHugeBulkReply",
                  1,
                  {Step::Lines(1), Step::Send("$400000000\r\nabc"), Step::Close()},
                  "$400000000\r\nabc"},
        CloseCase{"InTheMiddleOfABatchReply",
                  3,
                  {Step::Lines(3), Step::Send("+a\r\n$-1\r\n+"), Step::Close()},
                  "+a\r\n$-1\r\n+"}),
    [](const auto& row) { return std::string(row.param.name); });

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

// A length or count below -1, or past the 512 MiB that one exchange may receive, closes the
// connection at once with a message that quotes the header; nothing is waited for.
TEST_P(LyingHeader, ClosesTheConnectionAndSaysWhy) {
  const LyingCase& c = GetParam();
  FakeServer server({Step::Lines(1), Step::Send(c.reply), Step::Silent()});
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
  ExpectNotConnectedFromNowOn(client);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LyingHeader,
    ::testing::Values(LyingCase{"NegativeLength", "$-5\r\n", "$-5"},
                      LyingCase{"NegativeCount", "*-2\r\n", "*-2"},
                      LyingCase{"LengthPastTheCeiling", "$2147483648\r\nabc", "$2147483648"},
                      LyingCase{"CountPastTheCeiling", "*1000000000\r\n+a\r\n", "*1000000000"},
                      LyingCase{"InsideAnArray", "*3\r\n+a\r\n$-3\r\n", "$-3"}),
    [](const auto& row) { return std::string(row.param.name); });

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
                      PiecesCase{
                          "BatchRepliesOneByOne",
                          {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1),
                           Step::Send(":1\r\n"), Step::Lines(1), Step::Send("+PONG\r\n+PONG\r\n")},
                          {"+OK\r\n", ":1\r\n", "+PONG\r\n+PONG\r\n"}},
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

TEST_F(WriteAfterClose, SmallCommandsFailWithinAFewExchanges) {
  FakeServer server({Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(server.WaitForClose(), "");
  EXPECT_TRUE(client.IsConnected());
  ExpectFailureWithinAFewExchanges(client);
  ExpectNotConnectedFromNowOn(client);
}

// A batch bigger than the socket can hold fails in the write itself: the system takes part of
// it, the peer's reset stops the rest.
TEST_F(WriteAfterClose, ALargeBatchFailsInTheWriteAndItsLinesAreGone) {
  FakeServer server({Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  server.WaitForClose();
  client.SetPipelineMode(true);
  client.SetBatchSize(10000);
  const std::string value(4096, 'v');
  for (int i = 0; i < 4000; ++i) client.ExecuteCommand("set", {"k", value});
  EXPECT_EQ(client.GetQueuedCommandCount(), 4000);
  const Outcome outcome = Observe([&] { return client.ProcessCommandQueue(); });
  EXPECT_TRUE(outcome.IsBrokenConnection()) << outcome;
  EXPECT_EQ(outcome.text,
            ConnectionFailureMessage("Failed to write to server", outcome.code.value()));
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  ExpectNotConnectedFromNowOn(client);
}

}  // namespace
}  // namespace tarvish::testing
