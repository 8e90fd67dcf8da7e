/*
 * Copies the terminal's settings once, at construction, and switches between that copy and a
 * variant of it, with two flags turning a repeated Hide or Restore into a no-op.
 */
#include "HiddenTerminalInput.h"

#include <unistd.h>

#include <cerrno>

namespace tarvish::cli {
namespace {

void Apply(int fd, const termios& settings) noexcept {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

}  // namespace

HiddenTerminalInput::HiddenTerminalInput(int fd) noexcept : fd_(fd) {
  terminal_ = ::tcgetattr(fd, &saved_) == 0;
}

HiddenTerminalInput::~HiddenTerminalInput() {
  Restore();
}

void HiddenTerminalInput::Hide() noexcept {
  if (!terminal_ || hidden_) return;
  termios hidden = saved_;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Without ICANON these rule reads: wait for one byte, no timeout.
  hidden.c_cc[VMIN] = 1;
  hidden.c_cc[VTIME] = 0;
  Apply(fd_, hidden);
  hidden_ = true;
}

void HiddenTerminalInput::Restore() noexcept {
  if (!hidden_) return;
  Apply(fd_, saved_);
  hidden_ = false;
}

}  // namespace tarvish::cli
