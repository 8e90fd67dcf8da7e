/*
 * Works out what Tab does, on strings alone: no key is read and nothing is written here.
 * ConsoleCommandWords builds a sorted name list; CompleteCommandWord filters such a list by the
 * typed prefix and returns either a changed line or the candidates, which CandidateColumns can lay
 * out as text. Names travel as views, so the text behind them must outlive a result that holds
 * candidates.
 */
#include "Completion.h"

#include <algorithm>

#include <tarvish/TextRules.h>
#include "DisplayWidth.h"
#include "Usage.h"

namespace tarvish::cli {
namespace {

bool StartsWithIgnoringCase(std::string_view name, std::string_view prefix) noexcept {
  return name.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix);
}

// The commands the client's typed operations (and its Authenticate and Dispose) send.
constexpr std::string_view kTypedOperationCommands[] = {
    "AUTH", "DEL",  "GET",    "HDEL", "HEXISTS", "HGET",  "HGETALL", "HMSET",
    "HSET", "KEYS", "LINDEX", "LLEN", "LPOP",    "LPOS",  "LPUSH",   "LRANGE",
    "LREM", "LSET", "LTRIM",  "QUIT", "RPOP",    "RPUSH", "SET",
};

constexpr std::size_t kColumnGap = 2;

// The width of each column when the names (of these widths) fill `rows` rows, column by column.
std::vector<std::size_t> ColumnWidths(const std::vector<std::size_t>& widths, std::size_t rows) {
  // Rounds up, so 5 names in 2 rows take (5 + 1) / 2 = 3 columns; rows must not be zero.
  std::vector<std::size_t> columns((widths.size() + rows - 1) / rows, 0);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    columns[i / rows] = std::max(columns[i / rows], widths[i]);
  }
  return columns;
}

std::size_t TotalWidth(const std::vector<std::size_t>& columnWidths) noexcept {
  std::size_t total = columnWidths.empty() ? 0 : (columnWidths.size() - 1) * kColumnGap;
  for (const std::size_t width : columnWidths) total += width;
  return total;
}

}  // namespace

Completion CompleteCommandWord(std::string_view line, std::size_t cursor,
                               const std::vector<std::string_view>& names) {
  Completion unchanged{std::string(line), cursor, {}};
  // A line of blanks gives npos, and a cursor in the leading blanks lies before the first word;
  // both are cut to the cursor, which leaves an empty word.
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
    // Elsewhere a blank already follows the cursor, as checked above.
    if (cursor == line.size()) completed += ' ';
  } else {
    // When "hg" matches just HGET and HGETALL, common stays 4 and the word becomes HGET; with
    // "hget" typed, 4 adds nothing and both become candidates.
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

std::vector<std::string_view> ConsoleCommandWords() {
  std::vector<std::string_view> words = ReferenceCommandNames();
  words.insert(words.end(), std::begin(kTypedOperationCommands), std::end(kTypedOperationCommands));
  std::sort(words.begin(), words.end());
  // unique drops only equal neighbours, so the sort must come first.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::string CandidateColumns(const std::vector<std::string_view>& names, std::size_t columns) {
  std::vector<std::size_t> widths;
  widths.reserve(names.size());
  for (const std::string_view name : names) widths.push_back(TextWidth(name));
  // As few rows as fit the width: as many columns as fit.
  std::size_t rows = 1;
  std::vector<std::size_t> columnWidths = ColumnWidths(widths, rows);
  // Three names 4 wide on 10 columns: one row needs 16, two rows need 4 + 2 + 4 = 10 and fit. At
  // one name per row the loop stops, however wide the names are.
  while (rows < names.size() && TotalWidth(columnWidths) > columns) {
    columnWidths = ColumnWidths(widths, ++rows);
  }
  std::string out;
  for (std::size_t row = 0; row < rows && row < names.size(); ++row) {
    for (std::size_t i = row; i < names.size(); i += rows) {
      // The padding of the column to the left is written only when another name follows, so rows
      // have no trailing blanks.
      if (i >= rows) out.append(columnWidths[i / rows - 1] - widths[i - rows] + kColumnGap, ' ');
      out += names[i];
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace tarvish::cli
