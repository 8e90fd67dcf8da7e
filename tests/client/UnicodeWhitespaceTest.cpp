#include <tarvish/TextRules.h>

#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

namespace tarvish::testing {
namespace {

TEST(UnicodeWhiteSpace, HoldsExactlyTheWhiteSpaceProperty) {
  const char32_t whiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                 0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                 0x2029, 0x202F, 0x205F, 0x3000};
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (IsUnicodeWhiteSpace(c)) ++count;
  }
  EXPECT_EQ(count, static_cast<int>(std::size(whiteSpace)));
  for (char32_t c : whiteSpace) EXPECT_TRUE(IsUnicodeWhiteSpace(c)) << std::hex << +c;
  // Neighbours and look-alikes that are not White_Space.
  for (char32_t c : {0x08u, 0x0Eu, 0x1Cu, 0x1Fu, 0x21u, 0x84u, 0x180Eu, 0x200Bu, 0x200Cu, 0x2060u,
                     0xFEFFu, 0x3001u}) {
    EXPECT_FALSE(IsUnicodeWhiteSpace(c)) << std::hex << +c;
  }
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
