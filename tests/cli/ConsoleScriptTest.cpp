// The console as scripts use it: the command mode (--command, -c), the exit status of both
// modes, a reader of standard output that goes away, and the password kept out of the process
// list.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConsoleArgs.h"
#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"

#ifndef TARVISH_CLIENT_EXE
#error "TARVISH_CLIENT_EXE must name the TarvishClient executable"
#endif

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace console;

// The server closes the connection after answering the first command.
std::vector<Step> DiesAfterOneReply() {
  return {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Close()};
}

struct StatusCase {
  const char* name;
  std::vector<std::string> args;  // "{port}": the fake server's port, or a refusing one
  std::string input;
  std::vector<Step> script;
  bool refused;  // dial a port that refuses connections instead of the fake server
  int status;
};

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, TellsFailureFromSuccess) {
  const StatusCase& c = GetParam();
  const RefusingPort refusing;
  FakeServer server(c.script);
  const ConsoleRun run = RunConsoleCapturingErrors(
      WithPort(c.args, c.refused ? refusing.Port() : server.Port()), c.input);
  EXPECT_EQ(run.exitStatus, c.status) << run.output << run.errors;
}

const std::vector<Step> kAuthRefused = {Step::Lines(1), Step::Send("-ERR invalid password\r\n"),
                                        Step::Lines(1), Step::Send("+OK\r\n")};

INSTANTIATE_TEST_SUITE_P(
    Interactive, ExitStatusTest,
    ::testing::Values(
        StatusCase{"Refused", {"--port", "{port}"}, "\n", {}, true, 1},
        StatusCase{"Unresolvable", {"--host", kUnresolvableHost}, "\n", {}, false, 1},
        StatusCase{
            "WrongPassword", {"--port", "{port}", "--pass", "wrong"}, "", kAuthRefused, false, 1},
        StatusCase{"LostConnection",
                   {"--port", "{port}"},
                   "\nSET a 1\nGET a\nGET b\nGET c\nEXIT\n",
                   DiesAfterOneReply(),
                   false,
                   1},
        // An error reply is the server's answer, not a failure of the program.
        StatusCase{"ErrorReplyOnly",
                   {"--port", "{port}"},
                   "\nFOO\nEXIT\n",
                   Session({"-ERR unknown command 'FOO'\r\n"}),
                   false,
                   0},
        StatusCase{"Help", {"--port", "{port}", "--help"}, "", {}, false, 0},
        StatusCase{
            "NormalExit", {"--port", "{port}"}, "\nGET a\nEXIT\n", Session({"+1\r\n"}), false, 0}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    CommandMode, ExitStatusTest,
    ::testing::Values(
        StatusCase{"Refused", {"--port", "{port}", "-c", "PING"}, "", {}, true, 1},
        StatusCase{"Unresolvable", {"--host", kUnresolvableHost, "-c", "PING"}, "", {}, false, 1},
        StatusCase{"WrongPassword",
                   {"--port", "{port}", "--pass", "wrong", "-c", "PING"},
                   "",
                   kAuthRefused,
                   false,
                   1},
        StatusCase{
            "LostConnection",
            {"--port", "{port}", "-c", "SET a 1", "-c", "GET a", "-c", "GET b", "-c", "GET c"},
            "",
            DiesAfterOneReply(),
            false,
            1},
        // For a script an error reply is a failed command.
        StatusCase{"ErrorReplyOnly",
                   {"--port", "{port}", "-c", "FOO"},
                   "",
                   Session({"-ERR unknown command 'FOO'\r\n"}),
                   false,
                   1},
        StatusCase{"Help", {"--port", "{port}", "-c", "PING", "--help"}, "", {}, false, 0},
        StatusCase{"AllAnswered",
                   {"--port", "{port}", "-c", "GET a", "-c", "EXIT"},
                   "",
                   Session({"+1\r\n", "-ERR not for a script\r\n"}),
                   false,
                   1},
        StatusCase{
            "NormalEnd", {"--port", "{port}", "-c", "GET a"}, "", Session({"+1\r\n"}), false, 0}),
    tarvish::testing::CaseName());

struct CommandCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the fake server's port
  std::vector<Step> script;
  std::string output;
  std::string errors;
  std::string wire;
  int status;
};

class CommandModeTest : public ::testing::TestWithParam<CommandCase> {};

// No banner, connection lines, prompts or closing lines; the closing QUIT and the QUIT of
// disposing of the client are sent silently.
TEST_P(CommandModeTest, RunsTheLinesInOrder) {
  const CommandCase& c = GetParam();
  FakeServer server(c.script);
  const ConsoleRun run = RunConsoleCapturingErrors(WithPort(c.args, server.Port()), "never read");
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.errors, c.errors);
  EXPECT_EQ(run.exitStatus, c.status);
  EXPECT_EQ(server.WaitForClose(), c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandModeTest,
    ::testing::Values(
        CommandCase{
            "SeveralLines",
            {"--port", "{port}", "-c", "SET k v", "--command", "GET k", "-c", "LRANGE l 0 -1"},
            Session({"+OK\r\n", "$1\r\nv\r\n", "*2\r\n+a\r\n+b\r\n"}),
            "+OK\n$1\r\nv\n1) a\n2) b\n",
            "",
            "SET k v\r\nGET k\r\nLRANGE l 0 -1\r\n" + std::string(kQuitQuit),
            0},
        CommandCase{"Quoting",
                    {"--port", "{port}", "-c", "HSET email:1 subject \"Hello World\"", "-c",
                     "SET k \"\"", "-c", "SET k \""},
                    Session({":1\r\n", "+OK\r\n", "-ERR wrong number of arguments\r\n"}),
                    ":1\n+OK\n-ERR wrong number of arguments\n",
                    "",
                    "HSET email:1 subject \"Hello World\"\r\nSET k \"\"\r\nSET k\r\n" +
                        std::string(kQuitQuit),
                    1},
        // The loop's words go to the server; a line without words sends nothing.
        CommandCase{"LoopWordsAreCommands",
                    {"--port", "{port}", "-c", "help", "-c", "", "-c", "  ", "-c", "EXIT"},
                    Session({"-ERR unknown command 'HELP'\r\n", "+bye\r\n"}),
                    "-ERR unknown command 'HELP'\n+bye\n",
                    "",
                    "HELP\r\nEXIT\r\n" + std::string(kQuitQuit),
                    1},
        CommandCase{"ErrorReplyThenTheRest",
                    {"--port", "{port}", "-c", "FOO", "-c", "GET a"},
                    Session({"-ERR unknown command 'FOO'\r\n", "+1\r\n"}),
                    "-ERR unknown command 'FOO'\n+1\n",
                    "",
                    "FOO\r\nGET a\r\n" + std::string(kQuitQuit),
                    1},
        CommandCase{"PasswordOption",
                    {"--port", "{port}", "--password", "walnut482", "-c", "GET a"},
                    Session({"+OK\r\n", "+1\r\n"}),
                    "+1\n",
                    "",
                    "AUTH walnut482\r\nGET a\r\n" + std::string(kQuitQuit),
                    0},
        CommandCase{"RefusedPassword",
                    {"--port", "{port}", "--password", "wrong", "-c", "GET a"},
                    kAuthRefused,
                    "",
                    "Authentication failed. Disconnecting.\n-ERR invalid password\n",
                    "AUTH wrong\r\nQUIT\r\n",
                    1},
        // The refused command is reported on standard error and the next one still runs.
        CommandCase{"RefusedCommandLine",
                    {"--port", "{port}", "-c", "\"\"", "-c", "GET a"},
                    Session({"+1\r\n"}),
                    "+1\n",
                    "Error: " +
                        [] {
                          FakeServer probe({});
                          TarvishClient client("127.0.0.1", probe.Port());
                          try {
                            client.ExecuteCommand("", std::span<const std::string_view>{});
                          } catch (const std::exception& error) {
                            return std::string(error.what());
                          }
                          return std::string("(no failure)");
                        }() +
                        "\n",
                    "GET a\r\n" + std::string(kQuitQuit),
                    1}),
    tarvish::testing::CaseName());

struct ScriptCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the fake server's port
  std::string input;              // standard input
  std::vector<std::string> replies;
  std::string output;
  std::string wire;  // before the two QUIT lines
  int status;
};

class StandardInputScriptTest : public ::testing::TestWithParam<ScriptCase> {};

// --command - reads the lines of standard input in its place among the other command lines,
// under command mode's output rules and with the interactive loop's words.
TEST_P(StandardInputScriptTest, RunsTheLinesOfStandardInput) {
  const ScriptCase& c = GetParam();
  FakeServer server(Session(c.replies));
  const ConsoleRun run = RunConsoleCapturingErrors(WithPort(c.args, server.Port()), c.input);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, c.status);
  EXPECT_EQ(server.WaitForClose(), c.wire + std::string(kQuitQuit));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardInputScriptTest,
    ::testing::Values(
        // An error reply sets the exit status; the lines after it still run.
        ScriptCase{"ErrorReplyThenTheRest",
                   {"--port", "{port}", "-c", "-"},
                   "SET a 1\nFOO\nGET a\n",
                   {"+OK\r\n", "-ERR unknown command 'FOO'\r\n", "+1\r\n"},
                   "+OK\n-ERR unknown command 'FOO'\n+1\n",
                   "SET a 1\r\nFOO\r\nGET a\r\n",
                   1},
        // No password question: the first line is a command, not a password.
        ScriptCase{"FirstLineIsACommand",
                   {"--port", "{port}", "--command", "-"},
                   "SET s2 hello\n",
                   {"+OK\r\n"},
                   "+OK\n",
                   "SET s2 hello\r\n",
                   0},
        ScriptCase{"BlankLinesSkipped",
                   {"--port", "{port}", "-c", "-"},
                   "\nGET a\n\n   \nGET b",
                   {"+1\r\n", "+2\r\n"},
                   "+1\n+2\n",
                   "GET a\r\nGET b\r\n",
                   0},
        // EXIT ends the lines of standard input, not the command lines after them.
        ScriptCase{"LoopWords",
                   {"--port", "{port}", "-c", "-", "-c", "GET z"},
                   "help\ncls\nCLEAR\nGET a\nexit\nGET never\n",
                   {"+1\r\n", "+2\r\n"},
                   std::string(kReference) + "+1\n+2\n",
                   "GET a\r\nGET z\r\n",
                   0},
        ScriptCase{"InOrderAmongTheOthers",
                   {"--port", "{port}", "-c", "PING", "-c", "-", "-c", "GET z"},
                   "GET a\r\nGET b\r",
                   {"+PONG\r\n", "+1\r\n", "+2\r\n", "+3\r\n"},
                   "+PONG\n+1\n+2\n+3\n",
                   "PING\r\nGET a\r\nGET b\r\nGET z\r\n",
                   0},
        ScriptCase{"WithPassword",
                   {"--port", "{port}", "-c", "-", "--pass", "walnut482"},
                   "GET a\n",
                   {"+OK\r\n", "+1\r\n"},
                   "+1\n",
                   "AUTH walnut482\r\nGET a\r\n",
                   0}),
    tarvish::testing::CaseName());

struct RawCase {
  const char* name;
  std::vector<std::string> replies;  // to GET k1, GET k2, ... one each
  std::string output;
  std::string errors;
  int status;
};

class RawOutputTest : public ::testing::TestWithParam<RawCase> {};

// --raw writes the values of the replies, not their wire text; error replies go to standard
// error and set the exit status.
TEST_P(RawOutputTest, WritesTheValues) {
  const RawCase& c = GetParam();
  FakeServer server(Session(c.replies));
  std::vector<std::string> args = {"--port", std::to_string(server.Port()), "--raw"};
  std::string wire;
  for (std::size_t i = 1; i <= c.replies.size(); ++i) {
    args.push_back("-c");
    args.push_back("GET k" + std::to_string(i));
    wire += "GET k" + std::to_string(i) + "\r\n";
  }
  const ConsoleRun run = RunConsoleCapturingErrors(args, "");
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.errors, c.errors);
  EXPECT_EQ(run.exitStatus, c.status);
  // A reply that is no RESP value closes the connection: nothing is sent after it.
  if (run.errors.find("no known form") != std::string::npos) {
    EXPECT_EQ(server.WaitForClose(), "GET k1\r\n");
  } else {
    EXPECT_EQ(server.WaitForClose(), wire + std::string(kQuitQuit));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawOutputTest,
    ::testing::Values(
        RawCase{"SimpleReply", {"+OK\r\n", "+\r\n"}, "OK\n\n", "", 0},
        RawCase{"Integer", {":42\r\n", ":-1\r\n"}, "42\n-1\n", "", 0},
        // The body by its length: its own CR LF and a '$' inside stay in the value.
        RawCase{"Bulk", {"$14\r\nhello\r\n$2\r\nyou\r\n"}, "hello\r\n$2\r\nyou\n", "", 0},
        RawCase{"EmptyBulk", {"$0\r\n\r\n"}, "\n", "", 0},
        // Any bytes, as they came: no line end or ill-formed byte is changed.
        RawCase{"BulkOfAnyBytes",
                {"$5\r\na\r\n\xff"
                 "b\r\n"},
                "a\r\n\xff"
                "b\n",
                "",
                0},
        // A nil shows like an empty value.
        RawCase{"Nil", {"$-1\r\n", "*-1\r\n"}, "\n\n", "", 0},
        RawCase{"ErrorReply",
                {"-ERR no such key\r\n", "+after\r\n"},
                "after\n",
                "ERR no such key\n",
                1},
        RawCase{"Array", {"*4\r\n$1\r\na\r\n:7\r\n+b\r\n$-1\r\n"}, "a\n7\nb\n\n", "", 0},
        RawCase{"NestedArraysFlattened",
                {"*3\r\n*2\r\n+a\r\n$2\r\nbc\r\n*0\r\n:5\r\n"},
                "a\nbc\n5\n",
                "",
                0},
        RawCase{"EmptyArray", {"*0\r\n", "+next\r\n"}, "next\n", "", 0},
        RawCase{"ErrorElement", {"*2\r\n+a\r\n-ERR b\r\n"}, "a\n", "ERR b\n", 1},
        // A reply of only a line end, and an empty line inside an array, are no RESP value: the
        // reply tree refuses them, and the connection is closed.
        RawCase{"OnlyALineEnd",
                {"\r\n", "+next\r\n"},
                "",
                "Error: Reply \"\" from server has no known form; connection closed: Bad message\n"
                "Error: Not connected to server\nError while quitting: Not connected to server\n",
                1},
        RawCase{"EmptyLineInAnArray",
                {"*3\r\n+a\r\n\r\n+b\r\n"},
                "",
                "Error: Reply \"\" from server has no known form; connection closed: Bad message\n"
                "Error while quitting: Not connected to server\n",
                1}),
    tarvish::testing::CaseName());

// Under --command - too; HELP still writes the reference.
TEST(RawOutput, StandardInputScript) {
  FakeServer server(Session({"$3\r\nabc\r\n", ":1\r\n"}));
  const ConsoleRun run = RunConsoleCapturingErrors(
      {"--port", std::to_string(server.Port()), "-c", "-", "--raw"}, "GET a\nhelp\nDEL a\n");
  EXPECT_EQ(run.output, "abc\n" + std::string(kReference) + "1\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.WaitForClose(), "GET a\r\nDEL a\r\n" + std::string(kQuitQuit));
}

// A file that works piped into the console works under --command - too: the same lines reach
// the server.
TEST(StandardInputScript, SendsWhatThePipedConsoleSends) {
  const std::string file = "\nSET x1 a\n\nhelp\nSET x2 \"b c\"\nEXIT\nSET never x\n";
  const std::vector<std::string> replies = {"+OK\r\n", "+OK\r\n"};
  FakeServer piped(Session(replies));
  // The interactive console takes the first line as the answer to its password question.
  const ConsoleRun interactive = RunConsole({"--port", std::to_string(piped.Port())}, file);
  FakeServer script(Session(replies));
  const ConsoleRun scripted =
      RunConsole({"--port", std::to_string(script.Port()), "-c", "-"}, file);
  EXPECT_EQ(interactive.exitStatus, 0);
  EXPECT_EQ(scripted.exitStatus, 0);
  const std::string wire = "SET x1 a\r\nSET x2 \"b c\"\r\n" + std::string(kQuitQuit);
  EXPECT_EQ(piped.WaitForClose(), wire);
  EXPECT_EQ(script.WaitForClose(), wire);
  EXPECT_EQ(scripted.output, "+OK\n" + std::string(kReference) + "+OK\n");
}

struct EnvironmentCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the fake server's port
  std::string variable;           // the TARVISH_PASSWORD entry, or none
  std::string input;
  std::string output;  // "{connected}" stands for the banner and the connection lines
  std::string wire;    // before the two QUIT lines
};

class PasswordVariableTest : public ::testing::TestWithParam<EnvironmentCase> {};

// Without --password, TARVISH_PASSWORD is the password in every mode, and nothing is asked.
TEST_P(PasswordVariableTest, AuthenticatesWithoutAsking) {
  const EnvironmentCase& c = GetParam();
  FakeServer server(Session({"+OK\r\n", "+1\r\n"}));
  std::vector<std::string> environment;
  if (!c.variable.empty()) environment.push_back(c.variable);
  const ConsoleRun run =
      RunConsoleCapturingErrors(WithPort(c.args, server.Port()), c.input, environment);
  std::string output = c.output;
  const std::string connected = std::string(kBanner) + Connected("127.0.0.1", server.Port());
  if (output.starts_with("{connected}")) output.replace(0, 11, connected);
  EXPECT_EQ(run.output, output);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.WaitForClose(), c.wire + std::string(kQuitQuit));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordVariableTest,
    ::testing::Values(EnvironmentCase{"Interactive",
                                      {"--port", "{port}"},
                                      "TARVISH_PASSWORD=walnut482",
                                      "GET a\nEXIT\n",
                                      "{connected}> +1\n> " + std::string(kQuitOk),
                                      "AUTH walnut482\r\nGET a\r\n"},
                      EnvironmentCase{"CommandMode",
                                      {"--port", "{port}", "-c", "GET a"},
                                      "TARVISH_PASSWORD=walnut482",
                                      "",
                                      "+1\n",
                                      "AUTH walnut482\r\nGET a\r\n"},
                      EnvironmentCase{"StandardInputScript",
                                      {"--port", "{port}", "-c", "-"},
                                      "TARVISH_PASSWORD=wal nut'482",
                                      "GET a\n",
                                      "+1\n",
                                      "AUTH \"wal nut'482\"\r\nGET a\r\n"},
                      EnvironmentCase{"PasswordOptionWins",
                                      {"--port", "{port}", "--pass", "other", "-c", "GET a"},
                                      "TARVISH_PASSWORD=walnut482",
                                      "",
                                      "+1\n",
                                      "AUTH other\r\nGET a\r\n"},
                      // An empty variable counts as none: the console asks, as without it.
                      EnvironmentCase{"EmptyIsNone",
                                      {"--port", "{port}"},
                                      "TARVISH_PASSWORD=",
                                      "\nGET a\nGET b\nEXIT\n",
                                      "{connected}" + std::string(kPasswordPrompt) +
                                          "> +OK\n> +1\n> " + std::string(kQuitOk),
                                      "GET a\r\nGET b\r\n"}),
    tarvish::testing::CaseName());

TEST(CommandMode, MissingServer) {
  const RefusingPort refusing;
  const std::string failure = ConnectFailure("127.0.0.1", refusing.Port());
  ASSERT_FALSE(failure.empty());
  const ConsoleRun run =
      RunConsoleCapturingErrors({"--port", std::to_string(refusing.Port()), "-c", "PING"}, "");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "Error: " + failure + "\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// The reader of standard output goes away: the console is not killed by SIGPIPE but ends in
// order, QUIT sent and the client disposed, and says why on standard error.
TEST(LostOutput, SessionEndsInOrder) {
  FakeServer server(Session({}));
  ConsoleProcess console({"--port", std::to_string(server.Port())}, /*captureErrors=*/true);
  // Piped input: the password prompt goes out with what follows it, the lines before it at once.
  console.ReadUntil(Connected("127.0.0.1", server.Port()));
  console.CloseOutput();
  console.Write("\nGET a\nEXIT\n");
  console.Finish();
  EXPECT_EQ(console.ExitStatus(), 1);
  EXPECT_EQ(console.Errors(),
            "Error: Writing output: " + SystemMessage(EPIPE) + "\n");
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
}

// A real pipeline: head leaves after one byte while the console still has far more to write
// than a pipe holds, so a write fails for certain: the console ends by itself with status 1,
// and the server sees the QUIT of disposing of the client and nothing else.
TEST(LostOutput, PipedIntoHead) {
  FakeServer server(Session({}));
  std::string input = "\\n";
  for (int i = 0; i < 1000; ++i) input += "HELP\\n";
  const std::string command = "printf '" + input + "EXIT\\n' | '" TARVISH_CLIENT_EXE "' --port " +
                              std::to_string(server.Port()) +
                              " 2>/dev/null | head -c 1 >/dev/null; exit \\${PIPESTATUS[1]}";
  const std::string shell = "bash -c \"" + command + "\"";
  const int status = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
}

// The usage text fits the output buffer, so only the last flush fails: that is a failure too.
TEST(LostOutput, UsageIntoAFullDevice) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Standard error into the pipe, standard output into the full device.
  FILE* const console = ::popen("'" TARVISH_CLIENT_EXE "' --help 2>&1 >/dev/full", "r");
  ASSERT_NE(console, nullptr);
  std::string errors;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, console)) > 0;) {
    errors.append(buffer, n);
  }
  const int status = ::pclose(console);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(errors, "Error: Writing output: " + SystemMessage(ENOSPC) + "\n");
}

// Without a terminal on standard input (piped, or command mode) SIGINT ends the program as it
// always did, also while a command waits.
TEST(Interrupt, EndsTheConsoleWithoutATerminal) {
  for (const bool commandMode : {false, true}) {
    FakeServer server({Step::Lines(1), Step::Bytes(1)});
    std::vector<std::string> args = {"--port", std::to_string(server.Port())};
    if (commandMode) args.insert(args.end(), {"-c", "GET slow"});
    ConsoleProcess console(args, /*captureErrors=*/true);
    if (!commandMode) console.Write("\nGET slow\n");
    server.WaitForReceived(10);
    ::kill(console.Pid(), SIGINT);
    console.Finish();
    EXPECT_EQ(console.ExitStatus(), 128 + SIGINT) << commandMode;
  }
}

// Once the options are scanned, the process list shows the password option with an empty value
// (--password=, when the value came after '=').
TEST(PasswordOption, IsWipedFromTheProcessList) {
  for (const bool equals : {false, true}) {
    FakeServer server(Session({"+OK\r\n"}));
    const std::string port = std::to_string(server.Port());
    std::vector<std::string> args = {"--port", port, "--password", "walnut482"};
    if (equals) args = {"--port", port, "--password=walnut482"};
    ConsoleProcess console(args);
    // The prompt of piped input waits for the next output; the lines before it do not.
    console.ReadUntil(Connected("127.0.0.1", server.Port()));
    std::ifstream file("/proc/" + std::to_string(console.Pid()) + "/cmdline");
    ASSERT_TRUE(file) << "no /proc";
    const std::string cmdline{std::istreambuf_iterator<char>(file), {}};
    const std::string option = equals ? "--password=" : std::string("--password") + '\0';
    EXPECT_EQ(cmdline, std::string(TARVISH_CLIENT_EXE) + '\0' + "--port" + '\0' + port + '\0' +
                           option + std::string(9, '\0') + '\0');
    console.Write("EXIT\n");
    console.Finish();
    EXPECT_EQ(server.WaitForClose(), "AUTH walnut482\r\n" + std::string(kQuitQuit));
  }
}

// A URI's login is sent in the console's order (AUTH with the user, then SELECT), and the URI
// after its scheme is wiped from the process list, its password with it.
TEST(UriOption, LogsInSelectsAndIsWipedFromTheProcessList) {
  FakeServer server(Session({"+OK\r\n", "+OK\r\n"}));
  const std::string rest = "ann:walnut482@127.0.0.1:" + std::to_string(server.Port()) + "/2";
  ConsoleProcess console({"-u", "tarvish://" + rest});
  console.ReadUntil(Connected("127.0.0.1", server.Port()));
  server.WaitForReceived(std::string_view("AUTH ann walnut482\r\nSELECT 2\r\n").size());
  std::ifstream file("/proc/" + std::to_string(console.Pid()) + "/cmdline");
  ASSERT_TRUE(file) << "no /proc";
  const std::string cmdline{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(cmdline, std::string(TARVISH_CLIENT_EXE) + '\0' + "-u" + '\0' + "tarvish://" +
                         std::string(rest.size(), '\0') + '\0');
  console.Write("EXIT\n");
  console.Finish();
  EXPECT_EQ(server.WaitForClose(), "AUTH ann walnut482\r\nSELECT 2\r\n" + std::string(kQuitQuit));
}

// A URI's user without a password: the console asks for the password and logs in as the user.
TEST(UriOption, AUserWithoutAPasswordIsAskedForIt) {
  FakeServer server(Session({"+OK\r\n"}));
  const ConsoleRun run = RunConsole(
      {"-u", "tarvish://ann@127.0.0.1:" + std::to_string(server.Port())}, "walnut482\nexit\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.WaitForClose(), "AUTH ann walnut482\r\n" + std::string(kQuitQuit));
}

}  // namespace
}  // namespace tarvish::testing
