// The console program, run as a process over pipes, when the server dies under it or cannot be
// found: the exact lines the user reads, and the orderly end with exit status 1.

#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "DevServer.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"

namespace tarvish::testing {
namespace {

using namespace console;

constexpr std::string_view kClosing =
    "> Error while quitting: Not connected to server\n"
    "Disconnected from server.\n";

// The server resets the connection while the console waits for a reply: that command shows the
// read failure, every later one "Not connected to server", and QUIT cannot be sent.
TEST(ConsoleAfterTheServerDied, ResetWhileWaitingForAReply) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Reset()});
  const ConsoleRun run =
      RunConsole({"--port", std::to_string(server.Port())}, "\nSET a 1\nGET a\nGET b\nEXIT\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) +
                            "> +OK\n"
                            "> Error: Failed to read from server: " +
                            std::system_category().message(ECONNRESET) +
                            "\n"
                            "> Error: Not connected to server\n" +
                            std::string(kClosing));
  EXPECT_EQ(run.exitStatus, 1);
  // Both commands reached the server; nothing after the reset was written.
  EXPECT_EQ(server.WaitForClose(), "SET a 1\r\nGET a\r\n");
}

// With --timeout a server that stops answering costs one time-out: the command shows it, every
// later one "Not connected to server", and the end waits for no answer to QUIT.
TEST(ConsoleWithATimeout, ServerThatStopsAnsweringTimesOutOnce) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Silent()});
  const ConsoleRun run = RunConsole({"--timeout", "0.3", "--port", std::to_string(server.Port())},
                                    "\nSET a 1\nGET a\nGET b\nEXIT\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) +
                            "> +OK\n"
                            "> Error: Timed out after 300 ms waiting for the server; the command "
                            "may have run on the server; connection closed: " +
                            std::system_category().message(ETIMEDOUT) +
                            "\n"
                            "> Error: Not connected to server\n" +
                            std::string(kClosing));
  EXPECT_EQ(run.exitStatus, 1);  // failures were shown
  EXPECT_EQ(server.WaitForReceived(16), "SET a 1\r\nGET a\r\n");
}

// What the console shows for the commands after the server process was killed: first possibly
// empty lines (reads of the closed connection), then the failure of one write or read, then
// "Not connected to server" for the rest. The system decides how many reads come back empty, so
// every such shape is built and the output must be exactly one of them.
std::vector<std::string> ShapesAfterTheServerDied(int commands) {
  const std::vector<std::string> failures = {
      "Failed to write to server: " + std::system_category().message(EPIPE),
      "Failed to write to server: " + std::system_category().message(ECONNRESET),
      "Failed to read from server: " + std::system_category().message(ECONNRESET)};
  std::vector<std::string> shapes;
  for (int empty = 0; empty < commands - 1; ++empty) {
    for (const std::string& failure : failures) {
      std::string shape;
      for (int i = 0; i < empty; ++i) shape += "> \n";
      shape += "> Error: " + failure + "\n";
      for (int i = empty + 1; i < commands; ++i) shape += "> Error: Not connected to server\n";
      shapes.push_back(shape + std::string(kClosing));
    }
  }
  return shapes;
}

TEST(ConsoleAfterTheServerDied, ServerProcessKilledWhileTheConsoleWaitsForInput) {
  constexpr int kCommands = 6;
  DevServer server;
  ConsoleProcess console({"--port", std::to_string(server.Port())});
  console.Write("\nSET a 1\n");
  console.ReadUntil("> +OK\n> ");
  server.Stop(SIGKILL);
  for (int i = 0; i < kCommands; ++i) console.Write("GET a\n");
  console.Write("EXIT\n");
  const std::string output = console.Finish();
  EXPECT_EQ(console.ExitStatus(), 1);

  const std::string start = std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) + "> +OK\n";
  ASSERT_TRUE(output.starts_with(start)) << output;
  const std::string after = output.substr(start.size());
  bool known = false;
  for (const std::string& shape : ShapesAfterTheServerDied(kCommands)) known |= after == shape;
  EXPECT_TRUE(known) << "unexpected output after the server died:\n" << after;
}

TEST(ConsoleCannotConnect, NameThatDoesNotResolve) {
  const ConsoleRun run = RunConsole({"--host", kUnresolvableHost, "-p", "6379"}, "\nPING\n");
  EXPECT_EQ(run.output, std::string(kBanner) + "Error: Failed to resolve host " +
                            kUnresolvableHost + ": " + gai_strerror(EAI_NONAME) + "\n");
  EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
}  // namespace tarvish::testing
