/*
 * Supplies a fixed table of awkward argument values and predicts the text that reads back once one
 * has been encoded. The prediction decodes the value as UTF-8 first, and consults the inline
 * parser only for a quoted token in the kWords form. Any other value is expected back as its
 * decoded text.
 */
#include "NastyValues.h"

#include <optional>

#include <tarvish/TextRules.h>

#include "InlineParser.h"

namespace tarvish::testing {

const std::vector<std::string>& NastyValues() {
  // Built on the first call and then shared by later ones. In the raw literals a backslash stays a
  // backslash: the entry with a\nb holds a backslash and an n, so it adds no real line feed.
  static const std::vector<std::string> values = {
      "",
      "v",
      "a\tEX\t100",
      R"("a" "b")",
      R"(C:\new dir)",
      R"(C:\dir)",
      R"(say"hi)",
      R"(ab"c)",
      R"(a b\c)",
      "it's",
      R"(say "hi" now)",
      R"("hello world")",
      R"("a\")",
      R"(")",
      R"("")",
      R"("\"")",
      R"("\\")",
      R"("\x41\x4a")",
      R"("\xZZ\x4")",
      R"("a\nb\tc")",
      R"("C:\new")",
      "'",
      "''",
      "'a b'",
      R"('it\'s')",
      "a'b'c",
      R"(\)",
      R"(\\)",
      R"(\")",
      R"(\n)",
      R"(x"y")",
      R"(""")",
      " ",
      "  ",
      "\t",
      "\v",
      "\f",
      "\vlead",
      "\flead",
      "trail\v\f",
      "mid\vdle",
      "\xC3\xA9 \xC3\xBC",
      "\xF0\x9F\x98\x80",
      "\"\xC3\xA9\"",
      "\xC3\xA9\"",
      "\x01\x7F\b\a",
      "\xFF\xFE",
      "a\xC3",
      R"("\r\n")",
      R"("email:1\r\n+email:999")",
      R"("a\x0Db")",
      R"("a\x0ab")",
      R"("\\r")",
      "--",
      "*3",
      "$-1",
      "plain",
      "hello world",
      R"("hello")",
      R"("a\nb")",
      R"(x'y"z)",
      R"(ends with\)",
      "  leading",
      "trailing  ",
      "tab\t",
      "\vvertical",
      "\fform feed",
      "-ERR not an error",
      "+OK",
      ":1",
      "*2",
      "h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac \xf0\x9f\x98\x80",
  };
  return values;
}

std::string ExpectedReadBack(std::string_view value, ArgumentForm form) {
  const std::string text = DecodeUtf8(value);
  if (form == ArgumentForm::kWords && IsQuotedToken(text)) {
    // A pre-quoted token goes out as it is; what it stands for is the server's parser's word.
    const std::optional<std::vector<std::string>> words = devserver::SplitInlineArguments(text);
    // A failed parse or a split into several words gives a marker text, which shows up in a
    // failing comparison and avoids reading an empty optional.
    return words && words->size() == 1 ? words->front() : "(not one word to the server)";
  }
  return text;
}

}  // namespace tarvish::testing
