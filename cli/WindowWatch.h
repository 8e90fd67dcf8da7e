#pragma once

#include <signal.h>

#include <cstddef>

namespace tarvish::cli {

// The width of the terminal on fd, in columns; 80 when it cannot be told.
std::size_t TerminalColumns(int fd) noexcept;

// Notices changes of the terminal's window size (SIGWINCH) for as long as it lives, for the line
// editor, which waits for its keys here. SIGWINCH is blocked except during a wait, so a change
// that comes while keys are handled is reported by the next wait instead of being lost between
// two of them. The handler and the signal mask from before are put back when the object ends.
// One object at a time, in a program whose signals only this thread takes.
class WindowWatch {
 public:
  enum class Wake {
    Input,     // fd has a byte to read, its end or an error (for the read to report)
    Resized,   // the window size changed
    TimedOut,  // the wait's time ran out
    Signal,    // another signal was handled
  };

  WindowWatch() noexcept;
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // Waits for what Wake names, at most timeoutMs milliseconds (negative: no limit).
  Wake WaitForInput(int fd, int timeoutMs) const noexcept;

 private:
  struct sigaction previousAction_ {};
  sigset_t previousMask_{};
  sigset_t waitMask_{};  // the mask during a wait: the previous one, SIGWINCH let in
};

}  // namespace tarvish::cli
