// One session of the console against the development server, compared as a whole.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConsoleArgs.h"

#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "DevServer.h"
#include "ScratchFolder.h"

namespace tarvish::testing {
namespace {

using namespace console;

TEST(ConsoleRoundTrip, SessionAgainstTheDevelopmentServer) {
  DevServer server("walnut482");
  const ConsoleRun run = RunConsole({"--port", std::to_string(server.Port())},
                                    "walnut482\n"
                                    "SET greeting \"Hello World\"\n"
                                    "GET greeting\n"
                                    "HSET email:1 subject \"Hello World\"\n"
                                    "HSET email:1 from ann@example.com\n"
                                    "HGETALL email:1\n"
                                    "SET empty \"\"\n"
                                    "GET empty\n"
                                    "GET missing\n"
                                    "HELP\n"
                                    "exit\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) +
                            "> +OK\n"
                            "> +Hello World\n"
                            "> :1\n"
                            "> :1\n"
                            "> 1) subject\n2) Hello World\n3) from\n4) ann@example.com\n"
                            "> +OK\n"
                            "> +\n"
                            "> $-1\n"
                            "> " +
                            std::string(kReference) + "> " + std::string(kQuitOk));
  EXPECT_EQ(run.exitStatus, 0);
}

// A password the server does not need is refused with the server's reason on a line of its own.
TEST(ConsoleRoundTrip, RefusedPasswordShowsTheServersReason) {
  DevServer server;
  const ConsoleRun run =
      RunConsole({"--port", std::to_string(server.Port()), "--password", "walnut482"}, "PING\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            "Authentication failed. Disconnecting.\n"
                            "-ERR Client sent AUTH, but no password is set\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// Over the development server's Unix socket, by --socket with --db and by a unix URI, in both
// modes; the connection lines name the socket.
TEST(ConsoleRoundTrip, OverAUnixSocketWithADatabase) {
  const ScratchFolder folder;
  const std::string path = folder.Path("server.sock");
  DevServerOptions options;
  options.extraArgs = {"--unix-socket", path};
  DevServer server(options);
  const ConsoleRun set = RunConsole({"-s", path, "-n", "3", "-c", "SET k \"in three\""}, "");
  EXPECT_EQ(set.output, "+OK\n");
  EXPECT_EQ(set.exitStatus, 0);
  const ConsoleRun get = RunConsole({"-u", "unix://" + path + "?db=3", "-c", "GET k"}, "");
  EXPECT_EQ(get.output, "+in three\n");
  const ConsoleRun interactive = RunConsole({"--uri", "unix://" + path}, "\nGET k\nexit\n");
  EXPECT_EQ(interactive.output, std::string(kBanner) + "Connecting to server at " + path +
                                    "...\nConnected to server!\n" + std::string(kPasswordPrompt) +
                                    "> $-1\n> " + std::string(kQuitOk));
  EXPECT_EQ(interactive.exitStatus, 0);
  const ConsoleRun refused = RunConsoleCapturingErrors({"-s", path, "-n", "16", "-c", "GET k"}, "");
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors, "Error: ERR database index out of range (0 to 15)\n");
  EXPECT_EQ(refused.exitStatus, 1);
}

// Types one line and returns what the console wrote in answer, after the prompt before it.
std::string Answer(ConsoleProcess& console, const std::string& line) {
  // With piped input the prompt before a line goes out with the answer to it, in one write.
  const std::size_t from = console.ReadUntil("").size();
  console.Write(line + "\n");
  const std::size_t prompt = console.ReadUntil("> ", from).find("> ", from);
  const std::string output = console.ReadUntil("\n", prompt);
  return output.substr(prompt + 2);
}

// The server is stopped and started again on the same port: the first line that meets the
// broken connection fails (the console learns of the loss only then), the next one connects
// again, authenticates with the same password and is sent.
TEST(Reconnect, AfterTheServerStartedAgainOnTheSamePort) {
  DevServerOptions options;
  options.requirePass = "walnut482";
  auto server = std::make_unique<DevServer>(options);
  const std::string port = std::to_string(server->Port());
  ConsoleProcess console({"--port", port, "--reconnect"});
  console.Write("walnut482\n");
  EXPECT_EQ(Answer(console, "SET a 1"), "+OK\n");
  server->Stop();
  options.extraArgs = {"--port", port};
  server = std::make_unique<DevServer>(options);

  std::string answer;
  std::vector<std::string> failures;
  for (int attempt = 0; attempt < 3; ++attempt) {
    answer = Answer(console, "SET b 2");
    if (answer.starts_with("Reconnected")) break;
    failures.push_back(answer);
  }
  EXPECT_EQ(answer, "Reconnected to server at 127.0.0.1:" + port + ".\n+OK\n");
  // What revealed the loss: the one line that met the closed connection failed.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures.front().starts_with("Error: Server closed the connection")) << failures[0];
  // A new server: a is gone, b was set after AUTH, and the connection stays.
  EXPECT_EQ(Answer(console, "GET a"), "$-1\n");
  EXPECT_EQ(Answer(console, "GET b"), "+2\n");
  console.Write("EXIT\n");
  const std::string output = console.Finish();
  EXPECT_TRUE(output.ends_with("> " + std::string(kQuitOk))) << output;
  EXPECT_EQ(console.ExitStatus(), 1);
}

// Over a Unix socket with a database: the new connection selects the database again, and the
// line says where it connected.
TEST(Reconnect, OverAUnixSocketSelectsTheDatabaseAgain) {
  const ScratchFolder folder;
  const std::string path = folder.Path("server.sock");
  DevServerOptions options;
  options.extraArgs = {"--unix-socket", path};
  auto server = std::make_unique<DevServer>(options);
  ConsoleProcess console({"-s", path, "-n", "2", "--reconnect"});
  console.Write("\n");
  EXPECT_EQ(Answer(console, "SET a 1"), "+OK\n");
  server->Stop();
  server = std::make_unique<DevServer>(options);
  std::string answer;
  for (int attempt = 0; attempt < 3 && !answer.starts_with("Reconnected"); ++attempt) {
    answer = Answer(console, "SET b 2");
  }
  EXPECT_EQ(answer, "Reconnected to server at " + path + ".\n+OK\n");
  console.Write("EXIT\n");
  console.Finish();
  EXPECT_EQ(RunConsole({"-s", path, "-n", "2", "-c", "GET b"}, "").output, "+2\n");
  EXPECT_EQ(RunConsole({"-s", path, "-c", "GET b"}, "").output, "$-1\n");
}

// While the server stays away, each line says why it could not connect and is not sent; the
// closing QUIT after EXIT does not try to connect again.
TEST(Reconnect, EachLineTriesAgainAndQuitDoesNot) {
  auto server = std::make_unique<DevServer>();
  const int port = server->Port();
  ConsoleProcess console({"--port", std::to_string(port), "--reconnect"});
  console.Write("\n");
  EXPECT_EQ(Answer(console, "PING"), "+PONG\n");
  server->Stop();
  server.reset();
  const std::string refused =
      "Error: Could not reconnect: " + console::ConnectFailure("127.0.0.1", port) + "\n";
  std::string answer;
  for (int attempt = 0; attempt < 3 && answer != refused; ++attempt)
    answer = Answer(console, "PING");
  EXPECT_EQ(answer, refused);
  EXPECT_EQ(Answer(console, "PING"), refused);
  console.Write("EXIT\n");
  const std::string output = console.Finish();
  EXPECT_TRUE(output.ends_with(refused + "> Error while quitting: Not connected to server\n"
                                         "Disconnected from server.\n"))
      << output;
  EXPECT_EQ(console.ExitStatus(), 1);
}

// A password the new server refuses: one "Error: " line instead of the reply (the new
// connection is given up before the line could go out), and the next line tries again.
TEST(Reconnect, RefusedPasswordSendsNothing) {
  DevServerOptions options;
  options.requirePass = "walnut482";
  auto server = std::make_unique<DevServer>(options);
  const std::string port = std::to_string(server->Port());
  ConsoleProcess console({"--port", port, "--reconnect", "--password", "walnut482"});
  EXPECT_EQ(Answer(console, "SET a 1"), "+OK\n");
  server->Stop();
  options.requirePass = "other";
  options.extraArgs = {"--port", port};
  server = std::make_unique<DevServer>(options);
  const std::string refused = "Error: Could not reconnect: authentication failed\n";
  std::string answer;
  for (int attempt = 0; attempt < 3 && answer != refused; ++attempt) {
    answer = Answer(console, "SET c 3");
  }
  EXPECT_EQ(answer, refused);
  EXPECT_EQ(Answer(console, "SET c 3"), refused);
  console.Write("EXIT\n");
  console.Finish();
}

}  // namespace
}  // namespace tarvish::testing
