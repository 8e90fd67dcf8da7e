/*
 * Checks how SplitCommandLine cuts a typed line into words, with one table of lines and the words
 * expected from them. The table rows feed a single test body, which compares whole vectors, so the
 * order, the number and the emptiness of words all count. Together the rows set the rules: blanks
 * separate words, double quotes keep the blanks between them, and quoted and bare parts that touch
 * form one word.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "SplitCommandLine.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

struct SplitCase {
  const char* name;
  std::string line;
  // An empty list means the line gives no word, which is not the same as a list holding one empty
  // string.
  std::vector<std::string> words;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheWords) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

// The \x80 literals are split before the letter b because a hex escape takes in all hex digits
// that follow it, and b is one. In the row a""b the quotes open and close inside a word that has
// already begun, so they add nothing and the result is ab; standing alone between blanks, the same
// pair gives an empty word.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"EmptyLine", "", {}}, SplitCase{"OnlyBlanks", "    ", {}},
        SplitCase{"BlanksSeparate", "GET key", {"GET", "key"}},
        SplitCase{"RunsOfBlanksMakeNoWords", "  GET   key  ", {"GET", "key"}},
        SplitCase{"QuotedStretchKeepsBlanks",
                  "HSET email:1 subject \"Hello World\"",
                  {"HSET", "email:1", "subject", "Hello World"}},
        // The mend: a quoted empty stretch is an empty word, so the empty value reaches the
        // server instead of vanishing.
        SplitCase{"EmptyQuotesAreAnEmptyWord", "SET k \"\"", {"SET", "k", ""}},
        SplitCase{"EmptyQuotesBetweenWords", "a  \"\"  b", {"a", "", "b"}},
        SplitCase{"TwoEmptyWords", "\"\" \"\"", {"", ""}},
        SplitCase{"EmptyQuotesInsideAWordJoinIt", "a\"\"b", {"ab"}},
        SplitCase{"EmptyQuotesAtAWordEnd", "k\"\" v", {"k", "v"}},
        SplitCase{"QuotesMidWordJoinTheParts", "ab\"c d\"e", {"abc de"}},
        SplitCase{"AdjacentQuotedStretches", "\"a\"\"b\"", {"ab"}},
        SplitCase{"QuotedBlankIsAWord", "\" \"", {" "}},
        SplitCase{"OpenQuoteRunsToTheEnd", "SET k \"open  quote", {"SET", "k", "open  quote"}},
        // An open quote reaches to the end of the line: with nothing after it there is no word.
        SplitCase{"OpenQuoteWithNothingAfterMakesNoWord", "SET k \"", {"SET", "k"}},
        SplitCase{"OpenQuoteWithBlanksAfterIsAWord", "SET k \"  ", {"SET", "k", "  "}},
        SplitCase{"OpenQuoteAfterAClosedPairKeepsTheEmptyWord", "SET k \"\"\"", {"SET", "k", ""}},
        SplitCase{"OpenQuoteEndingAWord", "SET k v\"", {"SET", "k", "v"}},
        SplitCase{"NoEscapeCharacter", "say \\\"hi\\\" now", {"say", "\\hi\\", "now"}},
        SplitCase{"ApostropheIsPlain", "SET k it's", {"SET", "k", "it's"}},
        SplitCase{"TabStaysInAWord", "a\tb c", {"a\tb", "c"}},
        SplitCase{"OtherWhiteSpaceStaysInAWord",
                  "a\xE3\x80\x80"
                  "b \xC3\xBC",
                  {"a\xE3\x80\x80"
                   "b",
                   "\xC3\xBC"}},
        SplitCase{"LeadingBlankBeforeExit", " exit", {"exit"}}),
    tarvish::testing::CaseName());

}  // namespace
}  // namespace tarvish::cli
