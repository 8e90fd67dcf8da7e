/*
 * Checks the text the console writes for server replies and for its two help screens by printing
 * into string streams and comparing the result. Raw reply bytes go through FormatAndPrintResponse
 * from tables of named cases: two tables fix the plain rendering, and a third fixes how control
 * and invisible characters are escaped for a terminal. The help screens are compared with the
 * literals in ConsoleTexts.h and then scanned line by line for their layout. The tests share no
 * streams, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "CaseName.h"
#include "ConsoleTexts.h"
#include "ResponseDisplay.h"
#include "Usage.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

// Calls the two-argument form, so the default choice of controls applies. VisibleControlsTest
// relies on this as its reference for Controls::Raw.
std::string Render(std::string_view response) {
  std::ostringstream out;
  FormatAndPrintResponse(response, out);
  return out.str();
}

// A plain literal converts to std::string up to its first zero byte, so a response holding one
// would have to be built with an explicit length.
struct DisplayCase {
  const char* name;
  std::string response;
  std::string written;
};

class FormatAndPrintResponseTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(FormatAndPrintResponseTest, WritesTheLines) {
  EXPECT_EQ(Render(GetParam().response), GetParam().written);
}

// Builds "*11", then "+v1" to "+v11", each ended by CR LF. Eleven elements take the numbering from
// one digit to two: "9) v9" is followed by "10) v10" with no padding.
std::string ElevenElements() {
  std::string reply = "*11\r\n";
  for (int i = 1; i <= 11; ++i) reply += "+v" + std::to_string(i) + "\r\n";
  return reply;
}

// A reply that is no array keeps its type mark and inner CR LF and ends in a single LF. In an
// array the leading "+" goes but ":" stays, and a nested header takes a number without being
// shown: in "+a", ":7", "*1", "+b" the "*1" is number 3, so b is printed as 4.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FormatAndPrintResponseTest,
    ::testing::Values(DisplayCase{"Status", "+OK\r\n", "+OK\n"},
                      DisplayCase{"Integer", ":1\r\n", ":1\n"},
                      DisplayCase{"BulkIsOneWriteWithItsCrLf", "$5\r\nhello\r\n", "$5\r\nhello\n"},
                      DisplayCase{"EmptyArrayHasNoCrLfLeft", "*0\r\n", "*0\n"},
                      DisplayCase{"SimpleElements", "*2\r\n+foo\r\n+bar\r\n", "1) foo\n2) bar\n"},
                      DisplayCase{"BulkElementIsOneNumberedLine",
                                  "*2\r\n$3\r\nfoo\r\n$3\r\nbar\r\n", "1) foo\n2) bar\n"},
                      DisplayCase{"NilElement", "*3\r\n$1\r\nx\r\n$-1\r\n+y\r\n",
                                  "1) x\n2) (nil)\n3) y\n"},
                      DisplayCase{"NilBulkReply", "$-1\r\n", "$-1\n"},
                      DisplayCase{"NestedHeaderUsesUpANumber", "*3\r\n+a\r\n:7\r\n*1\r\n+b\r\n",
                                  "1) a\n2) :7\n4) b\n"},
                      DisplayCase{"EmptyText", "", "\n"}),
    tarvish::testing::CaseName());

// The length in a bulk header decides where its body ends: "$6" covers a, CR, LF, +, b, CR, so the
// "+b" inside starts no new element. A body that runs past its length is still shown whole: "$2"
// precedes four bytes here. White space is cut at the end of the whole reply, not of each piece,
// which is why "+a  " keeps its blanks and the last "+b  " loses them. The array's own count has
// no influence: "*1" followed by three elements prints three.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FormatAndPrintResponseTest,
    ::testing::Values(
        DisplayCase{"OnlyWhiteSpace", " \t\r\n\xC2\xA0\xE3\x80\x80", "\n"},
        DisplayCase{"LeadingBlankStays", " +OK\r\n", " +OK\n"},
        DisplayCase{"TrailingBlanksOfTheTextGo", "+OK \t\r\n", "+OK\n"},
        DisplayCase{"UnicodeWhiteSpaceAtTheEndGoes", "+x\xC2\x85\xE2\x80\xA8\xE3\x80\x80", "+x\n"},
        DisplayCase{"ZeroWidthSpaceIsNotWhiteSpace", "+x\xE2\x80\x8B", "+x\xE2\x80\x8B\n"},
        DisplayCase{"TrailingBlanksOfEarlierPiecesStay", "*2\r\n+a  \r\n+b  \r\n",
                    "1) a  \n2) b\n"},
        DisplayCase{"ArrayWithLfOnlyIsOneBlock", "*2\n+a\n+b\n", "*2\n+a\n+b\n"},
        DisplayCase{"LoneLfInsideAPieceStays", "*1\r\n+a\nb\r\n", "1) a\nb\n"},
        DisplayCase{"LoneLfInsideALineStays", "+a\nb\r\n", "+a\nb\n"},
        DisplayCase{"SingleCharacterPieces", "*2\r\n+\r\n$\r\n", "1) \n2) \n"},
        DisplayCase{"EmptyPieceUsesUpANumber", "*2\r\n\r\n+b\r\n", "2) b\n"},
        DisplayCase{"ErrorElementKeepsItsMark", "*1\r\n-ERR x\r\n", "1) -ERR x\n"},
        DisplayCase{"BulkBodyHoldingCrLfAndAMark", "*2\r\n$6\r\na\r\n+b\r\r\n$1\r\nc\r\n",
                    "1) a\r\n+b\r\n2) c\n"},
        DisplayCase{"EmptyBulkElements", "*3\r\n$0\r\n\r\n+b\r\n$0\r\n\r\n", "1) \n2) b\n3) \n"},
        DisplayCase{"BulkBodyLongerThanItsHeaderAfterDecoding",
                    "*2\r\n$2\r\na\xef\xbf\xbd\r\n+b\r\n", "1) a\xef\xbf\xbd\n2) b\n"},
        DisplayCase{"NestedBulkElements", "*2\r\n*2\r\n$1\r\na\r\n$-1\r\n:3\r\n",
                    "2) a\n3) (nil)\n4) :3\n"},
        DisplayCase{"DollarLineThatIsNoHeader", "*1\r\n$x\r\n", "1) x\n"},
        DisplayCase{"NumbersOfTenAndMore", ElevenElements(),
                    "1) v1\n2) v2\n3) v3\n4) v4\n5) v5\n6) v6\n7) v7\n8) v8\n9) v9\n10) v10\n"
                    "11) v11\n"},
        DisplayCase{"HeaderIsNotRead", "*1\r\n+a\r\n+b\r\n+c\r\n", "1) a\n2) b\n3) c\n"},
        DisplayCase{"BareStarHasNoCrLfLeft", "*\r\n", "*\n"},
        DisplayCase{"StarNotFirstIsNoArray", " *1\r\n+a\r\n", " *1\r\n+a\n"},
        DisplayCase{"TwoRepliesInOneRead", "+OK\r\n+OK\r\n", "+OK\r\n+OK\n"},
        DisplayCase{"TwoArraysInOneRead", "*1\r\n+a\r\n*1\r\n+b\r\n", "1) a\n3) b\n"}),
    tarvish::testing::CaseName());

struct ControlsCase {
  const char* name;
  std::string response;
  // Escapes name the code point, not its UTF-8 bytes: C2 9B is U+009B and appears as \x9b.
  std::string visible;  // written for a terminal; for a pipe the rendering keeps every byte
};

class VisibleControlsTest : public ::testing::TestWithParam<ControlsCase> {};

TEST_P(VisibleControlsTest, EscapedForATerminalUnchangedForAPipe) {
  const ControlsCase& c = GetParam();
  std::ostringstream visible;
  FormatAndPrintResponse(c.response, visible, Controls::Visible);
  EXPECT_EQ(visible.str(), c.visible);
  std::ostringstream raw;
  FormatAndPrintResponse(c.response, raw, Controls::Raw);
  // Compares with the default rendering instead of a literal, so a new row needs no second
  // expected text. The exact raw output is fixed by the two tables above.
  EXPECT_EQ(raw.str(), Render(c.response));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VisibleControlsTest,
    ::testing::Values(
        ControlsCase{"ClearScreenAndFakePrompt", "$22\r\n\x1b[H\x1b[2JFAKE-PROMPT> \r\n",
                     "$22\r\n\\x1b[H\\x1b[2JFAKE-PROMPT>\n"},
        ControlsCase{"BellBackspaceDelete",
                     "+a\x07"
                     "b\x08"
                     "c\x7f\r\n",
                     "+a\\x07b\\x08c\\x7f\n"},
        ControlsCase{"C1Controls",
                     "+\xC2\x9B"
                     "2J\xC2\x80\xC2\x9F!\r\n",
                     "+\\x9b2J\\x80\\x9f!\n"},
        ControlsCase{"WindowTitle", "+\x1b]0;owned\x07x\r\n", "+\\x1b]0;owned\\x07x\n"},
        ControlsCase{"NulAndOtherC0",
                     "+\x01\x1f\r\n"
                     "x",
                     "+\\x01\\x1f\r\nx\n"},
        // TAB and the line structure stay: CR LF pairs and lone LFs; a lone CR is escaped.
        ControlsCase{"TabAndLineEndsStay", "+a\tb\r\nc\nd\re\r\n", "+a\tb\r\nc\nd\\x0de\n"},
        ControlsCase{"ArrayPieces", "*2\r\n+\x1b[31mred\r\n:\xC2\x85x\r\n",
                     "1) \\x1b[31mred\n2) :\\x85x\n"},
        ControlsCase{"BulkElementBody", "*2\r\n$6\r\n\x1b[2J\r\n\r\n+x\r\n",
                     "1) \\x1b[2J\r\n\n2) x\n"},
        ControlsCase{"PrintableTextUnchanged", "+\xC2\xA0\xC3\xBC\xE4\xB8\xAD\\x1b\r\n",
                     "+\xC2\xA0\xC3\xBC\xE4\xB8\xAD\\x1b\n"},
        // Characters that reorder or hide the text around them.
        ControlsCase{
            "BidiMarksEmbeddingsOverridesIsolates",
            "+\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e|\u2066\u2067\u2068\u2069\r\n",
            "+\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e|"
            "\\u2066\\u2067\\u2068\\u2069\n"},
        ControlsCase{"InvisibleCharactersAndSeparators",
                     "+\u200b\u2060\u2061\u2062\u2063\u2064\ufeff\u2028x\u2029y\r\n",
                     "+\\u200b\\u2060\\u2061\\u2062\\u2063\\u2064\\ufeff\\u2028x\\u2029y\n"},
        ControlsCase{"TagCharactersAboveFfff", "+\U000e0000\U000e0001x\U000e007f\r\n",
                     "+\\U000e0000\\U000e0001x\\U000e007f\n"},
        // The joiners stay, and so do the neighbours of the escaped ranges.
        ControlsCase{"JoinersAndNeighboursStay",
                     "+\u200c\u200d\u2027\u202f\u2065\u206a\U000e0080\U0001f600\r\n",
                     "+\u200c\u200d\u2027\u202f\u2065\u206a\U000e0080\U0001f600\n"}),
    tarvish::testing::CaseName());

TEST(PrintBasicCommands, WritesTheReferenceIdenticallyOnEveryCall) {
  std::ostringstream out;
  PrintBasicCommands(out);
  // Writes to the same stream again, so anything the first call left behind in the stream's
  // formatting would show up in the second copy.
  PrintBasicCommands(out);
  const std::string once(testing::console::kReference);
  EXPECT_EQ(out.str(), once + once);
}

// Independent of the literal texts: the reference has 34 lines, six headings after an empty
// line, and in every command line the '#' stands in column 28.
TEST(PrintBasicCommands, CommentMarksLineUpInColumn28) {
  std::ostringstream out;
  PrintBasicCommands(out);
  std::istringstream lines(out.str());
  int texts = 0;
  int headings = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      // Counts the empty lines; the heading that follows is counted in texts. Leaving here also
      // keeps front() below from being called on an empty string.
      ++headings;
      continue;
    }
    ++texts;
    if (line.front() == '=' || line.front() == '#') continue;
    // Stops the test before substr, which throws when its start lies beyond the end of the line.
    ASSERT_GE(line.size(), 29u) << line;
    EXPECT_EQ(line.substr(26, 3), " # ") << line;
    // Index 27 is column 28 counted from one. Since find returns the first match, this also rules
    // out a '#' within the command's own text.
    EXPECT_EQ(line.find('#'), 27u) << line;
  }
  EXPECT_EQ(texts, 34);
  EXPECT_EQ(headings, 6);
}

TEST(PrintClientHelp, DescriptionsBeginInColumn28) {
  std::ostringstream out;
  PrintClientHelp(out);
  EXPECT_EQ(out.str(), testing::console::kUsage);
  std::istringstream lines(out.str());
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    // The options and the environment variable.
    if (line.rfind("  ", 0) != 0) continue;
    // Reached by lines that begin with two blanks, since rfind with position 0 can match at the
    // start alone. Index 26 must be blank and index 27 not, which puts the description in column
    // 28.
    ++options;
    EXPECT_EQ(line[26], ' ') << line;
    EXPECT_NE(line[27], ' ') << line;
  }
  // A new option line changes this count as well as kUsage.
  EXPECT_EQ(options, 32);
}

}  // namespace
}  // namespace tarvish::cli
