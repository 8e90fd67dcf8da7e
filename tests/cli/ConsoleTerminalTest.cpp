// The console on a pseudo-terminal: the password is read without echo and the terminal's own
// settings come back afterwards, also when ^C ends the program during that read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"

#ifndef TARVISH_CLIENT_EXE
#error "TARVISH_CLIENT_EXE must name the TarvishClient executable"
#endif

namespace tarvish::testing {
namespace {

using namespace console;

// The console as the foreground program of a fresh pseudo-terminal. The test keeps the slave
// side open as well, to look at the terminal's settings while the console runs and after it.
class TerminalSession {
 public:
  explicit TerminalSession(int port) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &initial_);
    std::vector<std::string> argvText = {TARVISH_CLIENT_EXE, "--port", std::to_string(port)};
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls here: the test process has other threads.
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::signal(SIGINT, SIG_DFL);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  ~TerminalSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // What the terminal shows (the console's output and the terminal's echo) once `text` is in it.
  std::string ReadUntil(std::string_view text) {
    while (shown_.find(text) == std::string::npos) {
      pollfd ready{master_, POLLIN, 0};
      // Only a guard against a hang.
      if (::poll(&ready, 1, 30000) <= 0) {
        throw std::runtime_error("the terminal did not show \"" + std::string(text) +
                                 "\"; it shows:\n" + shown_);
      }
      ReadAvailable();
    }
    return shown_;
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  termios Settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  const termios& Initial() const { return initial_; }

  // Waits for the console to end; returns its wait status and everything the terminal showed.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ReadAvailable();
    return status;
  }

  const std::string& Shown() const { return shown_; }

 private:
  void ReadAvailable() {
    pollfd ready{master_, POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
  pid_t pid_ = -1;
  std::string shown_;
};

// Some build machines have no pseudo-terminals; the tests are skipped there.
bool PseudoTerminalsAvailable() {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  ::close(master);
  ::close(slave);
  return true;
}

// The terminal turns each LF the console writes into CR LF.
std::string OnTerminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

void ExpectInitialSettings(const TerminalSession& terminal) {
  const termios now = terminal.Settings();
  EXPECT_EQ(now.c_lflag, terminal.Initial().c_lflag);
  EXPECT_EQ(now.c_iflag, terminal.Initial().c_iflag);
  EXPECT_EQ(now.c_oflag, terminal.Initial().c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], terminal.Initial().c_cc[VMIN]);
  EXPECT_EQ(now.c_cc[VTIME], terminal.Initial().c_cc[VTIME]);
}

struct PasswordCase {
  const char* name;
  std::string keys;  // typed at the password prompt, ending with the Enter key
  std::string wire;  // what reaches the server before the two QUIT lines
  std::vector<std::string> replies;
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

class HiddenPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(HiddenPasswordTest, NotEchoedAndTheTerminalComesBack) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  const PasswordCase& c = GetParam();
  FakeServer server(Session(c.replies));
  TerminalSession terminal(server.Port());
  const std::string before = terminal.ReadUntil(kPasswordPrompt);
  // Hidden before the prompt shows: no echo, keys one by one, ^C arrives as a key.
  const termios hidden = terminal.Settings();
  EXPECT_EQ(hidden.c_lflag & (ECHO | ICANON | ISIG), 0u);

  terminal.Type(c.keys);
  terminal.ReadUntil(std::string(kPasswordPrompt) + "\r\n> ");
  ExpectInitialSettings(terminal);

  // The terminal echoes again; CLS clears it, since standard output is a terminal now.
  terminal.Type("CLS\r");
  terminal.ReadUntil("CLS\r\n\x1b[H\x1b[2J\x1b[3J> ");
  terminal.Type("EXIT\r");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt) + "\n> CLS\n") +
                "\x1b[H\x1b[2J\x1b[3J" + OnTerminal("> EXIT\n" + std::string(kQuitOk)));
  EXPECT_EQ(server.WaitForClose(), c.wire + std::string(kQuitQuit));
  ExpectInitialSettings(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HiddenPasswordTest,
    ::testing::Values(PasswordCase{"Typed", "walnut482\r", "AUTH walnut482\r\n", {"+OK\r\n"}},
                      PasswordCase{"EraseKeyRemovesACharacter",
                                   "walnutX\x7f"
                                   "482\r",
                                   "AUTH walnut482\r\n",
                                   {"+OK\r\n"}},
                      PasswordCase{"EraseKeyRemovesAWholeUtf8Character",
                                   "n\xC3\xBC\x7f"
                                   "o\r",
                                   "AUTH no\r\n",
                                   {"+OK\r\n"}},
                      PasswordCase{"KillKeyClearsTheLine",
                                   "typo\x15walnut482\r",
                                   "AUTH walnut482\r\n",
                                   {"+OK\r\n"}},
                      PasswordCase{"EmptyAnswerSendsNoAuth", "\r", "", {}},
                      PasswordCase{"EndOfFileKeyIsTheEmptyPassword", "\x04", "", {}}),
    tarvish::testing::CaseName());

// ^C during the hidden read ends the program as an interrupt does, and the terminal has its
// own settings back: echo on, lines edited, signal keys working.
TEST(HiddenPassword, InterruptRestoresTheTerminalFirst) {
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals";
  FakeServer server({});
  TerminalSession terminal(server.Port());
  terminal.ReadUntil(kPasswordPrompt);
  terminal.Type("wal\x03");
  const int status = terminal.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  ExpectInitialSettings(terminal);
  EXPECT_EQ(terminal.Shown(),
            OnTerminal(std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                       std::string(kPasswordPrompt)));
  EXPECT_EQ(server.WaitForClose(), "");
}

}  // namespace
}  // namespace tarvish::testing
