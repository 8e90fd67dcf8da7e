#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EditBuffer.h"
#include "History.h"
#include "KeyDecoder.h"
#include "LineReader.h"
#include "LineView.h"
#include "Output.h"

namespace tarvish::cli {

// Reads lines with editing, history and completion from a terminal on standard input that is
// also standard output. The terminal is switched to raw mode for the duration of one read only
// (see TerminalMode) and shows the prompt and the line as they are edited. The history lives as
// long as the editor: one session.
class LineEditor {
 public:
  // Input comes through `input`, which keeps what arrived past a line (a paste of several
  // lines) for the next read; the drawing goes to `output`. Tab completes the command word from
  // `commandNames`.
  LineEditor(LineReader& input, Output& output, std::vector<std::string_view> commandNames);

  // Writes the prompt and reads one line; nullopt at the end of input (^D on an empty line, or
  // the terminal gone). Throws std::system_error when reading or writing the terminal fails.
  std::optional<std::string> ReadLine(std::string_view prompt);

  // The lines entered so far, which the editor adds each entered line to.
  History& SessionHistory() noexcept { return history_; }

 private:
  enum class Outcome { Continue, Line, EndOfInput };

  Outcome Handle(const Key& key);
  Outcome HandleSearch(const Key& key);
  void Complete();
  void Interrupt();
  void Suspend();
  void RecallOlder();
  void RecallNewer();
  void Search(std::size_t before);
  void LeaveSearch(bool keepMatch);
  void Redraw();
  void Flush();

  LineReader& input_;
  Output& output_;
  std::vector<std::string_view> commandNames_;
  History history_;
  KeyDecoder decoder_;

  // The state of one read.
  std::string prompt_;
  EditBuffer buffer_;
  LineView view_{80};
  std::string out_;  // bytes for the terminal, written before the editor waits for a key
  std::size_t historyIndex_ = 0;  // History::Size() while the new line is edited
  std::string draft_;             // the new line, kept while older lines are recalled
  bool searching_ = false;
  std::string query_;
  std::optional<std::size_t> match_;
  bool searchFailed_ = false;
  std::string beforeSearch_;
};

}  // namespace tarvish::cli
