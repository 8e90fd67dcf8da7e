#include "GlobMatch.h"

#include <cstddef>
#include <utility>

namespace tarvish::devserver {
namespace {

// Matches the bracket set that starts after '[' at `pos` against `c`; leaves `pos` on the
// closing ']' (or at the end of an unclosed set).
bool MatchSet(std::string_view pattern, std::size_t& pos, unsigned char c) {
  const bool negate = pos < pattern.size() && pattern[pos] == '^';
  if (negate) ++pos;
  bool matched = false;
  while (pos < pattern.size() && pattern[pos] != ']') {
    if (pattern[pos] == '\\' && pos + 1 < pattern.size()) {
      ++pos;
      matched |= static_cast<unsigned char>(pattern[pos]) == c;
    } else if (pos + 2 < pattern.size() && pattern[pos + 1] == '-' && pattern[pos + 2] != ']') {
      auto low = static_cast<unsigned char>(pattern[pos]);
      auto high = static_cast<unsigned char>(pattern[pos + 2]);
      if (low > high) std::swap(low, high);
      matched |= c >= low && c <= high;
      pos += 2;
    } else {
      matched |= static_cast<unsigned char>(pattern[pos]) == c;
    }
    ++pos;
  }
  return matched != negate;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // Where to resume after the last '*': one more text byte swallowed by it.
  std::size_t starPattern = std::string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        if (p == pattern.size()) return true;
        starPattern = p;
        starText = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        advanced = true;
      } else if (pc == '[') {
        std::size_t pos = p + 1;
        if (MatchSet(pattern, pos, static_cast<unsigned char>(text[t]))) {
          p = pos < pattern.size() ? pos + 1 : pos;
          ++t;
          advanced = true;
        }
      } else {
        std::size_t literal = p;
        if (pc == '\\' && p + 1 < pattern.size()) literal = p + 1;
        if (pattern[literal] == text[t]) {
          p = literal + 1;
          ++t;
          advanced = true;
        }
      }
    }
    if (advanced) continue;
    if (starPattern == std::string_view::npos) return false;
    p = starPattern;
    t = ++starText;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tarvish::devserver
