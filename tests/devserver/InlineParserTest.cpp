// The inline command grammar, rule by rule.
#include "InlineParser.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Visible.h"

namespace tarvish::devserver {
namespace {

using tarvish::testing::Visible;

using namespace std::string_literals;
using Arguments = std::vector<std::string>;

struct Case {
  std::string line;
  std::optional<Arguments> expected;  // nullopt: unbalanced quotes
};

void ExpectSplits(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("line: " + Visible(c.line));
    EXPECT_EQ(SplitInlineArguments(c.line), c.expected);
  }
}

TEST(SplitInlineArguments, SeparatesUnquotedArgumentsAtBlankTabCrAndLf) {
  ExpectSplits({
      {"SET key value", Arguments{"SET", "key", "value"}},
      {"a\tb\rc\nd", Arguments{"a", "b", "c", "d"}},
      {"  \t\r\n\v\f GET   k \t", Arguments{"GET", "k"}},
      // VT and FF are skipped before an argument but do not end one.
      {"a\vb\fc", Arguments{"a\vb\fc"}},
      {"\va", Arguments{"a"}},
      {"C:\\dir", Arguments{"C:\\dir"}},
      {"\x80\xff\xc3\xa9", Arguments{"\x80\xff\xc3\xa9"}},
  });
}

TEST(SplitInlineArguments, LinesOfWhiteSpaceHaveNoArguments) {
  ExpectSplits({{"", Arguments{}}, {"   ", Arguments{}}, {" \t\r\n\v\f", Arguments{}}});
}

TEST(SplitInlineArguments, QuotesMakeOneArgumentAlsoInMidWord) {
  ExpectSplits({
      {"\"hello world\"", Arguments{"hello world"}},
      {"'hello world'", Arguments{"hello world"}},
      {"key\"a b\"", Arguments{"keya b"}},
      {"key'a b'", Arguments{"keya b"}},
      {"\"it's\"", Arguments{"it's"}},
      {"'say \"hi\"'", Arguments{"say \"hi\""}},
      {"\"a\"\tb", Arguments{"a", "b"}},
      {"\"a\"\vb", Arguments{"a", "b"}},
      {"'a'\r", Arguments{"a"}},
  });
}

TEST(SplitInlineArguments, EmptyQuotesAreOneEmptyArgument) {
  ExpectSplits({
      {"\"\"", Arguments{""}},
      {"''", Arguments{""}},
      {"HMSET k a \"\" b \"\"", Arguments{"HMSET", "k", "a", "", "b", ""}},
      {"\"\" ''", Arguments{"", ""}},
  });
}

TEST(SplitInlineArguments, DoubleQuotedEscapes) {
  ExpectSplits({
      {R"("\n\r\t\b\a")", Arguments{"\n\r\t\b\a"}},
      {R"("\x41\x7a\x00\xFF")", Arguments{"Az\0\xff"s}},
      // \x needs two hex digits; otherwise the backslash just stands for the x.
      {R"("\xZZ" "\x4")", Arguments{"xZZ", "x4"}},
      // A backslash before any other character stands for that character.
      {R"("\q\\\"\'")", Arguments{"q\\\"'"}},
      {R"("C:\\new dir")", Arguments{"C:\\new dir"}},
      {R"("C:\new dir")", Arguments{"C:\new dir"}},
      {R"("a\" \"b")", Arguments{"a\" \"b"}},
  });
}

TEST(SplitInlineArguments, SingleQuotedKnowsOnlyTheApostropheEscape) {
  ExpectSplits({
      {R"('it\'s')", Arguments{"it's"}},
      {R"('a\nb\x41')", Arguments{"a\\nb\\x41"}},
      {R"('a\\b')", Arguments{"a\\\\b"}},
  });
}

TEST(SplitInlineArguments, UnbalancedQuotesAreRefused) {
  ExpectSplits({
      {"\"abc", std::nullopt},
      {"'abc", std::nullopt},
      {"say\"hi", std::nullopt},
      {"\"", std::nullopt},
      // The closing quote must be followed by white space or the line end.
      {"\"a\"b", std::nullopt},
      {"'a'b", std::nullopt},
      {"\"a\"\"b\"", std::nullopt},
      {"\"a\"'b'", std::nullopt},
      // An escaped closing quote does not close.
      {R"("abc\")", std::nullopt},
      {R"('abc\')", std::nullopt},
      {R"("abc\)", std::nullopt},
      // Here \' escapes the would-be closing quote.
      {R"('a\\')", std::nullopt},
      {"GET k \"v", std::nullopt},
  });
}

TEST(SplitInlineArguments, NulEndsTheLine) {
  ExpectSplits({
      {"SET a\0b c"s, Arguments{"SET", "a"}},
      {"\0GET k"s, Arguments{}},
      {"GET k \0\"unclosed"s, Arguments{"GET", "k"}},
      // A quote still open at the NUL is not closed.
      {"SET k \"a\0\""s, std::nullopt},
  });
}

}  // namespace
}  // namespace tarvish::devserver
