// The pure parts of the line editor: the edit buffer, the history, completion of the command
// word, display widths and the drawing of a wrapped line.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "CaseName.h"
#include "Completion.h"
#include "DisplayWidth.h"
#include "EditBuffer.h"
#include "History.h"
#include "LineView.h"
#include "Usage.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

// The text with '|' where the cursor stands.
std::string WithCursor(const EditBuffer& buffer) {
  std::string shown = buffer.Text();
  shown.insert(buffer.Cursor(), "|");
  return shown;
}

struct EditCase {
  const char* name;
  std::string text;  // the cursor starts at its end
  // One letter per operation: L R H E (left, right, home, end), b f (word left, right),
  // B D (backspace, delete), U K W (^U, ^K, ^W); +c inserts the character c.
  std::string operations;
  std::string result;  // with '|' at the cursor
};

class EditBufferTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditBufferTest, Edits) {
  EditBuffer buffer;
  buffer.Set(GetParam().text);
  const std::string& operations = GetParam().operations;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    switch (operations[i]) {
      case 'L':
        buffer.MoveLeft();
        break;
      case 'R':
        buffer.MoveRight();
        break;
      case 'H':
        buffer.MoveHome();
        break;
      case 'E':
        buffer.MoveEnd();
        break;
      case 'b':
        buffer.MoveWordLeft();
        break;
      case 'f':
        buffer.MoveWordRight();
        break;
      case 'B':
        buffer.DeleteBefore();
        break;
      case 'D':
        buffer.DeleteUnder();
        break;
      case 'U':
        buffer.DeleteToStart();
        break;
      case 'K':
        buffer.DeleteToEnd();
        break;
      case 'W':
        buffer.DeleteWordBefore();
        break;
      case '+':
        buffer.Insert(operations.substr(++i, 1));
        break;
      default:
        FAIL() << "no operation " << operations[i];
    }
  }
  EXPECT_EQ(WithCursor(buffer), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditBufferTest,
    ::testing::Values(EditCase{"InsertInTheMiddle", "SE key", "bL+T", "SET| key"},
                      EditCase{"MovesByCharacterOverUtf8",
                               "a\xC3\xBC\xE4\xB8\xAD"
                               "b",
                               "LLB",
                               "a|\xE4\xB8\xAD"
                               "b"},
                      EditCase{"BackspaceTakesAWideCharacterWhole", "\xE4\xB8\xAD\xE6\x96\x87", "B",
                               "\xE4\xB8\xAD|"},
                      EditCase{"CombiningMarkGoesWithItsLetter", "e\xCC\x81x", "LL", "|e\xCC\x81x"},
                      EditCase{"RightStepsOverTheMark", "e\xCC\x81x", "HR", "e\xCC\x81|x"},
                      EditCase{"BackspaceTakesLetterAndMark", "ae\xCC\x81", "B", "a|"},
                      EditCase{"LeftStepsOverTwoMarks", "ae\xCC\x81\xCC\xA3", "L",
                               "a|e\xCC\x81\xCC\xA3"},
                      EditCase{"BackspaceTakesLetterAndTwoMarks", "ae\xCC\x81\xCC\xA3", "B", "a|"},
                      EditCase{"DeleteUnderTheCursor", "abc", "HD", "|bc"},
                      EditCase{"DeleteAtTheEndDoesNothing", "abc", "D", "abc|"},
                      EditCase{"BackspaceAtTheStartDoesNothing", "abc", "HB", "|abc"},
                      EditCase{"StopsAtBothEnds", "a", "LLLRRR", "a|"},
                      EditCase{"HomeAndEnd", "abc", "HRE", "abc|"},
                      EditCase{"WordLeft", "SET  key value", "bb", "SET  |key value"},
                      EditCase{"WordLeftToTheStart", "SET  key value", "bbbb", "|SET  key value"},
                      EditCase{"WordRight", "SET  key value", "Hff", "SET  key| value"},
                      EditCase{"WordRightToTheEnd", "SET  key value ", "Hffff", "SET  key value |"},
                      EditCase{"DeleteWordBeforeWithBlanks", "SET key value  ", "W", "SET key |"},
                      EditCase{"DeleteWordBeforeInTheMiddle", "SET key value", "bW", "SET |value"},
                      EditCase{"DeleteToStart", "SET key", "bU", "|key"},
                      EditCase{"DeleteToEnd", "SET key", "bK", "SET |"}),
    tarvish::testing::CaseName());

TEST(History, KeepsLinesButAuthBlankLinesAndRepeats) {
  History history;
  for (const char* line : {"SET a 1", "SET a 1", "auth walnut482", "  AuTh  x", "   ", "GET a",
                           "SET a 1", "AUTHOR x", "\"AUTH\" pw"}) {
    history.Add(line);
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < history.Size(); ++i) kept.push_back(history.At(i));
  // A quoted AUTH is the AUTH command too: the quotes are dropped before it is sent.
  EXPECT_EQ(kept, (std::vector<std::string>{"SET a 1", "GET a", "SET a 1", "AUTHOR x"}));
}

TEST(History, FindsTheNewestMatchBeforeAPlace) {
  History history;
  for (const char* line : {"SET a 1", "GET a", "SET b 2", "GET b"}) history.Add(line);
  EXPECT_EQ(history.FindBefore("SET", 4), 2u);
  EXPECT_EQ(history.FindBefore("SET", 2), 0u);
  EXPECT_EQ(history.FindBefore("SET", 0), std::nullopt);
  EXPECT_EQ(history.FindBefore("", 4), 3u);
  EXPECT_EQ(history.FindBefore("set", 4), std::nullopt);  // exact, as typed
}

TEST(ReferenceCommandNames, AreTheCommandsOfTheReference) {
  const std::vector<std::string_view> names = ReferenceCommandNames();
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "SET",  "GET",     "DEL",     "SEXISTS", "LPUSH",   "RPUSH", "LPOP",
                       "RPOP", "LRANGE",  "LINDEX",  "LGET",    "LEXISTS", "HSET",  "HGET",
                       "HDEL", "HEXISTS", "HGETALL", "HMSET",   "HASKEY",  "PING",  "ECHO",
                       "SAVE", "BGSAVE",  "QUIT",    "HELP",    "CLS",     "CLEAR", "EXIT"}));
}

// The reference and the commands of the typed operations, sorted, each once.
TEST(ConsoleCommandWords, AreEveryCommandTheConsoleKnowsSorted) {
  EXPECT_EQ(
      ConsoleCommandWords(),
      (std::vector<std::string_view>{
          "AUTH",  "BGSAVE", "CLEAR",   "CLS",  "DEL",     "ECHO",  "EXIT",   "GET",    "HASKEY",
          "HDEL",  "HELP",   "HEXISTS", "HGET", "HGETALL", "HMSET", "HSET",   "KEYS",   "LEXISTS",
          "LGET",  "LINDEX", "LLEN",    "LPOP", "LPOS",    "LPUSH", "LRANGE", "LREM",   "LSET",
          "LTRIM", "PING",   "QUIT",    "RPOP", "RPUSH",   "SAVE",  "SET",    "SEXISTS"}));
}

struct ColumnsCase {
  const char* name;
  std::vector<std::string_view> names;
  std::size_t columns;
  std::string shown;
};

class CandidateColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(CandidateColumnsTest, FitTheWidth) {
  const ColumnsCase& c = GetParam();
  const std::string shown = CandidateColumns(c.names, c.columns);
  EXPECT_EQ(shown, c.shown);
  // No row is wider than the terminal, and none ends in a blank.
  for (std::size_t start = 0; start < shown.size();) {
    const std::size_t end = shown.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string_view row(shown.data() + start, end - start);
    if (row.find(' ') != std::string_view::npos) {
      EXPECT_LE(TextWidth(row), c.columns) << row;
    }
    EXPECT_FALSE(row.ends_with(' ')) << row;
    start = end + 2;
  }
}

const std::vector<std::string_view> kEleven = {"LEXISTS", "LGET", "LINDEX", "LLEN",
                                               "LPOP",    "LPOS", "LPUSH",  "LRANGE",
                                               "LREM",    "LSET", "LTRIM"};

INSTANTIATE_TEST_SUITE_P(
    Table, CandidateColumnsTest,
    ::testing::Values(
        ColumnsCase{"OneRowWhenAllFit", {"HGET", "HGETALL"}, 80, "HGET  HGETALL\r\n"},
        // 7 + 2 + 6 + 2 + 6 + 2 + 6 = 31 columns; a fifth column would need 39.
        ColumnsCase{"DownThenAcrossAt40", kEleven, 40,
                    "LEXISTS  LLEN  LPUSH   LSET\r\n"
                    "LGET     LPOP  LRANGE  LTRIM\r\n"
                    "LINDEX   LPOS  LREM\r\n"},
        ColumnsCase{
            "EveryNameInOneRowAt80", kEleven, 80,
            "LEXISTS  LGET  LINDEX  LLEN  LPOP  LPOS  LPUSH  LRANGE  LREM  LSET  LTRIM\r\n"},
        ColumnsCase{
            "OneColumnWhenNarrow", {"HGET", "HGETALL", "HSET"}, 10, "HGET\r\nHGETALL\r\nHSET\r\n"},
        ColumnsCase{"ANameWiderThanTheTerminal", {"HGETALL", "HSET"}, 5, "HGETALL\r\nHSET\r\n"},
        ColumnsCase{"WideCharactersCountTwoColumns",
                    {"\u4e2d\u6587", "ab", "cd"},
                    9,
                    "\u4e2d\u6587  cd\r\nab\r\n"},
        ColumnsCase{"Nothing", {}, 80, ""}),
    tarvish::testing::CaseName());

struct CompletionCase {
  const char* name;
  std::string line;  // '|' marks the cursor
  std::string result;
  std::vector<std::string_view> candidates;
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTest, CompletesTheCommandWord) {
  std::string line = GetParam().line;
  const std::size_t cursor = line.find('|');
  line.erase(cursor, 1);
  const Completion completion = CompleteCommandWord(line, cursor, ConsoleCommandWords());
  std::string result = completion.line;
  result.insert(completion.cursor, "|");
  EXPECT_EQ(result, GetParam().result);
  EXPECT_EQ(completion.candidates, GetParam().candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompletionTest,
    ::testing::Values(
        CompletionCase{"OneMatchWithABlank", "LRA|", "LRANGE |", {}},
        CompletionCase{"CommandsOfTypedOperations", "lle|", "LLEN |", {}},
        CompletionCase{"AnyLetterCase", "hgeta|", "HGETALL |", {}},
        CompletionCase{"AsFarAsTheMatchesAgree", "hg|", "HGET|", {}},
        CompletionCase{"CandidatesWhenNoLetterCanBeAdded", "HGET|", "HGET|", {"HGET", "HGETALL"}},
        CompletionCase{"SeveralCandidatesSorted",
                       "L|",
                       "L|",
                       {"LEXISTS", "LGET", "LINDEX", "LLEN", "LPOP", "LPOS", "LPUSH", "LRANGE",
                        "LREM", "LSET", "LTRIM"}},
        CompletionCase{"AfterLeadingBlanks", "  ping|", "  PING |", {}},
        CompletionCase{"BeforeTheArguments", "rpu| x", "RPUSH| x", {}},
        CompletionCase{"ExactNameBeforeArguments", "bgsav| x", "BGSAVE| x", {}},
        CompletionCase{"NoMatch", "FOO|", "FOO|", {}},
        CompletionCase{"NotInTheArguments", "SET k|", "SET k|", {}},
        CompletionCase{"NotInsideTheWord", "LR|A", "LR|A", {}},
        CompletionCase{"NotOnAnEmptyLine", "  |", "  |", {}}),
    tarvish::testing::CaseName());

TEST(CharacterWidth, OfSomeCharacters) {
  EXPECT_EQ(CharacterWidth(U'a'), 1);
  EXPECT_EQ(CharacterWidth(U'\u00FC'), 1);
  EXPECT_EQ(CharacterWidth(U'\u20AC'), 1);      // ambiguous width: one column
  EXPECT_EQ(CharacterWidth(U'\u0301'), 0);      // combining acute accent (Mn)
  EXPECT_EQ(CharacterWidth(U'\u20DD'), 0);      // combining enclosing circle (Me)
  EXPECT_EQ(CharacterWidth(U'\u4E2D'), 2);      // CJK ideograph
  EXPECT_EQ(CharacterWidth(U'\uFF21'), 2);      // fullwidth A
  EXPECT_EQ(CharacterWidth(U'\U0001F600'), 2);  // emoji
  EXPECT_EQ(CharacterWidth(U'\U0003FFFD'), 2);  // unassigned, in plane 3
  EXPECT_EQ(CharacterWidth(U'\uFF61'), 1);      // halfwidth
  EXPECT_EQ(TextWidth("a\xE4\xB8\xAD"
                      "e\xCC\x81"),
            4u);
}

// Every line of the Unicode data that names a width: W and F take two columns, combining marks
// none, everything else one.
TEST(CharacterWidth, AgreesWithTheUnicodeData) {
  std::ifstream data("/usr/share/unicode/EastAsianWidth.txt");
  if (!data) GTEST_SKIP() << "EastAsianWidth.txt is not installed";
  const std::regex line(R"(^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+)\s*#\s*(\w\w))");
  int checked = 0;
  for (std::string text; std::getline(data, text);) {
    std::smatch match;
    if (!std::regex_search(text, match, line)) continue;
    const auto first = static_cast<char32_t>(std::stoul(match[1], nullptr, 16));
    const auto last =
        match[2].matched ? static_cast<char32_t>(std::stoul(match[2], nullptr, 16)) : first;
    const bool mark = match[4] == "Mn" || match[4] == "Me";
    const bool wide = match[3] == "W" || match[3] == "F";
    const int expected = mark ? 0 : wide ? 2 : 1;
    for (char32_t c = first; c <= last; ++c) {
      ASSERT_EQ(CharacterWidth(c), expected) << std::hex << static_cast<unsigned>(c);
      ++checked;
    }
  }
  EXPECT_GT(checked, 100000);
}

TEST(Advance, WrapsAtTheLastColumnAndMovesAWideCharacterThatDoesNotFit) {
  EXPECT_EQ(Advance({}, "abcd", 4), (ScreenPosition{0, 4}));  // full: the next starts a row
  EXPECT_EQ(Advance({}, "abcde", 4), (ScreenPosition{1, 1}));
  // Three columns used, a wide character needs two: it goes to the next row.
  EXPECT_EQ(Advance({}, "abc\xE4\xB8\xAD", 4), (ScreenPosition{1, 2}));
  EXPECT_EQ(Advance({}, "ab\xE4\xB8\xAD", 4), (ScreenPosition{0, 4}));
  EXPECT_EQ(Advance({0, 4}, "e\xCC\x81", 4), (ScreenPosition{1, 1}));
}

// A wide character that does not fit in the rest of the row is shown at the start of the next;
// the cursor before it stands there too, not in the column left empty.
TEST(LineView, CursorBeforeAWrappedWideCharacterStandsOnItsRow) {
  LineView view(6);
  std::string out;
  view.Append(out, "> abc\xE4\xB8\xAD");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{1, 2}));
  out.clear();
  view.MoveCursor(out, "> ", "abc\xE4\xB8\xAD", 3);
  EXPECT_EQ(out, "\r");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{1, 0}));
  out.clear();
  view.Redraw(out, "> ", "abc\xE4\xB8\xAD", 3);
  EXPECT_EQ(out, "\x1b[1A\r\x1b[J> abc\xE4\xB8\xAD\r");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{1, 0}));
}

// Control characters in the line take the columns of their escapes.
TEST(LineView, ShowsControlsAsEscapes) {
  LineView view(8);
  std::string out;
  view.Append(out, "> a\tb");
  EXPECT_EQ(out, "> a\\x09b\r\n");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{1, 0}));
  out.clear();
  view.Redraw(out, "> ", "a\tb", 1);
  EXPECT_EQ(out, "\x1b[1A\r\x1b[J> a\\x09b\r\n\x1b[1A\r\x1b[3C");
}

TEST(LineView, AppendsAndLeavesAFullRowAtOnce) {
  LineView view(6);
  std::string out;
  view.Append(out, "> ");
  view.Append(out, "abcd");  // fills the row: the cursor goes to the next one at once
  EXPECT_EQ(out, "> abcd\r\n");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{1, 0}));
  out.clear();
  view.Leave(out, "> ", "abcd");  // already on a fresh row
  EXPECT_EQ(out, "");
}

TEST(LineView, RedrawsAWrappedLineAndPlacesTheCursor) {
  LineView view(6);
  std::string out;
  view.Append(out, "> abcdefgh");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{1, 4}));
  out.clear();
  // Back to the prompt's row, clear below, draw, then up one row and to column 3.
  view.Redraw(out, "> ", "abXcdefgh", 1);
  EXPECT_EQ(out, "\x1b[1A\r\x1b[J> abXcdefgh\x1b[1A\r\x1b[3C");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{0, 3}));
  out.clear();
  view.MoveCursor(out, "> ", "abXcdefgh", 9);
  EXPECT_EQ(out, "\x1b[1B\r\x1b[5C");
  out.clear();
  view.Leave(out, "> ", "abXcdefgh");
  EXPECT_EQ(out, "\r\n");
  EXPECT_EQ(view.Cursor(), (ScreenPosition{}));
}

}  // namespace
}  // namespace tarvish::cli
