/*
 * Checks how commands become request bytes, comparing each result byte for byte with text written
 * out by hand. The tables run from a single argument, through whole inline lines, to words that
 * switch to the array form, and smaller tests cover the predicates and the fixed-size command
 * name. Lines are built both into a std::string and into a LineBuffer, and the two must agree.
 * Output is appended after bytes already there, which shows that earlier lines survive, also when
 * a command is refused with an exception.
 */
#include "CommandEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CaseName.h"
#include "Visible.h"

namespace tarvish::testing {
namespace {

// A failing case is shown by its name.
using tarvish::testing::PrintTo;

// The name becomes part of the test's name, so it may hold letters, digits and underscores only
// and must be unique within its suite. An absent asData means that both forms give the same bytes.
struct EncodingCase {
  const char* name;
  std::string value;
  std::string encoded;                               // in the kWords form of raw commands
  std::optional<std::string> asData = std::nullopt;  // in the kData form, where it differs
};

class ArgumentEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Encodes the same value in both forms. The text in front shows that the function appends and adds
// no separator of its own.
TEST_P(ArgumentEncoding, EncodesByteExact) {
  const EncodingCase& c = GetParam();
  std::string out = "SET k ";
  AppendEncodedArgument(out, c.value);
  EXPECT_EQ(out, "SET k " + c.encoded);
  const std::string data = c.asData.value_or(c.encoded);
  // Starts afresh, since the string still holds the result of the first form.
  out = "SET k ";
  AppendEncodedArgument(out, c.value, ArgumentForm::kData);
  EXPECT_EQ(out, "SET k " + data);
}

// A word is wrapped in double quotes when it holds a blank or a quote of either kind, and inside
// them backslashes and double quotes are escaped. Outside quotes a backslash is an ordinary byte,
// so C:\dir goes out as it is. The pre-quoted cases differ by form: "hello" passes as a raw word,
// but as data becomes "\"hello\"", so that its quotes arrive too. In "\\r" the backslash itself is
// escaped and the r is just a letter, so it may pass.
INSTANTIATE_TEST_SUITE_P(
    ValuesThatAlreadyArriveIntactKeepTheirBytes, ArgumentEncoding,
    ::testing::Values(
        EncodingCase{"Plain", "v", "v"}, EncodingCase{"Backslash", R"(C:\dir)", R"(C:\dir)"},
        EncodingCase{"TrailingBackslash", R"(back\)", R"(back\)"},
        EncodingCase{"Apostrophe", "it's", R"("it's")"},
        EncodingCase{"QuotesWithBlanks", R"(say "hi" now)", R"("say \"hi\" now")"},
        // Pre-quoted words pass in raw commands only; data keeps its quotes.
        EncodingCase{"PreQuoted", R"("hello world")", R"("hello world")", R"("\"hello world\"")"},
        EncodingCase{"PreQuotedJsonString", R"("hello")", R"("hello")", R"("\"hello\"")"},
        EncodingCase{"PreQuotedWithEscapedQuote", R"("a\"b")", R"("a\"b")", R"("\"a\\\"b\"")"},
        EncodingCase{"PreQuotedEmpty", R"("")", R"("")", R"("\"\"")"},
        EncodingCase{"PreQuotedEscapedBackslash", R"("a\\")", R"("a\\")", R"("\"a\\\\\"")"},
        EncodingCase{"PreQuotedEscapedBackslashBeforeR", R"("\\r")", R"("\\r")", R"("\"\\\\r\"")"},
        EncodingCase{"VerticalTabInside", "x\vy\f", "x\vy\f"},
        EncodingCase{"Utf8", "h\xC3\xA9llo", "h\xC3\xA9llo"},
        EncodingCase{"Utf8WithBlank", "h\xC3\xA9 w", "\"h\xC3\xA9 w\""},
        // Only well-formed UTF-8 goes out.
        EncodingCase{"IllFormedUtf8", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        EncodingCase{"CutCharacterWithBlank", "a \xC3", "\"a \xEF\xBF\xBD\""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// None of these sets asData: they are not well-formed quoted words, or hold an escape for CR or
// LF, so a raw command wraps them just as data is wrapped. For C:\new dir the doubled backslash
// matters, since inside quotes a single one before the n would be read as a line feed. A vertical
// tab or form feed calls for quotes at the start of a word, though not in its middle.
INSTANTIATE_TEST_SUITE_P(
    ValuesThatWouldNotArriveIntactAreWrapped, ArgumentEncoding,
    ::testing::Values(
        EncodingCase{"Empty", "", R"("")"},
        EncodingCase{"LoneQuoteInWord", R"(ab"c)", R"("ab\"c")"},
        EncodingCase{"SayHiWithoutBlank", R"(say"hi)", R"("say\"hi")"},
        EncodingCase{"BlankAndBackslash", R"(a b\c)", R"("a b\\c")"},
        EncodingCase{"BackslashNBecomesNoLineFeed", R"(C:\new dir)", R"("C:\\new dir")"},
        EncodingCase{"Tab", "a\tb", "\"a\tb\""},
        EncodingCase{"TabsThatLookLikeOptions", "a\tEX\t100", "\"a\tEX\t100\""},
        EncodingCase{"TwoQuotedWords", R"("a" "b")", R"("\"a\" \"b\"")"},
        EncodingCase{"BackslashBeforeClosingQuote", R"("a\")", R"("\"a\\\"")"},
        EncodingCase{"UnescapedQuoteInside", R"("a"b")", R"("\"a\"b\"")"},
        EncodingCase{"LoneQuote", R"(")", R"("\"")"},
        EncodingCase{"QuoteOnlyAtStart", R"("abc)", R"("\"abc")"},
        EncodingCase{"QuoteInMidWordWithBlank", R"(a"b c")", R"("a\"b c\"")"},
        EncodingCase{"SingleQuoted", "'x'", R"("'x'")"},
        EncodingCase{"LeadingVerticalTab", "\vx", "\"\vx\""},
        EncodingCase{"LeadingFormFeed", "\fx", "\"\fx\""}, EncodingCase{"OnlyBlank", " ", R"(" ")"},
        // Escapes that the server would turn into CR or LF.
        EncodingCase{"PreQuotedWithCrLfEscapes", R"("email:1\r\n+email:999")",
                     R"("\"email:1\\r\\n+email:999\"")"},
        EncodingCase{"PreQuotedWithHexLineFeed", R"("a\x0Ab")", R"("\"a\\x0Ab\"")"},
        EncodingCase{"PreQuotedWithHexCarriageReturn", R"("a\x0db")", R"("\"a\\x0db\"")"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ArgumentEncoding, RefusesLineBreaksAndNulAndAppendsNothing) {
  // The two strings with explicit or added bytes matter most: the length of 3 keeps the NUL in the
  // value, and the last value shows that being quoted already does not let a raw line feed
  // through.
  for (const std::string& value : {std::string("a\rb"), std::string("a\nb"), std::string("\r\n"),
                                   std::string("a\0b", 3), std::string("\"a\nb\"")}) {
    std::string out = "kept";
    EXPECT_THROW(AppendEncodedArgument(out, value), std::invalid_argument);
    // The check comes before any output, or the output is taken back. Either way a caller can go
    // on using the string after the exception.
    EXPECT_EQ(out, "kept");
  }
}

TEST(IsQuotedToken, AcceptsOnlyOneWellFormedToken) {
  EXPECT_TRUE(IsQuotedToken(R"("")"));
  EXPECT_TRUE(IsQuotedToken(R"("a b")"));
  // The first backslash escapes the second, so the quote after them is free to close the word.
  // Compare the single backslash refused below, which uses up the closing quote.
  EXPECT_TRUE(IsQuotedToken(R"("\\")"));
  EXPECT_TRUE(IsQuotedToken(R"("\"\"")"));
  EXPECT_TRUE(IsQuotedToken(R"("\x41")"));
  // A lone quote cannot serve as both the opening and the closing one.
  EXPECT_FALSE(IsQuotedToken(R"(")"));
  EXPECT_FALSE(IsQuotedToken(R"("\")"));
  // Three backslashes pair up as an escaped backslash and an escaped quote, which leaves nothing
  // to close the word.
  EXPECT_FALSE(IsQuotedToken(R"("\\\")"));
  EXPECT_FALSE(IsQuotedToken(R"("a" "b")"));
  EXPECT_FALSE(IsQuotedToken(R"(a"")"));
  // The closing quote has to be the last byte. Here the word ends after two quotes and an a
  // follows.
  EXPECT_FALSE(IsQuotedToken(R"(""a)"));
  // No escape inside may become a CR or an LF on the server.
  for (const char* lineBreak :
       {R"("\r")", R"("\n")", R"("a\x0d")", R"("\x0Db")", R"("\x0a")", R"("\x0A")"}) {
    EXPECT_FALSE(IsQuotedToken(lineBreak)) << lineBreak;
  }
  // Nor a raw CR, LF or NUL, which no inline line carries, escaped or not.
  for (const std::string& token :
       {std::string("\"a\rb\""), std::string("\"\n\""), std::string("\"\\\0\"", 4)}) {
    EXPECT_FALSE(IsQuotedToken(token)) << Visible(token);
  }
  EXPECT_TRUE(IsQuotedToken(R"("\\r\\n")"));
  // The codes 0b and 1a each share a digit with 0a, the line feed, but are other bytes. The test
  // is on the value of the escape, not on how it looks.
  EXPECT_TRUE(IsQuotedToken(R"("\x0b\x1a\t")"));
  // A single hex digit stands before the closing quote. The scan must not take that quote for the
  // second digit, or it would find the word unclosed.
  EXPECT_TRUE(IsQuotedToken(R"("\x0")"));
}

// The arguments are views, so a case has to point them at text that lives as long as the tests do,
// as string literals do. The form comes last with a default, so that most cases can leave it out.
struct LineCase {
  const char* name;
  std::string command;
  std::vector<std::string_view> args;
  std::string line;
  ArgumentForm form = ArgumentForm::kWords;
};

// One instance per row of the table below; the row's name ends up in the test's name.
class CommandLine : public ::testing::TestWithParam<LineCase> {};

// Into a string and into the client's line buffer alike.
TEST_P(CommandLine, IsBuiltByteExact) {
  const LineCase& c = GetParam();
  // Stands for a line queued earlier. It must still be there, untouched, in front of the new one.
  std::string out = "PREVIOUS\r\n";
  AppendCommandLine(out, c.command, c.args, c.form);
  EXPECT_EQ(out, "PREVIOUS\r\n" + c.line);
  LineBuffer buffer;
  buffer.append("PREVIOUS\r\n");
  AppendCommandLine(buffer, c.command, c.args, c.form);
  EXPECT_EQ(buffer.View(), "PREVIOUS\r\n" + c.line);
}

// Upper-casing of a name goes beyond ASCII: the bytes C3 A9 come out as C3 89. Blanks around a
// name or doubled inside it vanish, so " config  get " gives two words. An empty argument is
// written as "" because leaving it out would shift the later ones, and in HMSET would pair fields
// with the wrong values. Lengths of 8, 16, 17 and 40 bytes lie at and across the edges of 16-byte
// blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        LineCase{"NameUpperCasedArgumentsKept", "set", {"Key", "Value"}, "SET Key Value\r\n"},
        LineCase{"NoArguments", "ping", {}, "PING\r\n"},
        LineCase{"EmptyArgumentsStayInPlace",
                 "hmset",
                 {"k", "a", "", "b", "", "c", "x"},
                 "HMSET k a \"\" b \"\" c x\r\n"},
        LineCase{"QuotedArguments", "Set", {"my key", "it's"}, "SET \"my key\" \"it's\"\r\n"},
        LineCase{"NonAsciiName", "l\xC3\xA9", {"x"}, "L\xC3\x89 x\r\n"},
        // The name's words are split at blanks, each encoded like an argument: one word
        // whatever it holds.
        LineCase{"NameWithApostrophe", "it's", {}, "\"IT'S\"\r\n"},
        LineCase{"NameOfTwoWords", " config  get ", {"v"}, "CONFIG GET v\r\n"},
        LineCase{"NameWithDoubleQuote", "a\"b", {}, "\"A\\\"B\"\r\n"},
        LineCase{"NameBeginningWithVerticalTab", "\vset", {}, "\"\vSET\"\r\n"},
        LineCase{"IllFormedName", "\xFFget", {"k"}, "\xEF\xBF\xBDGET k\r\n"},
        LineCase{"IllFormedArgument", "set", {"k", "\xFE"}, "SET k \xEF\xBF\xBD\r\n"},
        // Raw words let a pre-quoted word through; data keeps the quotes as part of the value.
        LineCase{"PreQuotedWord", "set", {"j", "\"hello\""}, "SET j \"hello\"\r\n"},
        LineCase{"PreQuotedData",
                 "set",
                 {"j", "\"hello\""},
                 "SET j \"\\\"hello\\\"\"\r\n",
                 ArgumentForm::kData},
        // Plain lines across the vector blocks of the line builder, and bytes that it leaves to
        // the general path although they go out unchanged.
        LineCase{"NameOfSixteenLetters", "abcdefghijklmnop", {"x"}, "ABCDEFGHIJKLMNOP x\r\n"},
        LineCase{"NameOfSeventeenLetters", "abcdefghijklmnopq", {}, "ABCDEFGHIJKLMNOPQ\r\n"},
        LineCase{"WordsOfEightSixteenAndSeventeenBytes",
                 "rpush",
                 {"12345678", "abcdefghijklmnop", "abcdefghijklmnopq", "z"},
                 "RPUSH 12345678 abcdefghijklmnop abcdefghijklmnopq z\r\n"},
        LineCase{"LongWord",
                 "set",
                 {"k", "0123456789012345678901234567890123456789"},
                 "SET k 0123456789012345678901234567890123456789\r\n"},
        LineCase{"ControlsBackslashAndBangInsideAWord",
                 "set",
                 {"k", "a\x01\x1f\v\f\x7f\\b!"},
                 "SET k a\x01\x1f\v\f\x7f\\b!\r\n"},
        LineCase{
            "TabInTheLastByteOfABlock", "set", {"k", "0123456789\t"}, "SET k \"0123456789\t\"\r\n"},
        LineCase{"MixedCaseNameWithDigits", "hIncrBy2", {}, "HINCRBY2\r\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandLine, RefusesBadNamesLeavingTheBufferAsItWas) {
  struct Case {
    std::string command;
    std::vector<std::string_view> args;
  };
  // Some names are refused for having no word in them, others for a CR, LF or NUL. In the last row
  // the name and an argument are both bad, after a first word that could have been written
  // already.
  const Case cases[] = {
      {"", {}},
      {" ", {}},
      {"\t \v\f", {"x"}},
      {"SET\r", {"k", "v"}},
      {"SE\nT", {"k", "v"}},
      {std::string("SET\0", 4), {"k", "v"}},
      {"SET k\r", {"k", "v\r"}},
  };
  for (const Case& c : cases) {
    std::string out = "queued\r\n";
    EXPECT_THROW(AppendCommandLine(out, c.command, c.args), std::invalid_argument)
        << '"' << c.command << '"';
    // The queued line is intact and nothing follows it. A piece of the refused command would
    // become the start of the next line.
    EXPECT_EQ(out, "queued\r\n");
    LineBuffer buffer;
    buffer.append("queued\r\n");
    EXPECT_THROW(AppendCommandLine(buffer, c.command, c.args), std::invalid_argument);
    EXPECT_EQ(buffer.View(), "queued\r\n");
  }
}

// The client's line buffer at every fill around its first growth, through both of its line
// builders (a raw command's and a typed operation's): each line is the one built into a string,
// a refused line leaves the buffer as it was, and the room kept after the bytes is never lost
// (a line that ran past the room would leave Spare() wrapped around).
TEST(CommandLine, LineBufferGivesTheSameBytesAtEveryFill) {
  // One word fills a 16-byte block exactly and the other runs one byte over, the two lengths at
  // which copying by blocks goes wrong most easily.
  const std::string sixteen = "abcdefghijklmnop";
  const std::string seventeen = sixteen + "q";
  // The last list holds a CR and is the one that gets refused. The five words of sixteen bytes
  // make a long line that can cross the end of the room at many fills.
  const std::vector<std::vector<std::string_view>> argumentLists = {
      {},
      {"k", "value"},
      {"k", "", "v"},
      {"my key", "it's"},
      {sixteen, sixteen, sixteen, sixteen, sixteen},
      {"k", seventeen, "v"},
      {"k", "0123456789012345678901234567890123456789"},
      {"k", "v\r"},
  };
  for (std::size_t fill = 0; fill < 320; ++fill) {
    LineBuffer buffer;
    std::string expected(fill, 'x');
    // At fill 0 nothing is appended, so the first line goes into a buffer that has not been used
    // yet.
    if (fill > 0) buffer.append(expected);
    // The second round repeats the lists behind the bytes of the first, so each line is also built
    // at a much higher fill.
    for (int round = 0; round < 2; ++round) {
      for (const std::vector<std::string_view>& args : argumentLists) {
        // Runs one builder twice, first into a string, whose result is the reference, then into
        // the buffer. It is generic because the two targets have different types.
        const auto expect = [&](const auto& append) {
          std::string line = expected;
          // Called on the spot to turn the outcome into a flag. If the builder refuses, line still
          // equals expected, so the comparison below also proves that the buffer was left alone.
          const bool refused = [&] {
            try {
              append(line);
              return false;
            } catch (const std::invalid_argument&) {
              return true;
            }
          }();
          try {
            append(buffer);
            // Both targets must agree on refusal: reaching this line means the buffer accepted the
            // arguments, so the string must have accepted them too.
            EXPECT_FALSE(refused) << "fill " << fill;
          } catch (const std::invalid_argument&) {
            EXPECT_TRUE(refused) << "fill " << fill;
          }
          // The accepted line becomes part of the expected text, so the buffer keeps filling from
          // one check to the next.
          expected = line;
          ASSERT_EQ(buffer.View(), expected) << "fill " << fill;
          // Spare() is unsigned, so a line written past the room would turn it into a huge number.
          // The buffers here stay far below 1 MiB, which makes that bound enough to catch it.
          ASSERT_LT(buffer.Spare(), std::size_t{1} << 20) << "fill " << fill;
        };
        expect([&](auto& out) { AppendCommandLine(out, "hmset", args, ArgumentForm::kData); });
        expect([&](auto& out) {
          // The typed overload is used for the buffer alone. The string gets the same words
          // through the general builder in the data form, so this also shows that a typed
          // operation sends its arguments as data.
          if constexpr (std::is_same_v<std::decay_t<decltype(out)>, LineBuffer>) {
            AppendCommandLine(out, TypedWords{"HMSET", args});
          } else {
            AppendCommandLine(out, "HMSET", args, ArgumentForm::kData);
          }
        });
      }
    }
  }
}

// Words that go out byte for byte: inline where that keeps every byte, else as an array.
struct WordsCase {
  // Becomes part of the test's name. The words are owned strings, since some cases build theirs at
  // run time.
  const char* name;
  std::vector<std::string> words;
  std::string wire;
};

// A filler word with nothing in it that needs quoting, so its length in the line equals its length
// here.
std::string Inline(std::size_t bytes) {
  return std::string(bytes, 'i');
}

class CommandWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandWords, GoOutByteExact) {
  const WordsCase& c = GetParam();
  // The function takes views. They point into the parameter, which lives for the whole test.
  const std::vector<std::string_view> words(c.words.begin(), c.words.end());
  std::string out = "PREVIOUS\r\n";
  AppendCommandWords(out, words);
  EXPECT_EQ(Visible(out), Visible("PREVIOUS\r\n" + c.wire));
  LineBuffer buffer;
  buffer.append("PREVIOUS\r\n");
  AppendCommandWords(buffer, words);
  EXPECT_EQ(Visible(std::string(buffer.View())), Visible("PREVIOUS\r\n" + c.wire));
}

// Unlike a command line, the words here are not changed: the name keeps its case, FF FE is not
// replaced, and "q" is quoted once more so that its quotes arrive. The bound is 16384 bytes
// without the CR LF: "set " and 16380 bytes reach it exactly, and one byte more gives the array.
// With a trailing blank, 4 + 16379 + 2 quotes make 16385. The array form gives each word's length
// in bytes, which is why a CR, LF or NUL can stand in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandWords,
    ::testing::Values(
        WordsCase{"NameKeepsItsCase", {"config", "get", "x"}, "config get x\r\n"},
        WordsCase{"EmptyBlankQuotesAndTabAreQuotedInline",
                  {"set", "", "a b", R"("q")", "it's", "t\tb"},
                  R"(set "" "a b" "\"q\"" "it's" )"
                  "\"t\tb\"\r\n"},
        WordsCase{"IllFormedUtf8KeepsItsBytes", {"set", "\xFF\xFE"}, "set \xFF\xFE\r\n"},
        WordsCase{"LeadingFormFeed", {"\fx"}, "\"\fx\"\r\n"},
        WordsCase{"CarriageReturn", {"set", "a\rb"}, "*2\r\n$3\r\nset\r\n$3\r\na\rb\r\n"},
        WordsCase{"LineFeed", {"set", "\n"}, "*2\r\n$3\r\nset\r\n$1\r\n\n\r\n"},
        WordsCase{"Nul", {std::string("a\0b", 3)}, std::string("*1\r\n$3\r\na\0b\r\n", 13)},
        WordsCase{
            "LineOfTheLongestInline", {"set", Inline(16380)}, "set " + Inline(16380) + "\r\n"},
        WordsCase{"LineOfOneByteMore",
                  {"set", Inline(16381)},
                  "*2\r\n$3\r\nset\r\n$16381\r\n" + Inline(16381) + "\r\n"},
        // The quotes take the line over the bound.
        WordsCase{"QuotingMakesItTooLong",
                  {"set", Inline(16378) + " "},
                  "*2\r\n$3\r\nset\r\n$16379\r\n" + Inline(16378) + " \r\n"},
        WordsCase{"EmptyWordInTheArrayForm",
                  {"set", "", "\r"},
                  "*3\r\n$3\r\nset\r\n$0\r\n\r\n$1\r\n\r\r\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandWords, NoWordsAreRefusedLeavingTheBufferAsItWas) {
  std::string out = "queued\r\n";
  // Without words there is no command to write. An exception is raised instead of an empty line or
  // an array of no elements.
  EXPECT_THROW(AppendCommandWords(out, {}), std::invalid_argument);
  EXPECT_EQ(out, "queued\r\n");
  LineBuffer buffer;
  buffer.append("queued\r\n");
  EXPECT_THROW(AppendCommandWords(buffer, {}), std::invalid_argument);
  EXPECT_EQ(buffer.View(), "queued\r\n");
}

TEST(CommandName, HoldsTheNameAndItsLengthInOneBlock) {
  // Being constexpr, the name and its length are worked out at compile time.
  constexpr CommandName get = "GET";
  EXPECT_EQ(get.View(), "GET");
  // The block is 16 bytes: the three letters, twelve zeros, and the length 3 in the last byte. The
  // explicit 16 is needed because a view made from the literal alone would end at the first zero.
  EXPECT_EQ(std::string_view(get.Block(), CommandName::kBlock),
            std::string_view("GET\0\0\0\0\0\0\0\0\0\0\0\0\x03", 16));
  // Fifteen letters are the most that fit, because the sixteenth byte is taken by the length.
  constexpr CommandName longest = "ABCDEFGHIJKLMNO";
  EXPECT_EQ(longest.View(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(longest.size(), 15U);
}

// Only a-z and A-Z pair up: the bytes that differ from a letter by the case bit alone ('@' and
// '`', '[' and '{', '^' and '~'), non-ASCII letters and lengths stay apart.
TEST(EqualsIgnoringAsciiCase, PairsAsciiLettersOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"exit", "EXIT", true},
      {"hGetAll", "HgETaLL", true},
      {"a1_-z", "A1_-Z", true},
      {"\xC3\xA9", "\xC3\xA9", true},
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      {"\xC3\xA9", "\xC3\x89", false},  // e acute and E acute: only ASCII case is ignored
      {"EXIT", "EXI", false},
      {"EXIT", "EXIT ", false},
      {"EXIT", "EXIS", false},
  };
  // Each pair is compared in both orders, since a fault in folding one side only would show in one
  // order and not in the other.
  for (const Case& c : cases) {
    const std::string pair = ::testing::PrintToString(c.a) + " ~ " + ::testing::PrintToString(c.b);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << pair;
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << pair;
  }
}

TEST(QueueBypass, IsExactlyPingAuthOrQuitInAnyAsciiCase) {
  // Four letters in any mix of case, as a caller may type them; the name is not upper-cased before
  // this check.
  for (const char* word : {"PING", "ping", "Ping", "pInG", "AUTH", "auth", "QUIT", "Quit"}) {
    EXPECT_TRUE(IsQueueBypassCommand(word)) << word;
  }
  for (const char* word :
       {"PINGS", "PIN", "PONG", "QUITE", "", " PING", "PING ", "P\xC3\x8DNG", "AUTH\t", "AUT"}) {
    EXPECT_FALSE(IsQueueBypassCommand(word)) << word;
  }
}

}  // namespace
}  // namespace tarvish::testing
