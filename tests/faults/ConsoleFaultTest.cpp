// The console program, run as a process over pipes, when the server dies under it or cannot be
// found: the exact lines the user reads, and the orderly end with exit status 1.

#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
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
using namespace std::chrono_literals;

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

// A server that floods the console with "*1\r\n" headers cannot keep it past --timeout: the
// command shows the time-out and the console ends with status 1.
TEST(ConsoleWithATimeout, FloodingServerTimesOutOnTime) {
  std::string headers;
  while (headers.size() < 65536) headers += "*1\r\n";
  FakeServer server({Step::Lines(1), Step::Flood(headers)});
  const auto start = std::chrono::steady_clock::now();
  const ConsoleRun run = RunConsoleCapturingErrors(
      {"--timeout", "0.5", "--port", std::to_string(server.Port()), "-c", "LRANGE l 0 -1"}, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500) + 3s);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors,
            "Error: Timed out after 500 ms waiting for the server; the command may have run on "
            "the server; connection closed: " +
                std::system_category().message(ETIMEDOUT) +
                "\nError while quitting: Not connected to server\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// The killed server's connection has ended before the next command: that command is not sent
// and shows the close, every later one "Not connected to server".
TEST(ConsoleAfterTheServerDied, ServerProcessKilledWhileTheConsoleWaitsForInput) {
  constexpr int kCommands = 6;
  DevServer server;
  ConsoleProcess console({"--port", std::to_string(server.Port())});
  console.Write("\nSET a 1\n");
  console.ReadUntil("> +OK\n");
  server.Stop(SIGKILL);
  for (int i = 0; i < kCommands; ++i) console.Write("GET a\n");
  console.Write("EXIT\n");
  const std::string output = console.Finish();
  EXPECT_EQ(console.ExitStatus(), 1);

  std::string expected =
      std::string(kBanner) + Connected("127.0.0.1", server.Port()) + std::string(kPasswordPrompt) +
      "> +OK\n> Error: Server closed the connection; the command was not sent: " +
      std::system_category().message(ECONNRESET) + "\n";
  for (int i = 1; i < kCommands; ++i) expected += "> Error: Not connected to server\n";
  EXPECT_EQ(output, expected + std::string(kClosing));
}

TEST(ConsoleCannotConnect, NameThatDoesNotResolve) {
  const ConsoleRun run = RunConsole({"--host", kUnresolvableHost, "-p", "6379"}, "\nPING\n");
  EXPECT_EQ(run.output, std::string(kBanner) + "Error: Failed to resolve host " +
                            kUnresolvableHost + ": " + gai_strerror(EAI_NONAME) + "\n");
  EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
}  // namespace tarvish::testing
