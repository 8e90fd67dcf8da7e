#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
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

  // Waits for more of what the terminal shows; false when nothing came for 30 seconds (only a
  // guard against a hang).
  bool ReadMore() {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, 30000) <= 0) return false;
    const std::size_t before = shown_.size();
    ReadAvailable();
    return shown_.size() > before;  // nothing: the console has gone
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

  // Waits until the console has taken every key typed and is blocked waiting for the next one
  // with no time limit, as it is once it has taken a lone ESC as the Escape key (it waits with
  // a time limit for the rest of a sequence before that). Looks at the terminal's input queue
  // and at /proc/PID/syscall (the system call the process is blocked in, and its arguments);
  // both must hold on a few looks in a row, since typed bytes reach the queue a moment after
  // the write.
  void WaitUntilWaitingForKeys() {
    const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    int idleLooks = 0;
    for (int attempt = 0; attempt < 3000 && idleLooks < 5; ++attempt) {
      ::usleep(10000);
      int queued = 0;
      std::ifstream call(path);
      std::string number;
      std::string fds;
      std::string count;
      std::string timeout;
      call >> number >> fds >> count >> timeout;
      const bool idle = ::ioctl(slave_, FIONREAD, &queued) == 0 && queued == 0 &&
                        number == std::to_string(SYS_ppoll) && timeout == "0x0";
      idleLooks = idle ? idleLooks + 1 : 0;
    }
    if (idleLooks < 5) throw std::runtime_error("the console did not come to wait for a key");
  }

  // Gives the terminal a new size; the console, its foreground process, gets SIGWINCH.
  void Resize(unsigned short columns, unsigned short rows = 24) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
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

// The line editor switches the terminal's bracketed paste on for each read and off after it; its
// prompt shows after the switch.
inline constexpr std::string_view kPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteOff = "\x1b[?2004l";
inline const std::string kEditorPrompt = std::string(kPasteOn) + "> ";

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
