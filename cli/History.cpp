#include "History.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <tarvish/TextRules.h>

#include "SplitCommandLine.h"

namespace tarvish::cli {
namespace {

// The command as the client sends it, upper-cased: auth and Auth are AUTH too. Only the ASCII
// letters a, u, t and h have A, U, T and H as their upper case, so comparing ASCII letters
// without regard to case is the whole rule here. White space around the word is passed over,
// since a server that splits its lines at tabs too would read "\tAUTH" as AUTH.
bool IsAuth(std::string_view word) noexcept {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = word.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return false;
  return EqualsIgnoringAsciiCase(word.substr(begin, word.find_last_not_of(kSpace) + 1 - begin),
                                 "AUTH");
}

// Adds the line to `lines` unless it is not kept: a line without words, an AUTH line, a repeat
// of the line before it. Sets `dropped` when the oldest line made room for it.
bool KeepLine(std::vector<std::string>& lines, std::string_view line, bool& dropped) {
  const std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty() || IsAuth(words.front())) return false;
  if (!lines.empty() && lines.back() == line) return false;
  if (lines.size() == History::kMaxLines) {
    lines.erase(lines.begin());
    dropped = true;
  }
  lines.emplace_back(line);
  return true;
}

}  // namespace

History::History() = default;
History::~History() = default;

bool History::Keep(std::string_view line, bool& dropped) {
  return KeepLine(lines_, line, dropped);
}

void History::Add(std::string_view line) {
  bool dropped = false;
  if (!Keep(line, dropped) || !file_ || !HistoryFile::CanHold(line)) return;
  try {
    // The file keeps what other consoles appended too; it trims itself to the newest lines.
    file_->Append(line, kMaxLines);
  } catch (const std::exception& error) {
    fileFailure_ = error.what();
    file_.reset();
  }
}

void History::KeepIn(std::unique_ptr<HistoryFile> file) {
  std::vector<std::string> session = std::move(lines_);
  lines_.clear();
  bool rewrite = !session.empty();
  for (const std::string& line : file->Loaded()) {
    bool dropped = false;
    // A line of the file that is not kept (or kept in place of an older one) leaves the file.
    if (!Keep(line, dropped) || dropped) rewrite = true;
  }
  for (const std::string& line : session) {
    bool dropped = false;
    Keep(line, dropped);
  }
  if (rewrite) {
    // The file as it is by now, which other consoles may have added to, then this session's
    // lines, under the rules of the memory.
    file->Rewrite([&session](std::vector<std::string> current) {
      current.insert(current.end(), session.begin(), session.end());
      std::vector<std::string> kept;
      for (const std::string& line : current) {
        bool dropped = false;
        KeepLine(kept, line, dropped);
      }
      return kept;
    });
  }
  file_ = std::move(file);
}

std::optional<std::string> History::TakeFileFailure() {
  std::optional<std::string> failure = std::move(fileFailure_);
  fileFailure_.reset();
  return failure;
}

std::optional<std::size_t> History::FindBefore(std::string_view query, std::size_t before) const {
  for (std::size_t index = std::min(before, lines_.size()); index > 0; --index) {
    if (lines_[index - 1].find(query) != std::string::npos) return index - 1;
  }
  return std::nullopt;
}

}  // namespace tarvish::cli
