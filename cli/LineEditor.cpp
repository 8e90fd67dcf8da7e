#include "LineEditor.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include <tarvish/TextRules.h>
#include "Completion.h"
#include "TerminalMode.h"

namespace tarvish::cli {
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

std::size_t TerminalColumns() noexcept {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace

LineEditor::LineEditor(LineReader& input, Output& output,
                       std::vector<std::string_view> commandNames)
    : input_(input), output_(output), commandNames_(std::move(commandNames)) {}

std::optional<std::string> LineEditor::ReadLine(std::string_view prompt) {
  TerminalMode mode(STDIN_FILENO);
  // Raw before the prompt shows, so no key typed in answer to it meets the terminal's own line
  // editing (which would also cut a long line at its limit).
  mode.Enter(TerminalMode::Kind::Raw);
  prompt_ = prompt;
  buffer_.Set({});
  view_ = LineView(TerminalColumns());
  historyIndex_ = history_.Size();
  draft_.clear();
  searching_ = false;
  view_.Append(out_, prompt_);

  while (true) {
    // A paste arrives faster than it could be drawn key by key: draw once it is all taken.
    if (!input_.HasBuffered()) Flush();
    const std::optional<char> byte = input_.ReadByte();
    if (TerminalMode::TakeResumed()) {
      // Stopped from outside and continued: the screen shows what the shell wrote.
      view_.Reset();
      Redraw();
    }
    if (!byte) {
      // The terminal is gone: what was typed is the last line, as at the end of piped input.
      view_.Leave(out_, prompt_, buffer_.Text());
      Flush();
      if (buffer_.Empty()) return std::nullopt;
      return buffer_.Text();
    }
    const std::optional<Key> key = decoder_.Feed(*byte);
    if (!key) continue;
    if (key->action == KeyAction::Suspend) {
      view_.Leave(out_, prompt_, buffer_.Text());
      Flush();
      mode.Restore();
      std::raise(SIGTSTP);
      mode.Enter(TerminalMode::Kind::Raw);
      view_.Reset();
      Redraw();
      continue;
    }
    const Outcome outcome = searching_ ? HandleSearch(*key) : Handle(*key);
    if (outcome == Outcome::Continue) continue;
    view_.Leave(out_, prompt_, buffer_.Text());
    Flush();
    if (outcome == Outcome::EndOfInput) return std::nullopt;
    history_.Add(buffer_.Text());
    return buffer_.Text();
  }
}

LineEditor::Outcome LineEditor::Handle(const Key& key) {
  switch (key.action) {
    case KeyAction::Insert:
      if (buffer_.AtEnd()) {
        buffer_.Insert(key.text);
        view_.Append(out_, key.text);
        return Outcome::Continue;
      }
      buffer_.Insert(key.text);
      break;
    case KeyAction::Enter:
      return Outcome::Line;
    case KeyAction::Left:
      buffer_.MoveLeft();
      break;
    case KeyAction::Right:
      buffer_.MoveRight();
      break;
    case KeyAction::Home:
      buffer_.MoveHome();
      break;
    case KeyAction::End:
      buffer_.MoveEnd();
      break;
    case KeyAction::WordLeft:
      buffer_.MoveWordLeft();
      break;
    case KeyAction::WordRight:
      buffer_.MoveWordRight();
      break;
    case KeyAction::Backspace:
      buffer_.DeleteBefore();
      break;
    case KeyAction::Delete:
      buffer_.DeleteUnder();
      break;
    case KeyAction::DeleteToStart:
      buffer_.DeleteToStart();
      break;
    case KeyAction::DeleteToEnd:
      buffer_.DeleteToEnd();
      break;
    case KeyAction::DeleteWordBefore:
      buffer_.DeleteWordBefore();
      break;
    case KeyAction::Up:
      RecallOlder();
      break;
    case KeyAction::Down:
      RecallNewer();
      break;
    case KeyAction::Search:
      searching_ = true;
      query_.clear();
      match_.reset();
      searchFailed_ = false;
      beforeSearch_ = buffer_.Text();
      break;
    case KeyAction::Complete:
      Complete();
      break;
    case KeyAction::ClearScreen:
      out_ += kClearScreen;
      view_.Reset();
      break;
    case KeyAction::Interrupt:
      Interrupt();
      return Outcome::Continue;
    case KeyAction::EndOfFile:
      if (buffer_.Empty()) return Outcome::EndOfInput;
      buffer_.DeleteUnder();
      break;
    case KeyAction::Suspend:
    case KeyAction::Cancel:
      return Outcome::Continue;
  }
  Redraw();
  return Outcome::Continue;
}

LineEditor::Outcome LineEditor::HandleSearch(const Key& key) {
  switch (key.action) {
    case KeyAction::Insert:
      query_ += key.text;
      Search(match_ ? *match_ + 1 : history_.Size());
      return Outcome::Continue;
    case KeyAction::Backspace:
      if (!query_.empty()) query_.resize(query_.size() - LastCodePoint(query_).length);
      Search(history_.Size());
      return Outcome::Continue;
    case KeyAction::Search:
      Search(match_ ? *match_ : history_.Size());
      return Outcome::Continue;
    case KeyAction::Cancel:
      LeaveSearch(/*keepMatch=*/false);
      return Outcome::Continue;
    default:
      // Any other key takes the line found and then acts on it as usual.
      LeaveSearch(/*keepMatch=*/true);
      return Handle(key);
  }
}

void LineEditor::Search(std::size_t before) {
  const std::optional<std::size_t> found = history_.FindBefore(query_, before);
  searchFailed_ = !found;
  if (found) match_ = found;
  Redraw();
}

void LineEditor::LeaveSearch(bool keepMatch) {
  searching_ = false;
  buffer_.Set(keepMatch && match_ ? history_.At(*match_) : beforeSearch_);
  Redraw();
}

void LineEditor::RecallOlder() {
  if (historyIndex_ == 0) return;
  if (historyIndex_ == history_.Size()) draft_ = buffer_.Text();
  --historyIndex_;
  buffer_.Set(history_.At(historyIndex_));
}

void LineEditor::RecallNewer() {
  if (historyIndex_ == history_.Size()) return;
  ++historyIndex_;
  buffer_.Set(historyIndex_ == history_.Size() ? draft_ : history_.At(historyIndex_));
}

void LineEditor::Complete() {
  Completion completion = CompleteCommandWord(buffer_.Text(), buffer_.Cursor(), commandNames_);
  if (!completion.candidates.empty()) {
    // Shown under the line, which is then drawn again below them.
    view_.Leave(out_, prompt_, buffer_.Text());
    out_ += CandidateColumns(completion.candidates, view_.Columns());
    view_.Reset();
    return;
  }
  buffer_.Set(std::move(completion.line), completion.cursor);
}

void LineEditor::Interrupt() {
  // The line is abandoned where it stands, marked as the terminal would mark it.
  view_.MoveCursor(out_, prompt_, buffer_.Text(), buffer_.Text().size());
  view_.Append(out_, "^C");
  view_.Leave(out_, prompt_, buffer_.Text() + "^C");
  buffer_.Set({});
  historyIndex_ = history_.Size();
  view_.Append(out_, prompt_);
}

void LineEditor::Redraw() {
  if (searching_) {
    const std::string prompt =
        std::string(searchFailed_ ? "(failed reverse-i-search)'" : "(reverse-i-search)'") + query_ +
        "': ";
    const std::string& shown = match_ ? history_.At(*match_) : beforeSearch_;
    view_.Redraw(out_, prompt, shown, shown.size());
    return;
  }
  view_.Redraw(out_, prompt_, buffer_.Text(), buffer_.Cursor());
}

void LineEditor::Flush() {
  if (out_.empty()) return;
  output_.WriteAndFlush(out_);
  out_.clear();
}

}  // namespace tarvish::cli
