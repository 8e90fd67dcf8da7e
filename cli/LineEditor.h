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

class TerminalMode;
class WindowWatch;

// Reads lines with editing, history and completion from a terminal on standard input that is
// also standard output. The terminal is switched to raw mode, with bracketed paste, for the
// duration of one read only (see TerminalMode) and shows the prompt and the line as they are
// edited, redrawn at the new width when the window's size changes. The history lives as long as
// the editor: one session.
//
// A paste is text: its tabs and control characters go into the line (shown there as escapes)
// and are sent as they are, and each of its line ends ends a line, except that an empty line of
// a paste is not returned: it sends nothing, and the paste goes on.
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

  void StartLine(std::string_view prompt);
  bool NextKey(const WindowWatch& window, Key& key);
  void FollowWindowSize();
  void SuspendProgram(TerminalMode& mode);

  Outcome Handle(const Key& key);
  Outcome HandleSearch(const Key& key);
  void InsertText(const std::string& text);
  Outcome EndPastedLine();
  void StartSearch();
  void ClearScreen();
  void Complete();
  void Interrupt();
  void RecallOlder();
  void RecallNewer();
  void Search(std::size_t before);
  void LeaveSearch(bool keepMatch);
  std::string SearchPrompt() const;
  const std::string& SearchShown() const;
  void Redraw();
  void Flush();
  void PublishLeaveMoves() const;

  LineReader& input_;
  Output& output_;
  std::vector<std::string_view> commandNames_;
  History history_;
  KeyDecoder decoder_;
  // Keys decoded but not yet handled; a byte may complete several.
  std::vector<Key> keys_;
  std::size_t nextKey_ = 0;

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
