// Each of the console's output streams shows a reply's control characters visibly exactly when
// it is a terminal itself: standard output and standard error are decided apart.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"

#ifndef TARVISH_CLIENT_EXE
#error "TARVISH_CLIENT_EXE must name the TarvishClient executable"
#endif

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace console;

// One output stream of the console: a pipe, or a pseudo-terminal that passes the bytes on as
// they are written (no LF to CR LF), so that both read alike.
class Stream {
 public:
  explicit Stream(bool terminal) {
    if (terminal) {
      if (::openpty(&reader_, &writer_, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
      }
      termios settings{};
      ::tcgetattr(writer_, &settings);
      settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(writer_, TCSANOW, &settings);
    } else {
      int ends[2];
      if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
      reader_ = ends[0];
      writer_ = ends[1];
    }
    ::fcntl(reader_, F_SETFD, FD_CLOEXEC);
    ::fcntl(writer_, F_SETFD, FD_CLOEXEC);
  }
  ~Stream() {
    ::close(reader_);
    if (writer_ >= 0) ::close(writer_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int Writer() const { return writer_; }

  // Everything written, once the console has ended. The writing end of a pipe is closed first
  // so its end shows; a terminal keeps its end open (its data would go with it) and is read
  // until it holds no more.
  std::string ReadAll() {
    if (!isatty(reader_)) {
      ::close(writer_);
      writer_ = -1;
    }
    std::string text;
    pollfd ready{reader_, POLLIN, 0};
    while (::poll(&ready, 1, isatty(reader_) ? 0 : 30000) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int reader_ = -1;
  int writer_ = -1;
};

struct StreamsCase {
  const char* name;
  bool outputIsTerminal;
  bool errorsIsTerminal;
};

class StreamEscapesTest : public ::testing::TestWithParam<StreamsCase> {};

// In command mode with --raw a value goes to standard output and an error reply's text to
// standard error; each holds escape sequences that would retitle the window and clear it.
TEST_P(StreamEscapesTest, EachStreamAsItself) {
  const StreamsCase& c = GetParam();
  FakeServer server(Session({"-ERR \x1b]0;pwned\x07\x1b[2J\r\n", "$4\r\n\x1b[2J\r\n"}));
  Stream output(c.outputIsTerminal);
  Stream errors(c.errorsIsTerminal);
  std::vector<std::string> argvText = {TARVISH_CLIENT_EXE,
                                       "--port",
                                       std::to_string(server.Port()),
                                       "--raw",
                                       "-c",
                                       "GET e",
                                       "-c",
                                       "GET v"};
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = ConsoleEnvironment();
  std::vector<char*> envp;
  for (std::string& variable : envText) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.Writer(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors.Writer(), STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(output.ReadAll(), c.outputIsTerminal ? "\\x1b[2J\n" : "\x1b[2J\n");
  EXPECT_EQ(errors.ReadAll(), c.errorsIsTerminal ? "ERR \\x1b]0;pwned\\x07\\x1b[2J\n"
                                                 : "ERR \x1b]0;pwned\x07\x1b[2J\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the error reply
  EXPECT_EQ(server.WaitForClose(), "GET e\r\nGET v\r\n" + std::string(kQuitQuit));
}

INSTANTIATE_TEST_SUITE_P(Table, StreamEscapesTest,
                         ::testing::Values(StreamsCase{"BothPipes", false, false},
                                           StreamsCase{"OnlyErrorsOnATerminal", false, true},
                                           StreamsCase{"OnlyOutputOnATerminal", true, false},
                                           StreamsCase{"BothTerminals", true, true}),
                         tarvish::testing::CaseName());

}  // namespace
}  // namespace tarvish::testing
