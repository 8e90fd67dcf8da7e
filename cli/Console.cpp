#include "Console.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>

#include <tarvish/TextRules.h>

#include "Completion.h"
#include "HistoryFile.h"
#include "LineEditor.h"
#include "TerminalMode.h"

namespace tarvish::cli {
namespace {

// True when the terminal's control character `index` is set and is the key c.
bool IsKey(const termios& settings, int index, char c) noexcept {
  const cc_t key = settings.c_cc[index];
  return key != _POSIX_VDISABLE && key == static_cast<cc_t>(c);
}

// Drops the last character, with every byte of its UTF-8 form (only a byte, should the keys not
// be UTF-8).
void EraseLastCharacter(std::string& line) {
  if (line.empty()) return;
  line.resize(line.size() - (IsValidUtf8(line) ? LastCodePoint(line).length : 1));
}

// The signal a key stands for on this terminal, or 0.
int SignalOfKey(const termios& settings, char c) noexcept {
  if ((settings.c_lflag & ISIG) == 0) return 0;
  if (IsKey(settings, VINTR, c)) return SIGINT;
  if (IsKey(settings, VQUIT, c)) return SIGQUIT;
  if (IsKey(settings, VSUSP, c)) return SIGTSTP;
  return 0;
}

// Reads keys on the hidden terminal up to a line end, doing the little line editing the
// terminal would have done itself (erase, kill) and the signal keys.
std::string ReadTypedKeys(LineReader& input, TerminalMode& terminal) {
  const termios& settings = terminal.Saved();
  std::string line;
  while (const std::optional<char> c = input.ReadByte(/*oneAtATime=*/true)) {
    if (input.EndsLine(*c)) break;
    if (IsKey(settings, VERASE, *c) || *c == '\b' || *c == '\x7f') {
      EraseLastCharacter(line);
    } else if (IsKey(settings, VKILL, *c)) {
      line.clear();
    } else if (IsKey(settings, VEOF, *c)) {
      if (line.empty()) break;
    } else if (const int signal = SignalOfKey(settings, *c); signal != 0) {
      // The terminal is put back first, so it is sane whatever the signal does (by default
      // ^C ends the process here). When the process goes on, the read goes on hidden; like the
      // terminal, an interrupt discards what was typed.
      terminal.Restore();
      std::raise(signal);
      terminal.Enter(TerminalMode::Kind::Hidden);
      if (signal != SIGTSTP) line.clear();
    } else {
      line.push_back(*c);
    }
  }
  return line;
}

// Lines are edited when a person types them on a terminal that can show the editing.
bool EditsLines() noexcept {
  const char* term = std::getenv("TERM");
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1 &&
         (term == nullptr || std::string_view(term) != "dumb");
}

}  // namespace

Console::Console(Output& output)
    : output_(output),
      input_(STDIN_FILENO),
      replyControls_(output.SessionControls()),
      inputIsTerminal_(::isatty(STDIN_FILENO) == 1) {
  if (EditsLines()) editor_.emplace(input_, output_, ConsoleCommandWords());
}

Console::~Console() = default;

void Console::Prompt(std::string_view prompt) {
  if (inputIsTerminal_) return output_.WriteAndFlush(prompt);
  // Nobody waits for the prompt of piped input: what came before it goes out now, and the
  // prompt with the output that follows it, one write per line instead of two.
  output_.Flush();
  output_.Write(prompt);
}

std::optional<std::string> Console::ReadLine(std::string_view prompt) {
  if (!editor_) {
    Prompt(prompt);
    return input_.ReadLine();
  }
  output_.Flush();
  std::optional<std::string> line = editor_->ReadLine(prompt);
  // The line was shown as typed; a history file that failed to take it is said after it.
  if (const std::optional<std::string> failure = editor_->SessionHistory().TakeFileFailure()) {
    WriteFailure("Error: " + *failure + "; the history is kept in memory only from now on");
  }
  return line;
}

void Console::KeepHistoryIn(const std::string& path) {
  if (!editor_) return;
  try {
    editor_->SessionHistory().KeepIn(std::make_unique<HistoryFile>(path));
  } catch (const std::exception& error) {
    WriteFailure("Error: " + std::string(error.what()));
  }
}

std::string Console::ReadHiddenLine(std::string_view prompt) {
  std::string line;
  {
    TerminalMode terminal(STDIN_FILENO);
    if (!terminal.IsTerminal()) {
      Prompt(prompt);
      return input_.ReadLine().value_or(std::string());
    }
    // Hidden before the prompt shows, so nothing typed in answer to it is echoed.
    terminal.Enter(TerminalMode::Kind::Hidden);
    Prompt(prompt);
    line = ReadTypedKeys(input_, terminal);
  }
  // The Enter key was not echoed, so the next output would start on the prompt's line.
  WriteLine("");
  return line;
}

void Console::ClearScreen() {
  if (::isatty(STDOUT_FILENO) == 1) output_.Stream() << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
}

}  // namespace tarvish::cli
