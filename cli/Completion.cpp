#include "Completion.h"

#include <algorithm>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

bool StartsWithIgnoringCase(std::string_view name, std::string_view prefix) noexcept {
  return name.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix);
}

}  // namespace

Completion CompleteCommandWord(std::string_view line, std::size_t cursor,
                               const std::vector<std::string_view>& names) {
  Completion unchanged{std::string(line), cursor, {}};
  const std::size_t start = std::min(line.find_first_not_of(' '), cursor);
  const std::string_view word = line.substr(start, cursor - start);
  if (word.empty() || word.find(' ') != std::string_view::npos) return unchanged;
  if (cursor < line.size() && line[cursor] != ' ') return unchanged;

  std::vector<std::string_view> matches;
  for (const std::string_view name : names) {
    if (StartsWithIgnoringCase(name, word)) matches.push_back(name);
  }
  if (matches.empty()) return unchanged;

  std::string completed;
  if (matches.size() == 1) {
    completed = std::string(matches.front());
    if (cursor == line.size()) completed += ' ';
  } else {
    std::size_t common = matches.front().size();
    for (const std::string_view name : matches) {
      std::size_t same = 0;
      while (same < common && same < name.size() && name[same] == matches.front()[same]) ++same;
      common = same;
    }
    if (common <= word.size()) {
      unchanged.candidates = std::move(matches);
      return unchanged;
    }
    completed = std::string(matches.front().substr(0, common));
  }
  std::string result(line.substr(0, start));
  result += completed;
  const std::size_t newCursor = result.size();
  result += line.substr(cursor);
  return {std::move(result), newCursor, {}};
}

}  // namespace tarvish::cli
