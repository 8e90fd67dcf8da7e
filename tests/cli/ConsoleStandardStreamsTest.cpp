// The console with standard streams other than the usual pipes: a standard input that fails to
// read (a directory, a closed descriptor) or that does not wait for input (a pipe left in
// non-blocking mode by whoever shares it), and a terminal on standard input while standard
// output is a pipe (`TarvishClient | tee log`): the terminal rules of input hold (hidden
// password, an empty line ends the session, no line editor), and the pipe gets plain output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "CaseName.h"
#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"
#include "TerminalSession.h"

namespace tarvish::testing {
namespace {

using namespace console;
using tarvish::testing::PrintTo;

// Opens the input of each kind; -1 for a closed one.
enum class BadInput { kDirectory, kClosed };

struct ReadFailureCase {
  const char* name;
  BadInput input;
  std::vector<std::string> args;     // after --port
  std::vector<std::string> replies;  // to the lines before the QUIT of disposing
  std::string wire;                  // all the server receives
  std::string output;                // standard output after the banner
  std::string errors;                // standard error
};

std::string ReadFailure(BadInput input) {
  return "Error: Reading input: " + SystemMessage(input == BadInput::kDirectory ? EISDIR : EBADF) +
         "\n";
}

// The failure is reported as it happened, the session ends with status 1 and the client is
// disposed of in order (its QUIT); nothing is taken for the end of input or for a line.
const ReadFailureCase kReadFailures[] = {
    {"PasswordPromptOnADirectory",
     BadInput::kDirectory,
     {},
     {},
     "QUIT\r\n",
     std::string(kPasswordPrompt) + ReadFailure(BadInput::kDirectory),
     ""},
    {"CommandPromptOnADirectory",
     BadInput::kDirectory,
     {"--password", "pw"},
     {"+OK\r\n"},
     "AUTH pw\r\nQUIT\r\n",
     std::string(kPrompt) + ReadFailure(BadInput::kDirectory),
     ""},
    {"CommandPromptOnAClosedInput",
     BadInput::kClosed,
     {"--password", "pw"},
     {"+OK\r\n"},
     "AUTH pw\r\nQUIT\r\n",
     std::string(kPrompt) + ReadFailure(BadInput::kClosed),
     ""},
    {"CommandModeReadingADirectory",
     BadInput::kDirectory,
     {"-c", "PING", "-c", "-"},
     {"+PONG\r\n"},
     "PING\r\nQUIT\r\n",
     "+PONG\n",
     ReadFailure(BadInput::kDirectory)},
};

class EachReadFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(EachReadFailure, IsReportedAndEndsTheSessionInOrder) {
  const ReadFailureCase& c = GetParam();
  std::vector<Step> script;
  for (const std::string& reply : c.replies) {
    script.push_back(Step::Lines(1));
    script.push_back(Step::Send(reply));
  }
  script.push_back(Step::Lines(1));
  script.push_back(Step::Send("+OK\r\n"));
  FakeServer server(script);
  std::vector<std::string> args = {"--port", std::to_string(server.Port())};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const int input = c.input == BadInput::kDirectory ? ::open("/", O_RDONLY | O_DIRECTORY)
                                                    : ConsoleProcess::kInputClosed;
  ConsoleProcess console(args, /*captureErrors=*/true, {}, input);
  if (input >= 0) ::close(input);
  const std::string output = console.Finish();
  const bool commandMode = !c.errors.empty();
  EXPECT_EQ(output, commandMode
                        ? c.output
                        : std::string(kBanner) + Connected("127.0.0.1", server.Port()) + c.output);
  EXPECT_EQ(console.Errors(), c.errors);
  EXPECT_EQ(console.ExitStatus(), 1);
  EXPECT_EQ(server.WaitForClose(), c.wire);
}

INSTANTIATE_TEST_SUITE_P(StandardInput, EachReadFailure, ::testing::ValuesIn(kReadFailures),
                         CaseName());

// Waits until the process sleeps (waits for something) or has ended.
void WaitUntilAsleepOrEnded(pid_t pid) {
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return;
    const char state = text[close + 2];
    if (state == 'S' || state == 'Z' || state == 'X') return;
    ::usleep(1000);
  }
}

// A pipe in non-blocking mode (the mode belongs to the pipe, so whoever else holds it may have
// set it) has no input yet when the console reads: the console waits for the line instead of
// failing, in both modes. The line is written once the console waits (or has given up).
TEST(StandardInput, NonBlockingPipeIsWaitedFor) {
  for (const bool commandMode : {false, true}) {
    SCOPED_TRACE(commandMode ? "command mode" : "interactive");
    FakeServer server(Session(commandMode ? std::vector<std::string>{"+PONG\r\n", "+x\r\n"}
                                          : std::vector<std::string>{"+OK\r\n", "+x\r\n"}));
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
    const std::string port = std::to_string(server.Port());
    const std::vector<std::string> args =
        commandMode ? std::vector<std::string>{"--port", port, "-c", "PING", "-c", "-"}
                    : std::vector<std::string>{"--port", port, "--password", "pw"};
    ConsoleProcess console(args, /*captureErrors=*/true, {}, pipeEnds[0]);
    ::close(pipeEnds[0]);
    if (commandMode) {
      server.WaitForReceived(6);  // PING, before standard input is read
    } else {
      // The prompt of piped input goes out with the next output; the lines before it go out
      // when the console starts to read.
      console.ReadUntil(Connected("127.0.0.1", server.Port()));
    }
    WaitUntilAsleepOrEnded(console.Pid());
    const std::string line = "GET k\n";
    // A console that gave up has closed the pipe: the write then fails, which is no matter.
    ::signal(SIGPIPE, SIG_IGN);
    (void)::write(pipeEnds[1], line.data(), line.size());
    ::close(pipeEnds[1]);
    const std::string output = console.Finish();
    EXPECT_EQ(console.Errors(), "");
    EXPECT_EQ(console.ExitStatus(), 0);
    EXPECT_EQ(output, commandMode ? std::string("+PONG\n+x\n")
                                  : std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                                        "> +x\n> " + std::string(kQuitOk));
    EXPECT_EQ(server.WaitForClose(), commandMode ? "PING\r\nGET k\r\n" + std::string(kQuitQuit)
                                                 : "AUTH pw\r\nGET k\r\n" + std::string(kQuitQuit));
  }
}

// Drains what the terminal shows, without waiting.
std::string TerminalScreen(int master) {
  std::string shown;
  char buffer[4096];
  pollfd waiting{master, POLLIN, 0};
  while (::poll(&waiting, 1, 0) == 1) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  return shown;
}

// A terminal on standard input and a pipe on standard output: the password is read from the
// terminal without echo, the typed lines are read as the terminal hands them over (no line
// editor, which would draw into the pipe), CLS writes nothing into the pipe, an empty line ends
// the session as on a terminal, and the terminal's settings come back.
TEST(TerminalInputPipedOutput, ReadsAsFromATerminalAndWritesPlainOutput) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server(Session({"+OK\r\n", "+PONG\r\n"}));
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ConsoleProcess console({"--port", std::to_string(server.Port())}, /*captureErrors=*/true,
                         {"TERM=xterm"}, slave);
  const auto type = [&](std::string_view keys) {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  std::string output = console.ReadUntil(kPasswordPrompt);
  // Echo is off before the prompt shows.
  termios hidden{};
  ASSERT_EQ(::tcgetattr(slave, &hidden), 0);
  EXPECT_EQ(hidden.c_lflag & ECHO, 0U);
  type("walnut482\n");
  output = console.ReadUntil(kPrompt, output.size());
  type("PING\n");
  output = console.ReadUntil("+PONG\n> ", output.size());
  type("CLS\n");
  output = console.ReadUntil(kPrompt, output.size());
  type("\n");
  output = console.Finish();
  EXPECT_EQ(output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                        std::string(kPasswordPrompt) + "\n> +PONG\n> > " + std::string(kQuitOk));
  EXPECT_EQ(console.Errors(), "");
  EXPECT_EQ(console.ExitStatus(), 0);
  // The terminal echoed the typed lines itself, but never the password.
  EXPECT_EQ(TerminalScreen(master), "PING\r\nCLS\r\n\r\n");
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(server.WaitForClose(), "AUTH walnut482\r\nPING\r\n" + std::string(kQuitQuit));
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace tarvish::testing
