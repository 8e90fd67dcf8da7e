#include "UnicodeCase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tarvish::testing {
namespace {

std::string Upper(std::string_view text) {
  std::string out;
  AppendSimpleUppercase(out, text);
  return out;
}

TEST(SimpleUppercase, MapsEachCodePointOnItsOwn) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"set", "SET"},
      {"hGetAll", "HGETALL"},
      {"a1_-z{}", "A1_-Z{}"},
      {"stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},                           // ß has no one-character uppercase
      {"\xC3\xA9lan", "\xC3\x89LAN"},  // é -> É
      {"\xC7\x86", "\xC7\x84"},        // ǆ -> Ǆ
      {"\xC7\x85", "\xC7\x84"},        // ǅ (title case) -> Ǆ
      {"\xCE\xB1\xCE\xB2\xCF\x82", "\xCE\x91\xCE\x92\xCE\xA3"},  // αβς -> ΑΒΣ
      {"\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98"},  // при -> ПРИ
      {"\xC4\xB1i", "II"},                       // dotless ı and i, no Turkish rule
      {"\xC3\xBF", "\xC5\xB8"},                  // ÿ -> Ÿ
      {"\xC2\xB5", "\xCE\x9C"},                  // micro sign -> Greek capital mu
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},          // the ligature fi stays
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, four bytes
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // € has no case
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3"},  // ill-formed bytes stay as they are
  };
  for (const Case& c : cases) EXPECT_EQ(Upper(c.text), c.upper) << c.text;
}

TEST(SimpleUppercase, AgreesWithTheCharacterDatabaseForEveryCodePoint) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  if (!data) GTEST_SKIP() << "UnicodeData.txt is not installed";
  std::vector<char32_t> expected(0x110000);
  for (char32_t c = 0; c < expected.size(); ++c) expected[c] = c;
  std::string line;
  while (std::getline(data, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    if (fields.size() > 12 && !fields[12].empty()) {
      expected[std::stoul(fields[0], nullptr, 16)] =
          static_cast<char32_t>(std::stoul(fields[12], nullptr, 16));
    }
  }
  int mismatches = 0;
  for (char32_t c = 0; c < expected.size(); ++c) {
    if (SimpleUppercase(c) != expected[c] && ++mismatches <= 10) {
      ADD_FAILURE() << std::hex << "U+" << +c << " gives " << +SimpleUppercase(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(SimpleUppercase(0x110000), 0x110000u);
}

}  // namespace
}  // namespace tarvish::testing
