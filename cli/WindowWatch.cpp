#include "WindowWatch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace tarvish::cli {
namespace {

volatile std::sig_atomic_t gResized = 0;

void OnResize(int /*signal*/) noexcept {
  gResized = 1;
}

}  // namespace

std::size_t TerminalColumns(int fd) noexcept {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

WindowWatch::WindowWatch() noexcept {
  gResized = 0;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, &previousAction_);
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &winch, &previousMask_);
  waitMask_ = previousMask_;
  sigdelset(&waitMask_, SIGWINCH);
}

WindowWatch::~WindowWatch() {
  // The disposition first, so a change still pending meets it once the mask lets it in.
  ::sigaction(SIGWINCH, &previousAction_, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

WindowWatch::Wake WindowWatch::WaitForInput(int fd, int timeoutMs) const noexcept {
  pollfd ready{fd, POLLIN, 0};
  timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  const int n = ::ppoll(&ready, 1, timeoutMs < 0 ? nullptr : &limit, &waitMask_);
  const int error = errno;
  // A change is reported first; input that came with it waits for the next call.
  if (gResized != 0) {
    gResized = 0;
    return Wake::Resized;
  }
  if (n == 0) return Wake::TimedOut;
  if (n < 0 && error == EINTR) return Wake::Signal;
  return Wake::Input;
}

}  // namespace tarvish::cli
