#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Utf8.h"

namespace tarvish::fuzz {

// Plain reference versions of the text rules that several targets check.

// The White_Space code points, listed out.
inline bool ReferenceIsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code points of valid UTF-8 text, each with the byte offset where it begins.
inline std::vector<std::pair<std::size_t, char32_t>> CodePoints(std::string_view text) {
  std::vector<std::pair<std::size_t, char32_t>> points;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint point = CodePointAt(text, pos);
    points.emplace_back(pos, point.value);
    pos += point.length;
  }
  return points;
}

// Valid UTF-8 text less the White_Space code points at its start (when `start`) and its end.
inline std::string_view ReferenceTrim(std::string_view text, bool start = true) {
  const auto points = CodePoints(text);
  std::size_t first = 0;
  std::size_t last = points.size();
  while (start && first < last && ReferenceIsWhiteSpace(points[first].second)) ++first;
  while (last > first && ReferenceIsWhiteSpace(points[last - 1].second)) --last;
  if (first == last) return {};
  const std::size_t begin = points[first].first;
  const std::size_t end = last == points.size() ? text.size() : points[last].first;
  return text.substr(begin, end - begin);
}

inline std::string_view ReferenceTrimEnd(std::string_view text) {
  return ReferenceTrim(text, false);
}

// text cut at every occurrence of separator, empty pieces included.
inline std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

// One piece of a decoded reply text: a line (mark included), a bulk body, or a nil.
struct ReferencePiece {
  enum Kind { kLine, kBulk, kNil } kind;
  std::string_view text;
};

// The value of a run of ASCII digits (leading zeros count for nothing), or a number above
// `ceiling` once the value passes it.
inline std::size_t SaturatedCount(std::string_view digits, std::size_t ceiling) {
  std::size_t value = 0;
  for (const char c : digits) {
    if (value > ceiling) break;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// text read piece by piece: "$-1" is a nil; "$" and digits a bulk header whose body is that many
// bytes when CR LF follows them, else the text to the next CR LF (or the end); anything else a
// line to its CR LF (or the end).
inline std::vector<ReferencePiece> ReferencePieces(std::string_view text) {
  std::vector<ReferencePiece> pieces;
  std::size_t at = 0;
  const auto lineFrom = [&text](std::size_t from) {
    const std::size_t crlf = text.find("\r\n", from);
    return crlf == std::string_view::npos ? std::pair{text.substr(from), text.size()}
                                          : std::pair{text.substr(from, crlf - from), crlf + 2};
  };
  while (at < text.size()) {
    const auto [line, next] = lineFrom(at);
    at = next;
    const std::string_view count = line.substr(line.empty() ? 0 : 1);
    const bool digits = !line.empty() && line.front() == '$' && !count.empty() &&
                        count.find_first_not_of("0123456789") == std::string_view::npos;
    if (line == "$-1") {
      pieces.push_back({ReferencePiece::kNil, {}});
    } else if (!digits) {
      pieces.push_back({ReferencePiece::kLine, line});
    } else if (const std::size_t n = SaturatedCount(count, text.size());
               n <= text.size() - at && text.substr(at + n).starts_with("\r\n")) {
      pieces.push_back({ReferencePiece::kBulk, text.substr(at, n)});
      at += n + 2;
    } else {
      const auto [body, afterBody] = lineFrom(at);
      pieces.push_back({ReferencePiece::kBulk, body});
      at = afterBody;
    }
  }
  return pieces;
}

}  // namespace tarvish::fuzz
