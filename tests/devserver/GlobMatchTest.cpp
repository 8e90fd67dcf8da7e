// The KEYS pattern language.
#include "GlobMatch.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvish::devserver {
namespace {

// Checks the glob matcher against hand-written cases, against a slow reference matcher on short
// inputs, and on long runs between stars. The reference consumes pattern and text from the front,
// handing bracket sets to a helper that moves the pattern position along. A generator supplies the
// short inputs.
TEST(GlobMatch, MatchesThePatternLanguageOfKeys) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*", "", true},
      {"*", "anything", true},
      {"user:*", "user:1", true},
      {"user:*", "user:", true},
      {"user:*", "admin:1", false},
      {"*:name", "user:1:name", true},
      {"*:name", "user:1:names", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"h?llo", "hello", true},
      {"h?llo", "hllo", false},
      {"h?llo", "heello", false},
      {"h[ae]llo", "hallo", true},
      {"h[ae]llo", "hillo", false},
      {"h[^e]llo", "hallo", true},
      {"h[^e]llo", "hello", false},
      {"h[a-b]llo", "hbllo", true},
      {"h[a-b]llo", "hcllo", false},
      {"h[b-a]llo", "hallo", true},  // a reversed range means the same range
      {"[\\]]", "]", true},
      {"h\\*llo", "h*llo", true},
      {"h\\*llo", "hello", false},
      {"\\?", "?", true},
      {"\\?", "a", false},
      {"Key", "key", false},  // case-sensitive
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " text " + c.text);
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches);
  }
}

// Matches one byte against the set that starts after '[' at `pos`; leaves `pos` on the ']'.
bool ReferenceSet(std::string_view pattern, std::size_t& pos, unsigned char c) {
  // Only a '^' directly after '[' negates; further on it is an ordinary member.
  const bool negate = pos < pattern.size() && pattern[pos] == '^';
  if (negate) ++pos;
  bool matched = false;
  // The first unescaped ']' ends the set, even straight after '[': "[]" matches no byte and "[^]"
  // matches any. An unclosed set runs to the end of the pattern.
  while (pos < pattern.size() && pattern[pos] != ']') {
    if (pattern[pos] == '\\' && pos + 1 < pattern.size()) {
      matched |= static_cast<unsigned char>(pattern[++pos]) == c;
    } else if (pos + 2 < pattern.size() && pattern[pos + 1] == '-' && pattern[pos + 2] != ']') {
      auto low = static_cast<unsigned char>(pattern[pos]);
      auto high = static_cast<unsigned char>(pattern[pos + 2]);
      if (low > high) std::swap(low, high);
      matched |= c >= low && c <= high;
      // Stops on the range's upper end; the shared increment below then steps past it.
      pos += 2;
    } else {
      matched |= static_cast<unsigned char>(pattern[pos]) == c;
    }
    ++pos;
  }
  return matched != negate;
}

// The pattern language by plain backtracking: every way a star can end is tried.
bool ReferenceMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    // The star either ends here or takes one more byte and stays. Each call shortens the pattern
    // or the text, so the recursion ends.
    return ReferenceMatch(pattern.substr(1), text) ||
           (!text.empty() && ReferenceMatch(pattern, text.substr(1)));
  }
  // Everything but a star needs a byte to consume.
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  std::size_t next = 1;
  bool matched = false;
  if (pattern[0] == '?') {
    matched = true;
  } else if (pattern[0] == '[') {
    std::size_t pos = 1;
    matched = ReferenceSet(pattern, pos, c);
    // An unclosed set leaves pos at the pattern's size; adding one would make substr throw.
    next = pos < pattern.size() ? pos + 1 : pos;
  } else {
    // A backslash that ends the pattern has nothing to escape and stands for itself.
    const std::size_t literal = pattern[0] == '\\' && pattern.size() > 1 ? 1 : 0;
    matched = static_cast<unsigned char>(pattern[literal]) == c;
    next = literal + 1;
  }
  return matched && ReferenceMatch(pattern.substr(next), text.substr(1));
}

// Every string of up to `maxLength` bytes from `alphabet`.
std::vector<std::string> AllStrings(std::string_view alphabet, std::size_t maxLength) {
  std::vector<std::string> all = {""};
  // Strings are stored in order of length, and begin marks the first of the longest so far. Each
  // pass extends that group by one byte.
  for (std::size_t begin = 0; all[begin].size() < maxLength;) {
    // Fixed before the loop because push_back grows the vector; without it the strings just added
    // would be extended too.
    const std::size_t end = all.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const char c : alphabet) all.push_back(all[i] + c);
    }
    begin = end;
  }
  return all;
}

// Nine pattern bytes give 1 + 9 + 81 + 729 + 6561 = 7381 patterns, and four text bytes give 341
// texts, about 2.5 million pairs.
TEST(GlobMatch, AgreesWithBacktrackingOnEveryShortPatternAndText) {
  const std::vector<std::string> patterns = AllStrings("ab*?[]^-\\", 4);
  const std::vector<std::string> texts = AllStrings("ab]-", 4);
  std::size_t disagreements = 0;
  for (const std::string& pattern : patterns) {
    // One compiled pattern serves all the texts, so a match must not affect the next.
    GlobPattern compiled(pattern);
    for (const std::string& text : texts) {
      if (compiled.Matches(text) == ReferenceMatch(pattern, text)) continue;
      // Only the first ten are printed, to keep the output readable; the rest still count.
      if (++disagreements <= 10) ADD_FAILURE() << "pattern " << pattern << " text " << text;
    }
  }
  EXPECT_EQ(disagreements, 0U);
}

TEST(GlobMatch, MatchesPartsBetweenStarsLongerThanOneWord) {
  const std::string a64(64, 'a');
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*" + a64 + "b*", std::string(100, 'a') + "b", true},
      {"*" + a64 + "b*", std::string(100, 'a'), false},
      {"*" + a64 + "b*", std::string(63, 'a') + "b" + std::string(100, 'a'), false},
      {"*" + a64 + "*", a64, true},
      {"*" + a64 + "a*", a64, false},
      {"*" + a64 + a64 + "?*", "x" + a64 + a64 + "y", true},
      {"*" + a64 + a64 + "?*", "x" + a64 + "b" + a64 + "y", false},
      {"x*[ab]" + a64 + "*y", "x" + a64 + "b" + a64 + "y", true},
      // The middle part must not run into the anchored last part.
      {"*ab*b", "ab", false},
      {"*ab*b", "abb", true},
      {"a*a", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " text " + c.text);
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches);
    // Running the reference on the same cases also tests it beyond four bytes.
    EXPECT_EQ(ReferenceMatch(c.pattern, c.text), c.matches);
  }
}

}  // namespace
}  // namespace tarvish::devserver
