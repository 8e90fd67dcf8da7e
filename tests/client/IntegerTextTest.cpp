/*
 * Pins the conversion between text and 32-bit integers in both directions. Parsing runs from one
 * table that pairs each text with its number, or with nullopt when the whole text must be refused.
 * Formatting is checked on single values, both ends of the range included.
 */
#include "IntegerText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tarvish::testing {
namespace {

TEST(ParseInt32, ReadsTheWholeTextOrNothing) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> expected;
  };
  // ASCII whitespace may surround the number and NULs may end the text, in that order: a blank and
  // then a NUL after the 5 is accepted, a NUL and then a blank is not. Overflow is refused, not
  // wrapped: 2147483647 parses, 2147483648 gives nullopt.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {"007", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"  \t\r\n\v\f12 \t\r\n\v\f", 12},
      {std::string("5\0\0", 3), 5},
      {std::string("5 \0", 3), 5},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"++1", std::nullopt},
      {"- 1", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"1,000", std::nullopt},
      {std::string("\0"
                   "5",
                   2),
       std::nullopt},
      {std::string("5\0 ", 3), std::nullopt},
      {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"\xC2\xA0"
       "1",
       std::nullopt},  // no-break space is not accepted around a number
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt32(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(FormatInt32, WritesPlainAsciiDecimal) {
  EXPECT_EQ(FormatInt32(0), "0");
  EXPECT_EQ(FormatInt32(1000), "1000");
  EXPECT_EQ(FormatInt32(-7), "-7");
  EXPECT_EQ(FormatInt32(std::numeric_limits<std::int32_t>::max()), "2147483647");
  EXPECT_EQ(FormatInt32(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  // Appending must keep what the string already holds, so the check starts from a non-empty one.
  std::string out = "LINDEX k ";
  AppendInt32(out, -1);
  EXPECT_EQ(out, "LINDEX k -1");
}

}  // namespace
}  // namespace tarvish::testing
