#include "CommandEncoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::testing {
namespace {

struct EncodingCase {
  const char* name;
  std::string value;
  std::string encoded;
};

class ArgumentEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ArgumentEncoding, EncodesByteExact) {
  EXPECT_EQ(QuoteIfNeeded(GetParam().value), GetParam().encoded);
  std::string out = "SET k ";
  AppendEncodedArgument(out, GetParam().value);
  EXPECT_EQ(out, "SET k " + GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    ValuesThatAlreadyArriveIntactKeepTheirBytes, ArgumentEncoding,
    ::testing::Values(EncodingCase{"Plain", "v", "v"},
                      EncodingCase{"Backslash", R"(C:\dir)", R"(C:\dir)"},
                      EncodingCase{"TrailingBackslash", R"(back\)", R"(back\)"},
                      EncodingCase{"Apostrophe", "it's", R"("it's")"},
                      EncodingCase{"QuotesWithBlanks", R"(say "hi" now)", R"("say \"hi\" now")"},
                      EncodingCase{"PreQuoted", R"("hello world")", R"("hello world")"},
                      EncodingCase{"PreQuotedWithEscapedQuote", R"("a\"b")", R"("a\"b")"},
                      EncodingCase{"PreQuotedEmpty", R"("")", R"("")"},
                      EncodingCase{"PreQuotedEscapedBackslash", R"("a\\")", R"("a\\")"},
                      EncodingCase{"VerticalTabInside", "x\vy\f", "x\vy\f"},
                      EncodingCase{"Utf8", "h\xC3\xA9llo", "h\xC3\xA9llo"},
                      EncodingCase{"Utf8WithBlank", "h\xC3\xA9 w", "\"h\xC3\xA9 w\""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ValuesThatWouldNotArriveIntactAreWrapped, ArgumentEncoding,
    ::testing::Values(EncodingCase{"Empty", "", R"("")"},
                      EncodingCase{"LoneQuoteInWord", R"(ab"c)", R"("ab\"c")"},
                      EncodingCase{"SayHiWithoutBlank", R"(say"hi)", R"("say\"hi")"},
                      EncodingCase{"BlankAndBackslash", R"(a b\c)", R"("a b\\c")"},
                      EncodingCase{"BackslashNBecomesNoLineFeed", R"(C:\new dir)",
                                   R"("C:\\new dir")"},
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
                      EncodingCase{"LeadingFormFeed", "\fx", "\"\fx\""},
                      EncodingCase{"OnlyBlank", " ", R"(" ")"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ArgumentEncoding, RefusesLineBreaksAndNulAndAppendsNothing) {
  for (const std::string& value : {std::string("a\rb"), std::string("a\nb"), std::string("\r\n"),
                                   std::string("a\0b", 3), std::string("\"a\nb\"")}) {
    std::string out = "kept";
    EXPECT_THROW(AppendEncodedArgument(out, value), std::invalid_argument);
    EXPECT_EQ(out, "kept");
  }
}

TEST(IsQuotedToken, AcceptsOnlyOneWellFormedToken) {
  EXPECT_TRUE(IsQuotedToken(R"("")"));
  EXPECT_TRUE(IsQuotedToken(R"("a b")"));
  EXPECT_TRUE(IsQuotedToken(R"("\\")"));
  EXPECT_TRUE(IsQuotedToken(R"("\"\"")"));
  EXPECT_TRUE(IsQuotedToken(R"("\x41")"));
  EXPECT_FALSE(IsQuotedToken(R"(")"));
  EXPECT_FALSE(IsQuotedToken(R"("\")"));
  EXPECT_FALSE(IsQuotedToken(R"("\\\")"));
  EXPECT_FALSE(IsQuotedToken(R"("a" "b")"));
  EXPECT_FALSE(IsQuotedToken(R"(a"")"));
  EXPECT_FALSE(IsQuotedToken(R"(""a)"));
}

struct LineCase {
  const char* name;
  std::string command;
  std::vector<std::string_view> args;
  std::string line;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, IsBuiltByteExact) {
  std::string out = "PREVIOUS\r\n";
  AppendCommandLine(out, GetParam().command, GetParam().args);
  EXPECT_EQ(out, "PREVIOUS\r\n" + GetParam().line);
  // The same line from owned strings.
  const std::vector<std::string> owned(GetParam().args.begin(), GetParam().args.end());
  std::string fromOwned;
  AppendCommandLine(fromOwned, GetParam().command, owned);
  EXPECT_EQ(fromOwned, GetParam().line);
}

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
        LineCase{"NonAsciiName", "l\xC3\xA9", {"x"}, "L\xC3\x89 x\r\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandLine, RefusesBadNamesAndArgumentsLeavingTheBufferAsItWas) {
  struct Case {
    std::string command;
    std::vector<std::string_view> args;
  };
  const Case cases[] = {
      {"", {}},
      {" ", {}},
      {"\t \v\f", {"x"}},
      {"SET\r", {"k", "v"}},
      {"SE\nT", {"k", "v"}},
      {std::string("SET\0", 4), {"k", "v"}},
      {"SET", {"k", "v\r"}},
      {"SET", {"k\n", "v"}},
      {"SET", {"k", std::string_view("v\0", 2)}},
      {"SET", {"k", "fine", "fine too", "bad\r\nQUIT"}},
  };
  for (const Case& c : cases) {
    std::string out = "queued\r\n";
    EXPECT_THROW(AppendCommandLine(out, c.command, c.args), std::invalid_argument)
        << '"' << c.command << '"';
    EXPECT_EQ(out, "queued\r\n");
  }
}

TEST(QueueBypass, IsExactlyPingAuthOrQuitInAnyAsciiCase) {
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
