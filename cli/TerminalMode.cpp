#include "TerminalMode.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string_view>

namespace tarvish::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// A signal handler cannot reach the object that changed the terminal, so the one change that
// is on is kept here, file-local: the descriptor, both settings and the dispositions that the
// handlers replaced. It is written only while no handler is installed.
struct ActiveChange {
  int fd = -1;
  int screenFd = -1;
  termios saved{};
  termios changed{};
  struct sigaction previous[std::size(kSignals)]{};
  bool installed[std::size(kSignals)]{};
};
ActiveChange gActive;
volatile std::sig_atomic_t gResumed = 0;
// Rows down times two, plus one for a line end: one value, written whole before a signal reads
// it.
volatile std::sig_atomic_t gLeaveMoves = 1;

constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

// Only async-signal-safe calls: write.
void WriteAll(int fd, const char* bytes, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Leaves the line shown and switches bracketed paste off, from a signal handler: no allocation,
// no stream, only write.
void LeaveScreen(int screenFd) noexcept {
  if (screenFd < 0) return;
  char bytes[64];
  std::size_t size = 0;
  const auto append = [&](std::string_view text) {
    for (const char c : text) bytes[size++] = c;
  };
  const long moves = gLeaveMoves;
  if (long rows = moves / 2; rows > 0) {
    char digits[24];
    std::size_t count = 0;
    for (; rows > 0 && count < sizeof digits; rows /= 10)
      digits[count++] = static_cast<char>('0' + rows % 10);
    append("\x1b[");
    while (count > 0) bytes[size++] = digits[--count];
    append("B");
  }
  append((moves % 2) != 0 ? "\r\n" : "\r");
  append(kPasteOff);
  WriteAll(screenFd, bytes, size);
}

void Apply(int fd, const termios& settings) noexcept {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

void OnSignal(int signal) noexcept;

struct sigaction OurAction() noexcept {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  return action;
}

// Only async-signal-safe calls: tcsetattr, sigaction, sigprocmask, raise.
void OnSignal(int signal) noexcept {
  const int savedErrno = errno;
  LeaveScreen(gActive.screenFd);
  ::tcsetattr(gActive.fd, TCSANOW, &gActive.saved);
  if (signal == SIGTSTP) {
    // Stop as the default action would, then take the change up again on SIGCONT.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    const struct sigaction ours = OurAction();
    ::sigaction(SIGTSTP, &ours, nullptr);
    ::tcsetattr(gActive.fd, TCSANOW, &gActive.changed);
    if (gActive.screenFd >= 0) WriteAll(gActive.screenFd, kPasteOn.data(), kPasteOn.size());
    gResumed = 1;
  } else {
    // The disposition from before (the default: end the program) takes the signal, which is
    // delivered once this handler returns.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (kSignals[i] == signal) ::sigaction(signal, &gActive.previous[i], nullptr);
    }
    ::raise(signal);
  }
  errno = savedErrno;
}

void InstallHandlers(int fd, int screenFd, const termios& saved, const termios& changed) noexcept {
  gActive.fd = fd;
  gActive.screenFd = screenFd;
  gActive.saved = saved;
  gActive.changed = changed;
  const struct sigaction ours = OurAction();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &gActive.previous[i]);
    // A signal the program was started to ignore, or handles itself, stays as it is.
    gActive.installed[i] = gActive.previous[i].sa_handler == SIG_DFL;
    if (gActive.installed[i]) ::sigaction(kSignals[i], &ours, nullptr);
  }
}

void RemoveHandlers() noexcept {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (gActive.installed[i]) ::sigaction(kSignals[i], &gActive.previous[i], nullptr);
    gActive.installed[i] = false;
  }
}

}  // namespace

TerminalMode::TerminalMode(int fd, int screenFd) noexcept : fd_(fd), screenFd_(screenFd) {
  terminal_ = ::tcgetattr(fd, &saved_) == 0;
}

TerminalMode::~TerminalMode() {
  Restore();
}

void TerminalMode::Enter(Kind kind) noexcept {
  if (!terminal_ || changed_) return;
  termios changed = saved_;
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (kind == Kind::Raw) {
    changed.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    changed.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  changed.c_cc[VMIN] = 1;
  changed.c_cc[VTIME] = 0;
  // The handlers know the settings before the terminal has them, so no signal finds it
  // changed without a way back.
  const int screenFd = kind == Kind::Raw ? screenFd_ : -1;
  InstallHandlers(fd_, screenFd, saved_, changed);
  Apply(fd_, changed);
  if (screenFd >= 0) WriteAll(screenFd, kPasteOn.data(), kPasteOn.size());
  pasteOn_ = screenFd >= 0;
  changed_ = true;
}

void TerminalMode::Restore() noexcept {
  if (!changed_) return;
  if (pasteOn_) WriteAll(screenFd_, kPasteOff.data(), kPasteOff.size());
  pasteOn_ = false;
  Apply(fd_, saved_);
  RemoveHandlers();
  changed_ = false;
}

void TerminalMode::SetLeaveMoves(std::size_t rowsDown, bool lineEnd) noexcept {
  gLeaveMoves = static_cast<std::sig_atomic_t>(rowsDown * 2 + (lineEnd ? 1 : 0));
}

bool TerminalMode::TakeResumed() noexcept {
  const bool resumed = gResumed != 0;
  gResumed = 0;
  return resumed;
}

}  // namespace tarvish::cli
