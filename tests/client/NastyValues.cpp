#include "NastyValues.h"

#include <tarvish/TextRules.h>

namespace tarvish::testing {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes of a double-quoted stretch: \n \r \t \b \a, \xHH, and \c for any other c.
std::string Unescape(std::string_view inside) {
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\') {
      out += inside[i];
      continue;
    }
    const char next = inside[i + 1];  // a well-formed token never ends in a lone backslash
    if (next == 'x' && i + 3 < inside.size() && HexDigit(inside[i + 2]) >= 0 &&
        HexDigit(inside[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(inside[i + 2]) * 16 + HexDigit(inside[i + 3]));
      i += 3;
      continue;
    }
    switch (next) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'a':
        out += '\a';
        break;
      default:
        out += next;
    }
    ++i;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& NastyValues() {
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
  };
  return values;
}

std::string ExpectedReadBack(std::string_view value, ArgumentForm form) {
  const std::string text = DecodeUtf8(value);
  if (form == ArgumentForm::kWords && IsQuotedToken(text)) {
    return Unescape(std::string_view(text).substr(1, text.size() - 2));
  }
  return text;
}

}  // namespace tarvish::testing
