/*
 * Compiles a glob into byte sets, one per pattern position, grouped into the parts that stars
 * separate, and then tests texts against them. Matches checks the anchored first and last parts
 * directly and hands the ones between to Find, which scans with the masks the constructor built.
 * Find keeps its progress in state_, sized by the constructor for the widest middle part, so calls
 * to Matches on one object must not overlap.
 */
#include "GlobMatch.h"

#include <algorithm>
#include <utility>

namespace tarvish::devserver {
namespace {

constexpr std::size_t kWordBits = 64;

std::size_t WordsFor(std::size_t bits) {
  // Rounds up: 64 bits take one word, 65 take two.
  return (bits + kWordBits - 1) / kWordBits;
}

// Reads the bracket set that starts after '[' at `pos`; leaves `pos` on the closing ']' (or
// at the end of an unclosed set).
std::bitset<256> ReadSet(std::string_view pattern, std::size_t& pos) {
  std::bitset<256> set;
  const bool negate = pos < pattern.size() && pattern[pos] == '^';
  if (negate) ++pos;
  while (pos < pattern.size() && pattern[pos] != ']') {
    // Tested before the range case and past the loop's ']' check, so \] adds a bracket to the set
    // instead of closing it.
    if (pattern[pos] == '\\' && pos + 1 < pattern.size()) {
      ++pos;
      set.set(static_cast<unsigned char>(pattern[pos]));
    } else if (pos + 2 < pattern.size() && pattern[pos + 1] == '-' && pattern[pos + 2] != ']') {
      auto low = static_cast<unsigned char>(pattern[pos]);
      auto high = static_cast<unsigned char>(pattern[pos + 2]);
      if (low > high) std::swap(low, high);
      // The counter is wider than a byte, so the loop still ends when high is 255.
      for (unsigned c = low; c <= high; ++c) set.set(c);
      pos += 2;
    } else {
      set.set(static_cast<unsigned char>(pattern[pos]));
    }
    ++pos;
  }
  if (negate) set.flip();
  return set;
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern) {
  // The part before the first star exists even when it is empty, so parts_ is never empty: "a*"
  // gives the parts "a" and "".
  parts_.emplace_back();
  std::size_t p = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      parts_.push_back({positions_.size(), 0, {}});
      continue;
    }
    ByteSet set;
    if (c == '?') {
      set.set();
      ++p;
    } else if (c == '[') {
      std::size_t pos = p + 1;
      set = ReadSet(pattern, pos);
      p = pos < pattern.size() ? pos + 1 : pos;
    } else {
      // A backslash that ends the pattern has nothing to escape and stands for itself.
      const std::size_t literal = c == '\\' && p + 1 < pattern.size() ? p + 1 : p;
      set.set(static_cast<unsigned char>(pattern[literal]));
      p = literal + 1;
    }
    positions_.push_back(set);
    ++parts_.back().length;
  }
  // The parts between stars are searched for; the first and the last are anchored.
  std::size_t widest = 0;
  for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
    Part& part = parts_[i];
    const std::size_t words = WordsFor(part.length);
    widest = std::max(widest, words);
    // One row of `words` entries per byte value, so Find reaches the row for a text byte with a
    // single multiplication.
    part.masks.assign(256 * words, 0);
    for (std::size_t j = 0; j < part.length; ++j) {
      const ByteSet& set = positions_[part.first + j];
      for (std::size_t byte = 0; byte < 256; ++byte) {
        if (set.test(byte))
          part.masks[byte * words + j / kWordBits] |= std::uint64_t{1} << (j % kWordBits);
      }
    }
  }
  state_.resize(widest);
}

// The caller must make sure that at + part.length stays within the text.
bool GlobPattern::MatchesAt(const Part& part, std::string_view text, std::size_t at) const {
  for (std::size_t j = 0; j < part.length; ++j) {
    if (!positions_[part.first + j].test(static_cast<unsigned char>(text[at + j]))) return false;
  }
  return true;
}

std::size_t GlobPattern::Find(const Part& part, std::string_view text, std::size_t from) {
  // Shift-and: bit j of the state is set when the part's first j + 1 positions match the
  // bytes that end at the current one.
  const std::size_t words = WordsFor(part.length);
  // Cannot underflow: star runs are merged, so a middle part holds at least one position.
  const std::size_t lastWord = words - 1;
  const std::uint64_t lastBit = std::uint64_t{1} << ((part.length - 1) % kWordBits);
  std::fill_n(state_.begin(), words, 0);
  for (std::size_t i = from; i < text.size(); ++i) {
    const std::uint64_t* mask = &part.masks[static_cast<unsigned char>(text[i]) * words];
    // The 1 shifted into bit 0 starts a new attempt at every byte of the text.
    std::uint64_t carry = 1;
    for (std::size_t w = 0; w < words; ++w) {
      // Saved before the shift drops it: bit 63 of this word becomes bit 0 of the next.
      const std::uint64_t next = state_[w] >> (kWordBits - 1);
      state_[w] = ((state_[w] << 1) | carry) & mask[w];
      carry = next;
    }
    // A two-position part whose last byte is at i = 4 starts at 4 + 1 - 2 = 3.
    if ((state_[lastWord] & lastBit) != 0) return i + 1 - part.length;
  }
  return std::string_view::npos;
}

bool GlobPattern::Matches(std::string_view text) {
  const Part& head = parts_.front();
  if (parts_.size() == 1) return text.size() == head.length && MatchesAt(head, text, 0);
  const Part& tail = parts_.back();
  // Keeps head and tail from sharing bytes: "ab*bc" must not match "abc", since 2 + 2 > 3.
  if (head.length + tail.length > text.size()) return false;
  const std::size_t end = text.size() - tail.length;
  if (!MatchesAt(head, text, 0) || !MatchesAt(tail, text, end)) return false;
  // Taking each middle part at its leftmost place leaves the most room for the ones after it.
  const std::string_view middle = text.substr(0, end);
  std::size_t pos = head.length;
  for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
    const std::size_t found = Find(parts_[i], middle, pos);
    if (found == std::string_view::npos) return false;
    pos = found + parts_[i].length;
  }
  return true;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  return GlobPattern(pattern).Matches(text);
}

}  // namespace tarvish::devserver
