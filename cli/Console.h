#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "LineEditor.h"
#include "LineReader.h"
#include "VisibleControls.h"

namespace tarvish::cli {

// Throws std::system_error when writing to standard output has failed (its reader is gone, the
// disk is full): the program cannot show anything any more and ends in order.
void CheckOutput();
// Flushes standard output, then CheckOutput.
void FlushOutput();

// The console of the interactive program: lines and prompts to standard output, lines from
// standard input. Every prompt is flushed before the read that follows it, and a failed flush
// throws (see FlushOutput).
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The text followed by a line feed; throws as CheckOutput.
  void WriteLine(std::string_view text);

  // A line that reports a failure ("Error: ...", "Authentication failed. Disconnecting."); the
  // console remembers it for the exit status.
  void WriteFailure(std::string_view text);
  bool Failed() const noexcept { return failed_; }

  // How a reply's control characters are shown: visibly when standard output is a terminal,
  // unchanged otherwise.
  Controls ReplyControls() const noexcept { return replyControls_; }

  // Writes the prompt and reads one line; the end of input gives the empty line. When standard
  // input and output are both a terminal and TERM is not "dumb", the line is read with the line
  // editor (keys, history of the session, completion); otherwise as the input holds it.
  std::string ReadLine(std::string_view prompt);

  // As ReadLine, but when standard input is a terminal the typed keys are not echoed and a line
  // end is written after the read. The terminal is restored on every way out; ^C puts it back
  // before the interrupt takes its usual effect.
  std::string ReadHiddenLine(std::string_view prompt);

  // Writes the terminal's clear-screen sequence when standard output is a terminal.
  void ClearScreen();

 private:
  void Prompt(std::string_view prompt);

  LineReader input_;
  std::optional<LineEditor> editor_;
  Controls replyControls_;
  bool failed_ = false;
};

}  // namespace tarvish::cli
