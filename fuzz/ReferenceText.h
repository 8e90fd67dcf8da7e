#pragma once

#include <cstddef>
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

}  // namespace tarvish::fuzz
