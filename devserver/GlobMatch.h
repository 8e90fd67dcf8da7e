#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvish::devserver {

// A KEYS pattern, compiled once to match many keys: * is any run of bytes, ? one byte, [abc]
// one of a set, [^abc] one byte outside it, [a-z] a range (inside brackets too), and a
// backslash makes the next byte literal. Matching is byte by byte and case-sensitive. An
// unclosed [ runs to the end of the pattern.
//
// The pattern is a run of one-byte positions split by stars. The part before the first star
// must match the start of the text and the part after the last star its end; each part in
// between is matched greedily at its leftmost place after the one before, found with a
// bit-parallel scan (a word of 64 positions per step). A text is thus scanned once, at a cost
// of at most (pattern length / 64 + 1) steps per byte.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);

  bool Matches(std::string_view text);

 private:
  using ByteSet = std::bitset<256>;

  // Positions [first, first + length) of positions_, between two stars or an end.
  struct Part {
    std::size_t first = 0;
    std::size_t length = 0;
    // For a part between stars: for each byte value, the words whose bit j is set when
    // position j of the part takes that byte.
    std::vector<std::uint64_t> masks;
  };

  bool MatchesAt(const Part& part, std::string_view text, std::size_t at) const;
  // The start of the leftmost place at or after `from` where `part` matches inside `text`,
  // or npos.
  std::size_t Find(const Part& part, std::string_view text, std::size_t from);

  std::vector<ByteSet> positions_;
  std::vector<Part> parts_;           // one more than the stars (runs of stars count as one)
  std::vector<std::uint64_t> state_;  // Find's bit vector, kept to spare an allocation per key
};

// Whether `text` matches `pattern` (compiles it for this one text).
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace tarvish::devserver
