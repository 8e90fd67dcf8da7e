// The reading of C text arguments: decoding, the split into words and the field pairs.

#include "TextArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarvish::native::LineText;
using tarvish::native::ParseFieldPairs;
using tarvish::native::SplitWords;
using tarvish::native::TextArgument;

TEST(TextArgument, NullIsEmptyAndBytesAreDecoded) {
  EXPECT_EQ(TextArgument(nullptr), "");
  EXPECT_EQ(TextArgument(""), "");
  EXPECT_EQ(TextArgument("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(TextArgument("a\xC0\xAF"
                         "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");                                           // overlong
  EXPECT_EQ(TextArgument("\xF0\x9F\x98"), "\xEF\xBF\xBD");  // cut off
}

TEST(TextArgument, NullTakesTheFallbackButEmptyStaysEmpty) {
  EXPECT_EQ(TextArgument(nullptr, "*"), "*");
  EXPECT_EQ(TextArgument("", "*"), "");
  EXPECT_EQ(TextArgument("h\xFF", "*"), "h\xEF\xBF\xBD");
}

TEST(TextArgument, WellFormedTextIsReadInPlaceAndOnlyIllFormedTextIsCopied) {
  const char* const cases[] = {"", "key", "gr\xC3\xBC\xC3\x9F",
                               "a value of forty bytes, past any SSO buf"};
  for (const char* text : cases) {
    const TextArgument argument(text);
    EXPECT_EQ(argument.View().data(), text) << "text: " << text;
    EXPECT_EQ(argument.View().size(), std::string_view(text).size());
  }
  const char illFormed[] = "a long value of forty bytes with \xFF in it";
  const TextArgument decoded(illFormed);
  EXPECT_NE(decoded.View().data(), illFormed);
  EXPECT_EQ(decoded, "a long value of forty bytes with \xEF\xBF\xBD in it");
}

// Text for the command line is the caller's bytes as they are, ill-formed ones too: the line
// builder decodes those (the wire tests show U+FFFD arriving).
TEST(LineText, IsTheCallersBytesInPlaceAndNullIsTheFallback) {
  const char* const cases[] = {"", "key", "a\xFF\xFE b",
                               "a value of forty bytes, past any SSO buf"};
  for (const char* text : cases) {
    EXPECT_EQ(LineText(text).data(), text);
    EXPECT_EQ(LineText(text), std::string_view(text));
  }
  EXPECT_EQ(LineText(nullptr), "");
  EXPECT_EQ(LineText(nullptr, "*"), "*");
  EXPECT_EQ(LineText("", "*"), "");
}

TEST(SplitWords, SplitsAtBlanksOnly) {
  using Words = std::vector<std::string_view>;
  const std::vector<std::pair<std::string, Words>> cases{
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"  a   b ", {"a", "b"}},
      {"a\tb\nc", {"a\tb\nc"}},     // other white space is part of a word
      {"\"a b\"", {"\"a", "b\""}},  // quotes are ordinary characters
      {"\xC3\xA9 \xE2\x9C\x93", {"\xC3\xA9", "\xE2\x9C\x93"}},
      {"\xC2\xA0x", {"\xC2\xA0x"}},  // U+00A0 is no blank
  };
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(SplitWords(text), words) << "text: " << text;
  }
}

TEST(ParseFieldPairs, RepeatedFieldTakesTheLaterValueInItsFirstPlace) {
  const auto fields = ParseFieldPairs(" a 1  b 2 a 3 ");
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, (tarvish::FieldMap{{"a", "3"}, {"b", "2"}}));
}

TEST(ParseFieldPairs, OddWordCountIsRefusedAndNoWordsIsAnEmptyMap) {
  EXPECT_FALSE(ParseFieldPairs("a 1 b").has_value());
  EXPECT_FALSE(ParseFieldPairs("a").has_value());
  const auto none = ParseFieldPairs("  ");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace
