// The encoding of arguments read back by the development server's inline parser: every value
// without CR, LF or NUL comes back as exactly one argument equal to the value (ill-formed UTF-8
// as U+FFFD; in the raw-words form a well-formed pre-quoted token as its unquoted inside), and
// a list of arguments comes back as exactly as many arguments, in both forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CommandEncoding.h"
#include "InlineParser.h"
#include "NastyValues.h"
#include "ReferenceEncoder.h"
#include "Visible.h"

namespace tarvish::testing {
namespace {

// Splits the line as the server would; the line end is not part of what it parses.
std::optional<std::vector<std::string>> ReadBack(std::string_view command,
                                                 std::span<const std::string_view> args,
                                                 ArgumentForm form) {
  std::string line;
  AppendCommandLine(line, command, args, form);
  EXPECT_TRUE(line.ends_with("\r\n"));
  line.resize(line.size() - 2);
  return devserver::SplitInlineArguments(line);
}

// The encoding of one argument in the form.
std::string Encoded(std::string_view value, ArgumentForm form) {
  std::string out;
  AppendEncodedArgument(out, value, form);
  return out;
}

constexpr ArgumentForm kForms[] = {ArgumentForm::kWords, ArgumentForm::kData};

void ExpectReadsBackAsItself(std::string_view value) {
  const std::string_view args[] = {value};
  for (const ArgumentForm form : kForms) {
    const auto read = ReadBack("SET", args, form);
    ASSERT_TRUE(read.has_value()) << "unbalanced quotes for " << Visible(value);
    ASSERT_EQ(read->size(), 2u) << Visible(value);
    EXPECT_EQ((*read)[0], "SET");
    EXPECT_EQ(Visible((*read)[1]), Visible(ExpectedReadBack(value, form)))
        << "value " << Visible(value) << " encoded " << Visible(Encoded(value, form));
    // Whatever the form, no argument reaches the server holding a line break.
    EXPECT_EQ((*read)[1].find_first_of("\r\n"), std::string::npos) << Visible(value);
  }
}

TEST(EncodingProperty, EveryNastyValueReadsBackAsOneEqualArgument) {
  for (const std::string& value : NastyValues()) ExpectReadsBackAsItself(value);
}

// Random values over an alphabet of the characters that matter to the grammar.
class NastyGenerator {
 public:
  explicit NastyGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Value() {
    std::string value;
    const std::uint32_t length = Next(10);
    for (std::uint32_t i = 0; i < length; ++i) {
      static constexpr std::string_view kAlphabet[] = {" ",
                                                       "\t",
                                                       "\v",
                                                       "\f",
                                                       "\"",
                                                       "'",
                                                       "\\",
                                                       "x",
                                                       "n",
                                                       "1",
                                                       "F",
                                                       "a",
                                                       "\"",
                                                       "\\",
                                                       "\xC3\xA9",
                                                       "\xE2\x82\xAC",
                                                       "\xF0\x9F\x98\x80",
                                                       "\\\"",
                                                       "\\x",
                                                       "\\r",
                                                       "\\n",
                                                       "\\x0d",
                                                       "\\x0A",
                                                       "\xFF",
                                                       "\xE2\x82"};
      value += kAlphabet[Next(std::size(kAlphabet))];
    }
    // Often make it look pre-quoted, well-formed or not.
    if (Next(3) == 0) value = '"' + value + '"';
    return value;
  }

  std::uint32_t Next(std::size_t bound) { return static_cast<std::uint32_t>(random_() % bound); }

 private:
  std::mt19937 random_;  // its sequence is fixed by the standard, so runs repeat exactly
};

TEST(EncodingProperty, RandomValuesReadBackAsOneEqualArgument) {
  NastyGenerator generator(20240611);
  int quotedTokens = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string value = generator.Value();
    if (IsQuotedToken(value)) ++quotedTokens;
    ExpectReadsBackAsItself(value);
    if (HasFailure()) return;
  }
  // The generator has to reach the pre-quoted branch often enough to prove it.
  EXPECT_GT(quotedTokens, 1000);
}

TEST(EncodingProperty, ArgumentListsReadBackAsManyArgumentsAsGiven) {
  NastyGenerator generator(7);
  const std::vector<std::string>& table = NastyValues();
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::string> values(generator.Next(7));
    for (std::string& value : values) {
      value = generator.Next(2) == 0 ? table[generator.Next(table.size())] : generator.Value();
    }
    const std::vector<std::string_view> args(values.begin(), values.end());
    for (const ArgumentForm form : kForms) {
      // The line is the name and each argument's own encoding, whichever way it was built.
      std::string expectedLine = "HMSET";
      for (const std::string& value : values) expectedLine += ' ' + Encoded(value, form);
      std::string line;
      AppendCommandLine(line, "hmset", args, form);
      ASSERT_EQ(line, expectedLine + "\r\n");
      const auto read = ReadBack("HMSET", args, form);
      ASSERT_TRUE(read.has_value());
      ASSERT_EQ(read->size(), values.size() + 1);
      for (std::size_t j = 0; j < values.size(); ++j) {
        ASSERT_EQ((*read)[j + 1], ExpectedReadBack(values[j], form)) << Visible(values[j]);
      }
    }
  }
}

// ---- The builder against the reference encoder ----

// The line the builder appends after a queued line, or that it refused ("refused"), beside the
// reference encoder's. Both must write the same bytes and refuse the same lines, leaving what
// was there before untouched. The reference also takes the strings themselves, as it did; the
// builder takes views of them, as ExecuteCommand makes them.
template <typename Arg>
void ExpectSameAsReference(std::string_view command, std::span<const Arg> args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  for (const ArgumentForm form : kForms) {
    const auto build = [&](auto append) {
      std::string out = "GET queued\r\n";
      try {
        append(out);
      } catch (const std::invalid_argument&) {
        return out + "refused";
      }
      return out;
    };
    const std::string line =
        build([&](std::string& out) { AppendCommandLine(out, command, views, form); });
    const std::string expected =
        build([&](std::string& out) { reference::AppendCommandLine(out, command, args, form); });
    ASSERT_EQ(Visible(line), Visible(expected)) << "command " << Visible(command);
  }
}

// Names that the server would split, skip, unquote or refuse, and plain ones in any case.
const std::vector<std::string>& NastyNames() {
  static const std::vector<std::string> names = {"SET",
                                                 "set",
                                                 "HmSeT",
                                                 "",
                                                 " ",
                                                 "\t",
                                                 "\v",
                                                 "\fSET",
                                                 "SET\v",
                                                 "it's",
                                                 "a\"b",
                                                 "SET k",
                                                 "\\",
                                                 "x",
                                                 "\xC3\xA9",
                                                 "\xFF\xFE",
                                                 "GET\r",
                                                 "GET\n",
                                                 std::string("G\0T", 3)};
  return names;
}

TEST(EncodingDifferential, NastyValuesAndNamesGiveTheReferenceEncodersBytes) {
  std::vector<std::string> values = NastyValues();
  values.insert(values.end(), {"", "plain", "a\rb", "a\nb", std::string("a\0b", 3), "\vx", "\fx"});
  for (const std::string& name : NastyNames()) {
    EXPECT_EQ(IsQueueBypassCommand(name), reference::IsQueueBypassCommand(name)) << Visible(name);
    ExpectSameAsReference(name, std::span<const std::string_view>());
    for (const std::string& value : values) {
      const std::string_view one[] = {value};
      ExpectSameAsReference(name, std::span<const std::string_view>(one));
      const std::string_view afterPlain[] = {"key", value};
      ExpectSameAsReference(name, std::span<const std::string_view>(afterPlain));
      const std::string owned[] = {value, "value"};
      ExpectSameAsReference(name, std::span<const std::string>(owned));
      if (HasFailure()) return;
    }
  }
  for (const std::string name : {"PING", "ping", "Auth", "quit", "QUITS", "PIN", "P\xC3\x8dNG"}) {
    EXPECT_EQ(IsQueueBypassCommand(name), reference::IsQueueBypassCommand(name)) << name;
  }
}

TEST(EncodingDifferential, GeneratedValuesAndListsGiveTheReferenceEncodersBytes) {
  NastyGenerator generator(20261220);
  const std::vector<std::string>& names = NastyNames();
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::string> values(generator.Next(5));
    for (std::string& value : values) value = generator.Value();
    const std::vector<std::string_view> views(values.begin(), values.end());
    const std::string& name =
        generator.Next(4) == 0 ? names[generator.Next(names.size())] : std::string("set");
    ExpectSameAsReference(name, std::span<const std::string_view>(views));
    ExpectSameAsReference(name, std::span<const std::string>(values));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tarvish::testing
