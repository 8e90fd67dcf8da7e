// The console with standard streams other than the usual pipes: a standard input that fails to
// read (a directory, a closed descriptor) or that does not wait for input (a pipe left in
// non-blocking mode by whoever shares it), and a terminal on standard input while standard
// output is a pipe (`TarvishClient | tee log`): the terminal rules of input hold (hidden
// password, an empty line ends the session, no line editor), and the pipe gets plain output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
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

// The console with `input` as its standard input (-1: none, the descriptor closed) and its
// standard output and error on pipes of their own. With `controllingTerminal`, `input` is a
// terminal that becomes the console's controlling terminal, as a shell's job has it.
class StreamsConsole {
 public:
  StreamsConsole(const std::vector<std::string>& args, int input,
                 bool controllingTerminal = false) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argvText = {TARVISH_CLIENT_EXE};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = ConsoleEnvironment({"TERM=xterm"});
    std::vector<char*> envp;
    for (std::string& variable : envText) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls here: the test process has other threads.
      if (controllingTerminal) {
        ::setsid();
        ::ioctl(input, TIOCSCTTY, 0);
      }
      if (input >= 0) {
        ::dup2(input, STDIN_FILENO);
      } else {
        ::close(STDIN_FILENO);
      }
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    output_ = out[0];
    errors_ = err[0];
  }

  ~StreamsConsole() {
    if (pid_ > 0 && exitStatus_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
    ::close(errors_);
  }

  StreamsConsole(const StreamsConsole&) = delete;
  StreamsConsole& operator=(const StreamsConsole&) = delete;

  // Reads standard output until it holds `text` at `from` or later; returns all of it so far.
  std::string ReadUntil(std::string_view text, std::size_t from = 0) {
    while (output_text_.find(text, from) == std::string::npos) {
      if (!ReadSome(output_, output_text_, 30000)) {
        throw std::runtime_error("output ended before \"" + std::string(text) + "\": \"" +
                                 output_text_ + "\"");
      }
    }
    return output_text_;
  }

  // Reads both outputs to their ends and reaps the console; one that still runs when its
  // output has been silent for long has hung: it is killed, and that is a failure.
  void Finish() {
    while (ReadSome(output_, output_text_, 30000)) {
    }
    while (ReadSome(errors_, errorText_, 30000)) {
    }
    int status = 0;
    if (silent_) {
      ADD_FAILURE() << "the console hangs; its output so far: \"" << output_text_ << "\"";
      ::kill(pid_, SIGKILL);
    }
    ::waitpid(pid_, &status, 0);
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_text_; }
  const std::string& Errors() const { return errorText_; }
  int ExitStatus() const { return exitStatus_; }

 private:
  // One read into `into`; false at the end, or when nothing came for a long while (a hang,
  // which `silent_` records).
  bool ReadSome(int fd, std::string& into, int waitMs) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, waitMs) != 1) {
      silent_ = true;
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string output_text_;
  std::string errorText_;
  int exitStatus_ = -1;
  bool silent_ = false;
};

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
  const int input = c.input == BadInput::kDirectory ? ::open("/", O_RDONLY | O_DIRECTORY) : -1;
  StreamsConsole console(args, input);
  if (input >= 0) ::close(input);
  console.Finish();
  const bool commandMode = !c.errors.empty();
  EXPECT_EQ(console.Output(),
            commandMode ? c.output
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
    StreamsConsole console(args, pipeEnds[0]);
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
    console.Finish();
    EXPECT_EQ(console.Errors(), "");
    EXPECT_EQ(console.ExitStatus(), 0);
    EXPECT_EQ(console.Output(), commandMode
                                    ? std::string("+PONG\n+x\n")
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
  StreamsConsole console({"--port", std::to_string(server.Port())}, slave,
                         /*controllingTerminal=*/true);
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
  console.Finish();
  EXPECT_EQ(console.Output(), std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                                  std::string(kPasswordPrompt) + "\n> +PONG\n> > " +
                                  std::string(kQuitOk));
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
