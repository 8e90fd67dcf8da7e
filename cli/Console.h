#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "LineEditor.h"
#include "LineReader.h"
#include "Output.h"
#include "VisibleControls.h"

namespace tarvish::cli {

// The console of the interactive program: lines and prompts to the output, lines from standard
// input. When standard input is a terminal every prompt is flushed before the read that follows
// it; otherwise the output before the prompt is, and the prompt goes out with the output that
// follows it. A failed write throws (see Output::Check).
class Console {
 public:
  explicit Console(Output& output);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The text followed by a line feed; throws as Output::Check.
  void WriteLine(std::string_view text) { output_.WriteLine(text); }

  // A line that reports a failure ("Error: ...", "Authentication failed. Disconnecting."); the
  // output remembers it for the exit status.
  void WriteFailure(std::string_view text) { output_.WriteFailure(text); }

  // Where replies and texts of the session are written.
  Output& Out() noexcept { return output_; }

  // How a reply's control characters are shown: as the output's session stream shows them.
  Controls ReplyControls() const noexcept { return replyControls_; }

  // Writes the prompt and reads one line; nullopt at the end of input. When standard input and
  // output are both a terminal and TERM is not "dumb", the line is read with the line editor
  // (keys, history, completion); otherwise as the input holds it.
  std::optional<std::string> ReadLine(std::string_view prompt);

  // True when standard input is a terminal: a person types the lines.
  bool InputIsTerminal() const noexcept { return inputIsTerminal_; }

  // Reads the line editor's history from the file at `path` and keeps the lines typed from now
  // on in it (see HistoryFile). Without the line editor it does nothing. A file that cannot be
  // used is reported as an "Error: " line and the history stays in memory only.
  void KeepHistoryIn(const std::string& path);

  // As ReadLine, but when standard input is a terminal the typed keys are not echoed and a line
  // end is written after the read. The terminal is restored on every way out; ^C puts it back
  // before the interrupt takes its usual effect.
  std::string ReadHiddenLine(std::string_view prompt);

  // Writes the terminal's clear-screen sequence when standard output is a terminal.
  void ClearScreen();

 private:
  void Prompt(std::string_view prompt);

  Output& output_;
  LineReader input_;
  std::optional<LineEditor> editor_;
  Controls replyControls_;
  bool inputIsTerminal_;
};

}  // namespace tarvish::cli
