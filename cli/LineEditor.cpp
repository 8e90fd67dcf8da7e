#include "LineEditor.h"

#include <unistd.h>

#include <csignal>

#include <tarvish/TextRules.h>
#include "Completion.h"
#include "TerminalMode.h"
#include "WindowWatch.h"

namespace tarvish::cli {
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
// How long a lone ESC waits for the rest of a sequence before it counts as the Escape key: a
// terminal sends a sequence in one write, so its bytes come well within this.
constexpr int kEscapeWaitMs = 50;

// The keys that only move the cursor or delete, applied to the buffer; false for any other.
bool EditInPlace(EditBuffer& buffer, KeyAction action) {
  switch (action) {
    case KeyAction::Left:
      buffer.MoveLeft();
      return true;
    case KeyAction::Right:
      buffer.MoveRight();
      return true;
    case KeyAction::Home:
      buffer.MoveHome();
      return true;
    case KeyAction::End:
      buffer.MoveEnd();
      return true;
    case KeyAction::WordLeft:
      buffer.MoveWordLeft();
      return true;
    case KeyAction::WordRight:
      buffer.MoveWordRight();
      return true;
    case KeyAction::Backspace:
      buffer.DeleteBefore();
      return true;
    case KeyAction::Delete:
      buffer.DeleteUnder();
      return true;
    case KeyAction::DeleteToStart:
      buffer.DeleteToStart();
      return true;
    case KeyAction::DeleteToEnd:
      buffer.DeleteToEnd();
      return true;
    case KeyAction::DeleteWordBefore:
      buffer.DeleteWordBefore();
      return true;
    default:
      return false;
  }
}

}  // namespace

LineEditor::LineEditor(LineReader& input, Output& output,
                       std::vector<std::string_view> commandNames)
    : input_(input), output_(output), commandNames_(std::move(commandNames)) {}

std::optional<std::string> LineEditor::ReadLine(std::string_view prompt) {
  TerminalMode mode(STDIN_FILENO, STDOUT_FILENO);
  // Raw before the prompt shows, so no key typed in answer to it meets the terminal's own line
  // editing (which would also cut a long line at its limit).
  mode.Enter(TerminalMode::Kind::Raw);
  const WindowWatch window;
  StartLine(prompt);
  Key key;
  while (NextKey(window, key)) {
    if (key.action == KeyAction::Suspend) {
      SuspendProgram(mode);
      continue;
    }
    const Outcome outcome = searching_ ? HandleSearch(key) : Handle(key);
    if (outcome == Outcome::Continue) continue;
    view_.Leave(out_, prompt_, buffer_.Text());
    Flush();
    if (outcome == Outcome::EndOfInput) return std::nullopt;
    history_.Add(buffer_.Text());
    return buffer_.Text();
  }
  // The terminal is gone: what was typed is the last line, as at the end of piped input.
  view_.Leave(out_, prompt_, buffer_.Text());
  Flush();
  if (buffer_.Empty()) return std::nullopt;
  return buffer_.Text();
}

void LineEditor::StartLine(std::string_view prompt) {
  prompt_ = prompt;
  buffer_.Set({});
  view_ = LineView(TerminalColumns(STDOUT_FILENO));
  historyIndex_ = history_.Size();
  draft_.clear();
  searching_ = false;
  view_.Append(out_, prompt_);
}

// The next key, once it has come; meanwhile the screen follows the window's size and is drawn
// again after the program was stopped and continued from outside. False at the end of input.
bool LineEditor::NextKey(const WindowWatch& window, Key& key) {
  while (nextKey_ == keys_.size()) {
    keys_.clear();
    nextKey_ = 0;
    if (!input_.HasBuffered()) {
      // A paste arrives faster than it could be drawn key by key: draw once it is all taken.
      Flush();
      // The screen shows the view now: how to leave it, should a signal end the program.
      PublishLeaveMoves();
      const WindowWatch::Wake wake =
          window.WaitForInput(STDIN_FILENO, decoder_.HoldsLoneEscape() ? kEscapeWaitMs : -1);
      if (TerminalMode::TakeResumed()) {
        // The screen shows what the shell wrote meanwhile.
        view_.Reset();
        Redraw();
      }
      if (wake == WindowWatch::Wake::Resized) FollowWindowSize();
      if (wake == WindowWatch::Wake::TimedOut) {
        if (std::optional<Key> escape = decoder_.TakeLoneEscape()) keys_.push_back(*escape);
      }
      if (wake != WindowWatch::Wake::Input) continue;
    }
    const std::optional<char> byte = input_.ReadByte();
    if (!byte) return false;
    decoder_.Feed(*byte, keys_);
  }
  key = std::move(keys_[nextKey_++]);
  return true;
}

void LineEditor::FollowWindowSize() {
  const std::size_t columns = TerminalColumns(STDOUT_FILENO);
  if (columns == view_.Columns()) return;
  view_.SetColumns(columns);
  Redraw();
}

void LineEditor::SuspendProgram(TerminalMode& mode) {
  view_.Leave(out_, prompt_, buffer_.Text());
  Flush();
  mode.Restore();
  std::raise(SIGTSTP);
  mode.Enter(TerminalMode::Kind::Raw);
  view_.Reset();
  FollowWindowSize();
  Redraw();
}

LineEditor::Outcome LineEditor::Handle(const Key& key) {
  if (EditInPlace(buffer_, key.action)) {
    Redraw();
    return Outcome::Continue;
  }
  switch (key.action) {
    case KeyAction::Insert:
      InsertText(key.text);
      return Outcome::Continue;
    case KeyAction::Enter:
      return Outcome::Line;
    case KeyAction::PastedLineEnd:
      return EndPastedLine();
    case KeyAction::EndOfFile:
      if (buffer_.Empty()) return Outcome::EndOfInput;
      buffer_.DeleteUnder();
      break;
    case KeyAction::Up:
      RecallOlder();
      break;
    case KeyAction::Down:
      RecallNewer();
      break;
    case KeyAction::Search:
      StartSearch();
      break;
    case KeyAction::Complete:
      Complete();
      break;
    case KeyAction::ClearScreen:
      ClearScreen();
      break;
    case KeyAction::Interrupt:
      Interrupt();
      return Outcome::Continue;
    default:  // Suspend (handled by the reader), Cancel and Escape: nothing to do here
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
    case KeyAction::Escape:
      LeaveSearch(/*keepMatch=*/true);
      return Outcome::Continue;
    default:
      // Any other key takes the line found and then acts on it as usual.
      LeaveSearch(/*keepMatch=*/true);
      return Handle(key);
  }
}

void LineEditor::InsertText(const std::string& text) {
  const bool atEnd = buffer_.AtEnd();
  buffer_.Insert(text);
  // Typing at the end of the line only adds to what is shown.
  if (atEnd) {
    view_.Append(out_, text);
  } else {
    Redraw();
  }
}

LineEditor::Outcome LineEditor::EndPastedLine() {
  if (!buffer_.Empty()) return Outcome::Line;
  // An empty line of a paste sends nothing and ends nothing: a fresh prompt, and on.
  view_.Leave(out_, prompt_, {});
  view_.Append(out_, prompt_);
  return Outcome::Continue;
}

void LineEditor::StartSearch() {
  searching_ = true;
  query_.clear();
  match_.reset();
  searchFailed_ = false;
  beforeSearch_ = buffer_.Text();
}

void LineEditor::ClearScreen() {
  // The one sure repair: whatever the screen shows, it is drawn anew at the present width.
  out_ += kClearScreen;
  view_ = LineView(TerminalColumns(STDOUT_FILENO));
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

std::string LineEditor::SearchPrompt() const {
  return std::string(searchFailed_ ? "(failed reverse-i-search)'" : "(reverse-i-search)'") +
         query_ + "': ";
}

const std::string& LineEditor::SearchShown() const {
  return match_ ? history_.At(*match_) : beforeSearch_;
}

void LineEditor::Redraw() {
  if (searching_) {
    const std::string& shown = SearchShown();
    view_.Redraw(out_, SearchPrompt(), shown, shown.size());
    return;
  }
  view_.Redraw(out_, prompt_, buffer_.Text(), buffer_.Cursor());
}

void LineEditor::Flush() {
  if (out_.empty()) return;
  output_.WriteAndFlush(out_);
  out_.clear();
}

void LineEditor::PublishLeaveMoves() const {
  const LineView::LeaveMoves moves = searching_ ? view_.MovesToLeave(SearchPrompt(), SearchShown())
                                                : view_.MovesToLeave(prompt_, buffer_.Text());
  TerminalMode::SetLeaveMoves(moves.rowsDown, moves.lineEnd);
}

}  // namespace tarvish::cli
