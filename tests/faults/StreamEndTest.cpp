// The end of the stream on every face of the client: the C++ class's raw and typed operations,
// the C interface and the console's command mode. A connection that ends before the reply is
// whole fails the call that waited for it, whatever part of the reply had arrived, and every
// later call finds the client not connected; a connection that ends after a whole reply fails
// the next call, whose line is not written. QUIT alone takes the end of the stream as its
// answer.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "ConsoleProcess.h"
#include "FakeServer.h"
#include "NativeRender.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

// The message of the close error, as what() gives it.
std::string Closed(const std::string& what) {
  return what + ": " + std::system_category().message(ECONNRESET);
}

const std::string kNotSent = "Server closed the connection; the command was not sent";
const std::string kQuitFailed = "Error while quitting: Not connected to server\n";

struct EndCase {
  const char* name;
  std::string sent;   // what the server sends to LRANGE l 0 -1 before it closes
  std::string error;  // the close error of that call; empty when the reply was whole
  // When the reply was whole: the results of that call on each face.
  std::string raw, typed, native, shown;
};

const std::vector<EndCase>& EndCases() {
  static const std::vector<EndCase> cases = {
      {"BeforeAnyReply", "", "Server closed the connection before replying", "", "", "", ""},
      {"InASimpleLine", "+one", "Server closed the connection; the reply was cut after 4 bytes", "",
       "", "", ""},
      {"InABulkBody", "$5\r\nhel", "Server closed the connection; the reply was cut after 7 bytes",
       "", "", "", ""},
      {"InAnArray", "*3\r\n+one\r\n+two\r",
       "Server closed the connection; the reply was cut after 15 bytes", "", "", "", ""},
      {"InAHashPair", "*4\r\n+name\r\n+ann\r\n+role\r\n+admin\r",
       "Server closed the connection; the reply was cut after 31 bytes", "", "", "", ""},
      {"AfterAWholeReply", "*2\r\n+one\r\n+two\r\n", "", "*2\r\n+one\r\n+two\r\n", "[one, two]",
       "{2: one, two}", "1) one\n2) two\n"},
  };
  return cases;
}

// A whole reply is sent together with the end of the stream, so that the next command finds
// the end before it is written, however fast it follows.
std::vector<Step> Script(const EndCase& c) {
  if (c.error.empty()) return {Step::Lines(1), Step::SendThenClose(c.sent)};
  std::vector<Step> script = {Step::Lines(1)};
  if (!c.sent.empty()) script.push_back(Step::Send(c.sent));
  script.push_back(Step::Close());
  return script;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string joined = "[";
  for (const std::string& item : items) joined += (joined.size() > 1 ? ", " : "") + item;
  return joined + "]";
}

std::string Shown(NativeStringList list) {
  std::string shown = "{" + std::to_string(list.count) + ":";
  for (int32_t i = 0; i < list.count; ++i)
    shown += (i > 0 ? ", " : " ") + std::string(list.items[i]);
  NativeFreeStringList(list);
  return shown + "}";
}

class EndOfStream : public ::testing::TestWithParam<EndCase> {
 protected:
  // The C++ faces: the call, then a second one, and what the caller saw.
  void ExpectOnTheClass(const std::function<std::string(TarvishClient&)>& call,
                        const std::string& whole) {
    const EndCase& c = GetParam();
    FakeServer server(Script(c));
    TarvishClient client("127.0.0.1", server.Port());
    if (c.error.empty()) {
      EXPECT_EQ(call(client), whole);
      try {
        call(client);
        ADD_FAILURE() << "the call after the close gave a result";
      } catch (const ConnectionClosedError& error) {
        EXPECT_EQ(error.what(), Closed(kNotSent));
      }
    } else {
      try {
        call(client);
        ADD_FAILURE() << "the cut reply gave a result";
      } catch (const ConnectionClosedError& error) {
        EXPECT_EQ(error.what(), Closed(c.error));
        EXPECT_EQ(error.code(), std::error_code(ECONNRESET, std::system_category()));
      }
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(call(client), NotConnectedError);
    EXPECT_EQ(server.WaitForClose(), "LRANGE l 0 -1\r\n");
  }
};

INSTANTIATE_TEST_SUITE_P(Table, EndOfStream, ::testing::ValuesIn(EndCases()), CaseName());

TEST_P(EndOfStream, RawCommand) {
  ExpectOnTheClass(
      [](TarvishClient& c) {
        return c.ExecuteCommand("lrange", {"l", "0", "-1"});
      },
      GetParam().raw);
}

TEST_P(EndOfStream, TypedOperation) {
  ExpectOnTheClass([](TarvishClient& c) { return Joined(c.ListRange("l", 0, -1)); },
                   GetParam().typed);
}

TEST_P(EndOfStream, CInterface) {
  const EndCase& c = GetParam();
  FakeServer server(Script(c));
  void* handle = CreateClient(nullptr, server.Port());
  ASSERT_NE(handle, nullptr);
  if (c.error.empty()) {
    EXPECT_EQ(Shown(NativeListRange(handle, "l", 0, -1)), c.native);
    EXPECT_EQ(Render(NativeGetLastError()), "NULL");
    EXPECT_EQ(Shown(NativeListRange(handle, "l", 0, -1)), "{0:}");
    EXPECT_EQ(Render(NativeGetLastError()), '"' + Closed(kNotSent) + '"');
  } else {
    EXPECT_EQ(Shown(NativeListRange(handle, "l", 0, -1)), "{0:}");
    EXPECT_EQ(Render(NativeGetLastError()), '"' + Closed(c.error) + '"');
  }
  EXPECT_EQ(Shown(NativeListRange(handle, "l", 0, -1)), "{0:}");
  EXPECT_EQ(Render(NativeGetLastError()), "\"Not connected to server\"");
  DestroyClient(handle);
  EXPECT_EQ(server.WaitForClose(), "LRANGE l 0 -1\r\n");
}

// Command mode: the failure is an "Error: " line on standard error and the exit status is 1;
// nothing of a cut reply is shown.
TEST_P(EndOfStream, ConsoleCommandMode) {
  const EndCase& c = GetParam();
  FakeServer server(Script(c));
  const ConsoleRun run = RunConsoleCapturingErrors(
      {"--port", std::to_string(server.Port()), "-c", "LRANGE l 0 -1", "-c", "LRANGE l 0 -1"}, "");
  EXPECT_EQ(run.output, c.shown);
  // Once a call failed, the closing QUIT cannot be sent either.
  EXPECT_EQ(run.errors, c.error.empty() ? "Error: " + Closed(kNotSent) + "\n" + kQuitFailed
                                        : "Error: " + Closed(c.error) +
                                              "\nError: Not connected to server\n" + kQuitFailed);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(server.WaitForClose(), "LRANGE l 0 -1\r\n");
}

// ---- QUIT ----

// Closing is what QUIT asks for: a close instead of its answer is that answer, the empty text.
// Every later QUIT gets the same answer without sending anything; any other command fails with
// the close error, unsent, and the client is broken from then on.
TEST(QuitAnsweredByTheClose, IsNoError) {
  FakeServer server({Step::Lines(1), Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("quit"), "");
  EXPECT_EQ(client.ExecuteCommand("QUIT"), "");
  try {
    client.ExecuteCommand("ping");
    ADD_FAILURE() << "a command after the close gave a result";
  } catch (const ConnectionClosedError& error) {
    EXPECT_EQ(error.what(), Closed(kNotSent));
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.ExecuteCommand("quit"), NotConnectedError);
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
}

TEST(QuitAnsweredByTheClose, PartOfAnAnswerIsTheAnswer) {
  FakeServer server({Step::Lines(1), Step::Send("+O"), Step::Close()});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("QUIT"), "+O");
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
}

// A QUIT after the server already closed sends nothing and answers with the empty text; the
// console's closing QUIT and Dispose's go the same way.
TEST(QuitAnsweredByTheClose, AfterTheCloseNothingIsSent) {
  FakeServer server({Step::Lines(1), Step::SendThenClose("+OK\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_EQ(client.ExecuteCommand("set", {"k", "v"}), "+OK\r\n");
  EXPECT_EQ(client.ExecuteCommand("Quit"), "");
  client.Dispose();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.WaitForClose(), "SET k v\r\n");
}

TEST(QuitAnsweredByTheClose, ConsoleEndsWithStatusZero) {
  FakeServer server({Step::Lines(1), Step::Send("+v\r\n"), Step::Lines(1), Step::Close()});
  const ConsoleRun run = RunConsoleCapturingErrors(
      {"--port", std::to_string(server.Port()), "-c", "GET k", "-c", "QUIT"}, "");
  EXPECT_EQ(run.output, "+v\n\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.WaitForClose(), "GET k\r\nQUIT\r\n");
}

}  // namespace
}  // namespace tarvish::testing
