#pragma once

#include <termios.h>

#include <cstddef>

namespace tarvish::cli {

// Owns one change of a terminal's settings for the duration of one read. While the change is
// on, the signals that would stop or end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGTSTP from outside) first put the terminal's own settings back; after a stop the change is
// made again when the program continues. The saved settings are restored when the object ends,
// on every way out. On a file that is not a terminal it does nothing. Only one object may have
// its change on at a time.
//
// Given the screen the line editor draws on, the raw mode also switches the terminal's
// bracketed paste on there (pastes arrive between ESC [ 200 ~ and ESC [ 201 ~) and off again
// whenever the settings are put back, and such a signal first leaves the cursor at the start of
// a fresh row below the line shown (see SetLeaveMoves), so the shell's prompt or message does
// not land inside it.
class TerminalMode {
 public:
  enum class Kind {
    // Neither echo nor line editing nor signal keys: for a password, read key by key.
    Hidden,
    // Hidden, and also no flow control, no CR to LF translation and no processing of output:
    // every key reaches the line editor as it was sent, and the editor's bytes reach the screen
    // as it wrote them.
    Raw,
  };

  // screenFd: the terminal's output, where the line editor draws; -1 for none.
  explicit TerminalMode(int fd, int screenFd = -1) noexcept;
  ~TerminalMode();

  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // True when fd is a terminal, whose settings this object changes.
  bool IsTerminal() const noexcept { return terminal_; }

  // The terminal's own settings, with its erase, kill and signal keys.
  const termios& Saved() const noexcept { return saved_; }

  // Makes the change of `kind`.
  void Enter(Kind kind) noexcept;
  // Puts the saved settings back.
  void Restore() noexcept;

  // True once after the program was stopped and continued while a change was on: the screen
  // may show anything now, and the reader redraws what it showed.
  static bool TakeResumed() noexcept;

  // What leaves the line on the screen, for a signal that comes now: the rows from the cursor
  // down to the line's last row, then to its first column, and a line end unless that row is
  // already a fresh one. Kept for whichever change is on next as well.
  static void SetLeaveMoves(std::size_t rowsDown, bool lineEnd) noexcept;

 private:
  int fd_;
  int screenFd_;
  termios saved_{};
  bool terminal_ = false;
  bool changed_ = false;
  bool pasteOn_ = false;
};

}  // namespace tarvish::cli
