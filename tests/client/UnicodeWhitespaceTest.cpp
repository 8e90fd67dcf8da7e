/*
 * Checks the white space test and the two trims built around the same notion of white space. One
 * test turns the installed Unicode property list into a table of flags and compares every code
 * point with it; the other trims short UTF-8 texts at both ends and at the end alone. Without the
 * property list the first test is skipped.
 */
#include <tarvish/TextRules.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvish::testing {
namespace {

TEST(UnicodeWhiteSpace, AgreesWithThePropertyListForEveryCodePoint) {
  std::ifstream data("/usr/share/unicode/PropList.txt");
  if (!data) GTEST_SKIP() << "PropList.txt is not installed";
  // Lines such as "2000..200A    ; White_Space # Zs  [11] EN QUAD..HAIR SPACE".
  std::vector<bool> expected(0x110000);
  // Counted so that a file with no usable lines stops the test with a clear message, not with a
  // mismatch for each white space character.
  int ranges = 0;
  std::string line;
  while (std::getline(data, line)) {
    const std::size_t semicolon = line.find(';');
    const std::size_t hash = line.find('#');
    // Drops lines whose semicolon stands inside a comment. A line without '#' passes, as npos is
    // the largest value, and substr below then stops at the line's end.
    if (semicolon == std::string::npos || hash < semicolon) continue;
    std::stringstream property(line.substr(semicolon + 1, hash - semicolon - 1));
    std::string name;
    property >> name;
    if (name != "White_Space") continue;
    const std::string codes = line.substr(0, semicolon);
    const std::size_t dots = codes.find("..");
    // stoul stops at the first character that is no hex digit, so "2000..200A" gives 0x2000 here
    // and 0x200A from past the dots.
    const unsigned long first = std::stoul(codes, nullptr, 16);
    const unsigned long last =
        dots == std::string::npos ? first : std::stoul(codes.substr(dots + 2), nullptr, 16);
    for (unsigned long c = first; c <= last; ++c) expected[c] = true;
    ++ranges;
  }
  ASSERT_GT(ranges, 0) << "no White_Space lines in PropList.txt";
  int mismatches = 0;
  for (char32_t c = 0; c < expected.size(); ++c) {
    // Every mismatch is counted, but only the first ten are printed.
    if (IsUnicodeWhiteSpace(c) != expected[c] && ++mismatches <= 10) {
      ADD_FAILURE() << std::hex << "U+" << +c << " gives " << IsUnicodeWhiteSpace(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
  // One past the last code point, which the table does not reach.
  EXPECT_FALSE(IsUnicodeWhiteSpace(0x110000));
}

TEST(UnicodeWhiteSpace, TrimsWhiteSpaceCodePointsAtTheEnds) {
  struct Case {
    std::string text;
    std::string both;
    std::string end;
  };
  const std::string nbsp = "\xC2\xA0";
  const std::string ideographic = "\xE3\x80\x80";
  const std::string nextLine = "\xC2\x85";
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"abc", "abc", "abc"},
      {" a b \r\n", "a b", " a b"},
      {nbsp + "x" + ideographic + nextLine, "x", nbsp + "x"},
      // U+00E9 and U+3001 end in bytes that a byte-wise trim could mistake for white space.
      {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9"},
      {"\xE3\x80\x81" + ideographic, "\xE3\x80\x81", "\xE3\x80\x81"},
      {ideographic, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimUnicodeWhiteSpace(c.text), c.both) << c.text;
    EXPECT_EQ(TrimUnicodeWhiteSpaceEnd(c.text), c.end) << c.text;
  }
}

}  // namespace
}  // namespace tarvish::testing
