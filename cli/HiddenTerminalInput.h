#pragma once

#include <termios.h>

namespace tarvish::cli {

// Owns one change of a terminal's settings for a hidden read: while it is hidden, the terminal
// neither echoes nor edits lines nor turns control keys into signals, so the reader sees every
// key and can put the terminal back before it acts on ^C. The saved settings are restored when
// the object ends, on every way out. On a file that is not a terminal it does nothing.
class HiddenTerminalInput {
 public:
  explicit HiddenTerminalInput(int fd) noexcept;
  ~HiddenTerminalInput();

  HiddenTerminalInput(const HiddenTerminalInput&) = delete;
  HiddenTerminalInput& operator=(const HiddenTerminalInput&) = delete;

  // True when fd is a terminal, whose settings this object changes.
  bool IsTerminal() const noexcept { return terminal_; }

  // The terminal's own settings, with its erase, kill and signal keys.
  const termios& Saved() const noexcept { return saved_; }

  // Switches echo, line editing and signal keys off.
  void Hide() noexcept;
  // Puts the saved settings back.
  void Restore() noexcept;

 private:
  int fd_;
  termios saved_{};
  bool terminal_ = false;
  bool hidden_ = false;
};

}  // namespace tarvish::cli
