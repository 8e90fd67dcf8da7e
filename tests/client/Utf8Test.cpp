/*
 * Checks the UTF-8 helpers from both directions: decoding bytes with replacement of ill-formed
 * parts, and encoding code points. Tables pair inputs with exact results, while loops cover each
 * lead byte, a bad byte at each position and each cut of a text. The helpers are also held against
 * one another: validity must agree with decoding that changes nothing, announced lengths with
 * encoded sizes, and the piecewise check with the check of the whole text.
 */
#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"

namespace tarvish::testing {
namespace {

// A failing case is shown by its name.
using tarvish::testing::PrintTo;

// U+FFFD in UTF-8, the replacement character. It is three bytes long, so a decoded text can be
// longer than its input.
const std::string kFffd = "\xEF\xBF\xBD";

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A row needs no flag for validity: expected equals input exactly when the input is well-formed.
struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class DecodeUtf8Table : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Table, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeUtf8(c.input), c.expected);
  // Starts from text that is not empty, so an append that cleared or overwrote its target would
  // fail.
  std::string appended = "pre";
  AppendDecodedUtf8(appended, c.input);
  EXPECT_EQ(appended, "pre" + c.expected);
  // Decoding leaves valid text as it is and must change ill-formed text, since its result is
  // always valid.
  EXPECT_EQ(IsValidUtf8(c.input), c.input == c.expected);
}

// In StandardTruncatedSequences, F1 80 80, E1 80 and C2 are each the start of a character that
// breaks off, so three replacements come before "b". In StandardNonShortestForms no byte can be
// joined to the one before: C0 never begins a character, E0 needs A0 to BF next and F0 needs 90 to
// BF, which makes eight. NulIsValid passes its length because a plain literal would end at the
// NUL. Some literals are split because a hex escape takes in every hex digit after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8Table,
    ::testing::Values(
        DecodeCase{"Empty", "", ""}, DecodeCase{"Ascii", "+OK\r\n", "+OK\r\n"},
        DecodeCase{"NulIsValid", std::string("a\0b", 3), std::string("a\0b", 3)},
        DecodeCase{"TwoByte", "\xC3\xA9", "\xC3\xA9"},
        DecodeCase{"ThreeByte", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        DecodeCase{"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        DecodeCase{"LowestThreeByte", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        DecodeCase{"LastBeforeSurrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        DecodeCase{"FirstAfterSurrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
        DecodeCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // The examples of U+FFFD substitution in the Unicode standard (chapter 3).
        DecodeCase{"StandardTruncatedSequences",
                   "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                   "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
        DecodeCase{"StandardNonShortestForms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41",
                   Repeat(kFffd, 8) + "A"},
        DecodeCase{"StandardSurrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41",
                   Repeat(kFffd, 8) + "A"},
        DecodeCase{"StandardOutOfRange", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
                   Repeat(kFffd, 5) + "A" + kFffd + kFffd + "B"},
        DecodeCase{"StandardTruncatedMixed", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41",
                   Repeat(kFffd, 4) + "A"},
        // A character cut off at the end of a read is one ill-formed subsequence.
        DecodeCase{"CutTwoByteAtEnd", "ab\xC3", "ab" + kFffd},
        DecodeCase{"CutThreeByteAtEnd", "ab\xE2\x82", "ab" + kFffd},
        DecodeCase{"CutFourByteAtEnd", "ab\xF0\x9F\x98", "ab" + kFffd},
        DecodeCase{"OverlongTwoByte", "\xC1\xBF", kFffd + kFffd},
        DecodeCase{"OverlongThreeByte", "\xE0\x9F\xBF", Repeat(kFffd, 3)},
        DecodeCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", Repeat(kFffd, 4)},
        DecodeCase{"SurrogateD800", "\xED\xA0\x80", Repeat(kFffd, 3)},
        DecodeCase{"AboveMaximum", "\xF4\x90\x80\x80", Repeat(kFffd, 4)},
        DecodeCase{"LeadF5", "\xF5\x80\x80\x80", Repeat(kFffd, 4)},
        DecodeCase{"LoneContinuation", "a\x80z", "a" + kFffd + "z"},
        DecodeCase{"LeadFollowedByAscii", "\xC3z", kFffd + "z"},
        DecodeCase{"LeadFollowedByLead", "\xE2\xC3\xA9", kFffd + "\xC3\xA9"},
        // Bad bytes on each side of an eight-byte ASCII block.
        DecodeCase{"BadAfterLongAscii", "0123456789abcdef\xFF", "0123456789abcdef" + kFffd},
        DecodeCase{"BadInsideLongAscii",
                   "0123456\xFF"
                   "89abcdefg",
                   "0123456" + kFffd + "89abcdefg"},
        DecodeCase{"ValidAfterLongAscii",
                   "01234567\xC3\xA9"
                   "89abcdef",
                   "01234567\xC3\xA9"
                   "89abcdef"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The values stand on both sides of each change of length: 7F and 80, 7FF and 800, FFFF and 10000.
// The last three are the two ends of the surrogates and the first value above the range.
TEST(AppendUtf8, EncodesEachLengthAndReplacesWhatIsNoCodePoint) {
  struct Case {
    char32_t codePoint;
    std::string expected;
  };
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, kFffd},
      {0xDFFF, kFffd},
      {0x110000, kFffd},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, c.expected) << std::hex << static_cast<unsigned>(c.codePoint);
  }
}

// Short texts and the ends of longer ones are checked in pieces that overlap: a byte that is
// not ASCII is found wherever it is, in a text of any length.
TEST(IsValidUtf8, FindsAnIllFormedByteAtEveryPositionOfShortAndLongTexts) {
  // Every short length, and lengths about the steps of the long walks (64 and 128 bytes).
  std::vector<std::size_t> lengths;
  for (std::size_t length = 1; length <= 20; ++length) lengths.push_back(length);
  for (const std::size_t length : {63, 64, 65, 127, 128, 129, 191, 192, 255, 256, 300}) {
    lengths.push_back(length);
  }
  for (const std::size_t length : lengths) {
    const std::string ascii(length, 'k');
    EXPECT_TRUE(IsValidUtf8(ascii)) << "length " << length;
    for (std::size_t pos = 0; pos < length; ++pos) {
      // A fresh copy each time, so the text holds one bad byte and no more.
      std::string text = ascii;
      // FF occurs nowhere in well-formed UTF-8, so it is a fault whatever stands beside it.
      text[pos] = '\xFF';
      EXPECT_FALSE(IsValidUtf8(text)) << "length " << length << ", position " << pos;
      // At the last position pos + 1 equals the length, for which substr gives an empty string and
      // does not throw.
      EXPECT_EQ(DecodeUtf8(text), ascii.substr(0, pos) + kFffd + ascii.substr(pos + 1))
          << "length " << length << ", position " << pos;
    }
  }
}

// The characters begin at offsets 0, 1, 3 and 6, and the text is 10 bytes long. The offsets given
// to CodePointAt are all starts of characters.
TEST(CodePoints, ReadsFirstAndLastCodePointOfValidText) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  const DecodedCodePoint first = CodePointAt(text, 0);
  EXPECT_EQ(first.value, U'a');
  EXPECT_EQ(first.length, 1u);
  const DecodedCodePoint second = CodePointAt(text, 1);
  EXPECT_EQ(second.value, 0xE9u);
  EXPECT_EQ(second.length, 2u);
  const DecodedCodePoint third = CodePointAt(text, 3);
  EXPECT_EQ(third.value, 0x20ACu);
  EXPECT_EQ(third.length, 3u);
  const DecodedCodePoint last = LastCodePoint(text);
  EXPECT_EQ(last.value, 0x1F600u);
  EXPECT_EQ(last.length, 4u);
  // The first six bytes end just after the euro sign, so a three-byte character is now the last
  // one.
  EXPECT_EQ(LastCodePoint(std::string_view(text).substr(0, 6)).value, 0x20ACu);
  EXPECT_EQ(LastCodePoint("\xC3\xA9").value, 0xE9u);
  EXPECT_EQ(LastCodePoint("z").value, U'z');
}

TEST(Utf8SequenceLength, OfEveryLeadByte) {
  for (int byte = 0; byte < 256; ++byte) {
    // Zero remains for bytes that begin no character: continuation bytes 80 to BF, C0 and C1,
    // which could only start overlong forms, and F5 to FF.
    std::size_t expected = 0;
    if (byte < 0x80) expected = 1;
    if (byte >= 0xC2 && byte <= 0xDF) expected = 2;
    if (byte >= 0xE0 && byte <= 0xEF) expected = 3;
    if (byte >= 0xF0 && byte <= 0xF4) expected = 4;
    // Where char is signed, bytes from 80 up arrive as negative values, and the function has to
    // class them all the same.
    EXPECT_EQ(Utf8SequenceLength(static_cast<char>(byte)), expected) << byte;
  }
}

// The length a lead byte announces is the length of every encoding that begins with it.
TEST(Utf8SequenceLength, IsTheLengthOfTheEncoding) {
  // Takes every code point of one or two bytes, then each 61st, which keeps the loop short and
  // still reaches the three- and four-byte lengths.
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 61)) {
    // Surrogates would be encoded as U+FFFD and so say nothing about a length of their own.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string encoded;
    AppendUtf8(encoded, c);
    ASSERT_EQ(Utf8SequenceLength(encoded.front()), encoded.size())
        << std::hex << static_cast<unsigned>(c);
  }
}

// Texts checked piece by piece, as the reads of an exchange bring them: whatever the cuts, the
// check says what IsValidUtf8 says of the whole.
struct PieceCheckCase {
  const char* name;
  std::string text;
  // What IsValidUtf8 must say of the whole text; the cut test asserts this before it tries any
  // cut.
  bool valid;
};

class Utf8CheckTable : public ::testing::TestWithParam<PieceCheckCase> {};

// The rows with a hundred ASCII bytes put the character or the fault far into the text, and
// CutAtTheEnd stays invalid because no later piece completes it.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8CheckTable,
    ::testing::Values(
        PieceCheckCase{"Ascii", "$5\r\nhello\r\n", true},
        PieceCheckCase{"EveryLength", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true},
        PieceCheckCase{"FourByteCharactersInARow", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
        PieceCheckCase{"LongAsciiThenACharacter", std::string(100, 'v') + "\xE2\x82\xAC", true},
        PieceCheckCase{"IllFormedByte",
                       "ab\xFF"
                       "cd",
                       false},
        PieceCheckCase{"CutAtTheEnd", "abc\xE2\x82", false},
        PieceCheckCase{"LeadWithoutItsBytes",
                       "a\xE2"
                       "bc",
                       false},
        PieceCheckCase{"Overlong", "a\xE0\x80\x80", false},
        PieceCheckCase{"Surrogate", "a\xED\xA0\x80", false},
        PieceCheckCase{"AboveTheLastCodePoint", "a\xF4\x90\x80\x80", false},
        PieceCheckCase{"LoneContinuation", "a\x80", false},
        PieceCheckCase{"IllFormedAfterLongAscii", std::string(100, 'v') + "\xC0\xAF", false}),
    CaseName());

TEST_P(Utf8CheckTable, SaysWhatTheWholeCheckSaysAtEveryCut) {
  const PieceCheckCase& c = GetParam();
  ASSERT_EQ(IsValidUtf8(c.text), c.valid);
  // Runs up to and including the size, so the first cut has an empty first piece and the last an
  // empty second one.
  for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
    // A new check for each cut, since a check carries its state from one Add to the next and an
    // ill-formed byte spoils it for good.
    Utf8Check check;
    check.Add(std::string_view(c.text).substr(0, cut));
    check.Add(std::string_view(c.text).substr(cut));
    EXPECT_EQ(check.Valid(), c.valid) << "cut at " << cut;
  }
}

TEST_P(Utf8CheckTable, SaysWhatTheWholeCheckSaysOneByteAtATime) {
  const PieceCheckCase& c = GetParam();
  Utf8Check check;
  // The view points at the loop variable, which ends with each turn. The check has to keep what it
  // needs of an unfinished character itself, not a view of the piece.
  for (const char byte : c.text) check.Add(std::string_view(&byte, 1));
  EXPECT_EQ(check.Valid(), c.valid);
}

// A sequence that is cut is not valid until the piece that completes it comes.
TEST(Utf8Check, ACutSequenceIsNotValidUntilCompleted) {
  Utf8Check check;
  // Nothing added yet counts as valid, as the empty text does.
  EXPECT_TRUE(check.Valid());
  // F0 announces four bytes and two are here, so the check waits for two more.
  check.Add("ab\xF0\x9F");
  EXPECT_FALSE(check.Valid());
  check.Add("\x98");
  EXPECT_FALSE(check.Valid());
  // An empty piece neither completes nor spoils the character under way: the next byte still
  // finishes it.
  check.Add("");
  check.Add("\x80");
  EXPECT_TRUE(check.Valid());
  check.Add("\x80");  // a continuation byte with no lead: stays invalid whatever comes
  check.Add("ok");
  EXPECT_FALSE(check.Valid());
}

}  // namespace
}  // namespace tarvish::testing
