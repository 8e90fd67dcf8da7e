#pragma once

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
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef TARVISH_CLIENT_EXE
#error "TARVISH_CLIENT_EXE must name the TarvishClient executable"
#endif

extern char** environ;

namespace tarvish::testing {

// The console as the foreground program of a fresh pseudo-terminal, 80 columns wide, with TERM
// set to `term`. The test keeps the slave side open as well, to look at the terminal's settings
// while the console runs and after it.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& args, const std::string& term) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &initial_);
    std::vector<std::string> argvText = {TARVISH_CLIENT_EXE};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      // The console would take TARVISH_PASSWORD for a password.
      if (std::strncmp(*variable, "TERM=", 5) != 0 &&
          std::strncmp(*variable, "TARVISH_PASSWORD=", 17) != 0) {
        envText.emplace_back(*variable);
      }
    }
    envText.push_back("TERM=" + term);
    std::vector<char*> envp;
    for (std::string& variable : envText) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls here: the test process has other threads.
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  explicit TerminalSession(int port, const std::string& term = "dumb")
      : TerminalSession({"--port", std::to_string(port)}, term) {}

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

  // What the terminal shows (the console's output and the terminal's echo) once `text` is in
  // it, looking from `from` on.
  std::string ReadUntil(std::string_view text, std::size_t from = 0) {
    while (shown_.find(text, from) == std::string::npos) {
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

  // Types the keys in pieces, taking what the terminal shows in between, so that neither side
  // waits for the other with a full buffer.
  void Type(std::string_view keys) {
    while (!keys.empty()) {
      const std::size_t piece = std::min<std::size_t>(keys.size(), 512);
      ASSERT_EQ(::write(master_, keys.data(), piece), static_cast<ssize_t>(piece));
      keys.remove_prefix(piece);
      ReadAvailable();
    }
  }

  termios Settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  const termios& Initial() const { return initial_; }
  pid_t Pid() const { return pid_; }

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
inline bool PseudoTerminalsAvailable() {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  ::close(master);
  ::close(slave);
  return true;
}

// The terminal turns each LF the console writes into CR LF.
inline std::string OnTerminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

inline void ExpectInitialSettings(const TerminalSession& terminal) {
  const termios now = terminal.Settings();
  EXPECT_EQ(now.c_lflag, terminal.Initial().c_lflag);
  EXPECT_EQ(now.c_iflag, terminal.Initial().c_iflag);
  EXPECT_EQ(now.c_oflag, terminal.Initial().c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], terminal.Initial().c_cc[VMIN]);
  EXPECT_EQ(now.c_cc[VTIME], terminal.Initial().c_cc[VTIME]);
}

}  // namespace tarvish::testing
