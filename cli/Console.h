#pragma once

#include <string>
#include <string_view>

#include "LineReader.h"

namespace tarvish::cli {

// The console of the interactive program: lines and prompts to standard output, lines from
// standard input. Every prompt is flushed before the read that follows it.
class Console {
 public:
  Console() noexcept;

  // The text followed by a line feed.
  void WriteLine(std::string_view text);

  // Writes the prompt and reads one line; the end of input gives the empty line.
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
};

}  // namespace tarvish::cli
