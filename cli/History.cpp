#include "History.h"

#include <algorithm>
#include <vector>

#include <tarvish/TextRules.h>

#include "SplitCommandLine.h"

namespace tarvish::cli {
namespace {

// The command as the client sends it, upper-cased: auth and Auth are AUTH too. Only the ASCII
// letters a, u, t and h have A, U, T and H as their upper case, so comparing ASCII letters
// without regard to case is the whole rule here.
bool IsAuth(std::string_view word) noexcept {
  return EqualsIgnoringAsciiCase(word, "AUTH");
}

}  // namespace

void History::Add(std::string_view line) {
  const std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty() || IsAuth(words.front())) return;
  if (!lines_.empty() && lines_.back() == line) return;
  lines_.emplace_back(line);
}

std::optional<std::size_t> History::FindBefore(std::string_view query, std::size_t before) const {
  for (std::size_t index = std::min(before, lines_.size()); index > 0; --index) {
    if (lines_[index - 1].find(query) != std::string::npos) return index - 1;
  }
  return std::nullopt;
}

}  // namespace tarvish::cli
