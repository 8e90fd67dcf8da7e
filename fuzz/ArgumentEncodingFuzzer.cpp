// The argument encoding against the development server's inline parser, in both forms. The
// input is cut at every LF into values; each value without CR or NUL must read back as exactly
// one argument equal to the value (ill-formed UTF-8 as U+FFFD; in the raw-words form a
// well-formed pre-quoted token without line-break escapes as its unquoted inside) and never
// holding a CR or LF; a whole command must read back, inline or in the array form, as exactly
// the words of its name and its arguments; and a raw-words value that already arrived
// intact under the plain quoting rule must keep those very bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TextRules.h>

#include "CommandEncoding.h"
#include "FuzzCheck.h"
#include "InlineParser.h"
#include "UnicodeCase.h"

namespace tarvish::fuzz {
namespace {

using Arguments = std::vector<std::string>;

bool Holds(std::string_view value, char c) {
  return value.find(c) != std::string_view::npos;
}

bool IsForbidden(std::string_view value) {
  return Holds(value, '\r') || Holds(value, '\n') || Holds(value, '\0');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pre-quoted token: a double quote at each end, every double quote inside escaped, and the
// last backslash inside escaped itself (else it would escape the closing quote).
bool IsWellFormedToken(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
  std::size_t i = 0;
  while (i < inside.size()) {
    if (inside[i] == '"') return false;
    i += inside[i] == '\\' ? 2 : 1;
  }
  return i == inside.size();
}

// What the server makes of the inside of a quoted stretch: \n \r \t \b \a and \xHH are escapes,
// a backslash before any other character stands for that character.
std::string ReferenceUnquote(std::string_view inside) {
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\' || i + 1 == inside.size()) {
      out.push_back(inside[i]);
      continue;
    }
    const char next = inside[i + 1];
    if (next == 'x' && i + 3 < inside.size() && HexDigit(inside[i + 2]) >= 0 &&
        HexDigit(inside[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(inside[i + 2]) * 16 + HexDigit(inside[i + 3])));
      i += 3;
      continue;
    }
    switch (next) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'a':
        out.push_back('\a');
        break;
      default:
        out.push_back(next);
    }
    ++i;
  }
  return out;
}

// A token that passes in the raw-words form: well-formed, and unquoted without a line break.
bool ReferenceIsQuotedToken(std::string_view value) {
  if (!IsWellFormedToken(value)) return false;
  const std::string inside = ReferenceUnquote(value.substr(1, value.size() - 2));
  return !Holds(inside, '\r') && !Holds(inside, '\n');
}

// The argument the server must read for a value sent in the form.
std::string Expected(std::string_view value, ArgumentForm form) {
  const std::string text = DecodeUtf8(value);
  if (form == ArgumentForm::kWords && ReferenceIsQuotedToken(text)) {
    return ReferenceUnquote(std::string_view(text).substr(1, text.size() - 2));
  }
  return text;
}

constexpr ArgumentForm kForms[] = {ArgumentForm::kWords, ArgumentForm::kData};

// The plain quoting rule: wrap a value that holds a blank or an apostrophe, unless it starts and
// ends with a double quote, escaping only the double quotes inside.
std::string PlainQuote(std::string_view value) {
  if (!Holds(value, ' ') && !Holds(value, '\'')) return std::string(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::optional<Arguments> ParseAfterCommand(std::string_view encoded) {
  return devserver::SplitInlineArguments("SET " + std::string(encoded));
}

void CheckOneValue(std::string_view value) {
  for (const ArgumentForm form : kForms) {
    std::string out = "GET k ";
    if (IsForbidden(value)) {
      bool refused = false;
      try {
        AppendEncodedArgument(out, value, form);
      } catch (const std::invalid_argument&) {
        refused = true;
      }
      Require(refused, "a value with CR, LF or NUL is refused");
      Require(out == "GET k ", "a refused value appends nothing");
      continue;
    }

    AppendEncodedArgument(out, value, form);
    Require(out.starts_with("GET k "), "AppendEncodedArgument keeps what out held");
    const std::string encoded = out.substr(6);
    Require(!IsForbidden(encoded), "an encoded value holds no CR, LF or NUL");
    Require(IsValidUtf8(encoded), "an encoded value is well-formed UTF-8");

    const std::string expected = Expected(value, form);
    const std::optional<Arguments> parsed = ParseAfterCommand(encoded);
    Require(parsed.has_value(), "an encoded value never unbalances the quotes");
    Require(parsed->size() == 2, "an encoded value reads back as exactly one argument");
    Require((*parsed)[1] == expected, "an encoded value reads back as the value");
    Require(!Holds((*parsed)[1], '\r') && !Holds((*parsed)[1], '\n'),
            "no argument reaches the server holding a line break");

    // A raw word that the plain rule already delivered intact keeps exactly those bytes.
    if (form == ArgumentForm::kWords) {
      const std::string plain = PlainQuote(value);
      const std::optional<Arguments> plainParsed = ParseAfterCommand(plain);
      if (plainParsed && plainParsed->size() == 2 && (*plainParsed)[1] == expected) {
        Require(encoded == plain, "a value the plain rule delivers intact keeps the plain bytes");
      }
    }
  }
  if (!IsForbidden(value)) {
    Require(IsQuotedToken(value) == ReferenceIsQuotedToken(value), "IsQuotedToken");
  }
}

bool IsValidCommandName(std::string_view name) {
  if (IsForbidden(name)) return false;
  for (const char c : name) {
    if (c != ' ' && c != '\t' && c != '\v' && c != '\f') return true;
  }
  return false;
}

// The client's line buffer, empty (the line makes it grow) and with room to spare, after
// "PING\r\n": the same bytes as the string, and the same refusal.
template <typename Append>
void CheckLineBuffers(const std::string& expected, bool refused, const Append& append) {
  for (const std::size_t spare : {0, 4096}) {
    LineBuffer buffer;
    buffer.append("PING\r\n");
    if (spare > 0) {
      buffer.append(std::string(spare, 'x'));
      buffer.Truncate(6);
    }
    bool bufferRefused = false;
    try {
      append(buffer);
    } catch (const std::invalid_argument&) {
      bufferRefused = true;
    }
    Require(bufferRefused == refused, "the line buffer refuses what the string refuses");
    Require(buffer.View() == (refused ? std::string_view("PING\r\n") : std::string_view(expected)),
            "the line buffer holds the bytes the string holds");
  }
}

// The words of a command in the array form ("*N", then "$len" and bytes per word), or none when
// the bytes are not exactly one such command.
std::optional<Arguments> ReadArray(std::string_view bytes) {
  const auto number = [&](char mark, std::size_t& value) {
    if (bytes.empty() || bytes.front() != mark) return false;
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos || end == 1) return false;
    value = 0;
    for (const char c : bytes.substr(1, end - 1)) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    bytes.remove_prefix(end + 2);
    return true;
  };
  std::size_t count = 0;
  if (!number('*', count)) return std::nullopt;
  Arguments words;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = 0;
    if (!number('$', length) || bytes.size() < length + 2) return std::nullopt;
    if (bytes.substr(length, 2) != "\r\n") return std::nullopt;
    words.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length + 2);
  }
  if (!bytes.empty()) return std::nullopt;
  return words;
}

// The words of a command name: its upper case split at blanks, empty pieces dropped.
Arguments NameWords(std::string_view name) {
  std::string upper;
  AppendSimpleUppercase(upper, DecodeUtf8(name));
  Arguments words;
  std::size_t at = 0;
  while (at <= upper.size()) {
    const std::size_t blank = std::min(upper.find(' ', at), upper.size());
    if (blank > at) words.push_back(upper.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}

void CheckCommandLine(std::string_view name, const std::vector<std::string_view>& values,
                      ArgumentForm form) {
  const bool valid = IsValidCommandName(name);

  std::string out = "PING\r\n";
  bool refused = false;
  try {
    AppendCommandLine(out, name, values, form);
  } catch (const std::invalid_argument&) {
    refused = true;
  }
  Require(refused == !valid, "a command is refused exactly for a bad name");
  CheckLineBuffers(out, refused,
                   [&](auto& buffer) { AppendCommandLine(buffer, name, values, form); });
  if (form == ArgumentForm::kData) {
    // A typed operation's line: its own builder gives what the general one gives.
    std::string typed = "PING\r\n";
    bool typedRefused = false;
    try {
      AppendCommandLine(typed, "SET", values, form);
    } catch (const std::invalid_argument&) {
      typedRefused = true;
    }
    CheckLineBuffers(typed, typedRefused, [&](LineBuffer& buffer) {
      AppendCommandLine(buffer, TypedWords{"SET", values});
    });
  }
  if (refused) {
    Require(out == "PING\r\n", "a refused line leaves the buffer as it was");
    return;
  }
  Require(out.starts_with("PING\r\n") && out.ends_with("\r\n"), "one command ended by CR LF");

  // The command reads back as exactly the name's words and the arguments, in whichever form.
  const std::string_view command = std::string_view(out).substr(6);
  bool forbidden = false;
  for (const std::string_view value : values) forbidden = forbidden || IsForbidden(value);
  std::optional<Arguments> parsed;
  if (command.front() == '*' && (forbidden || command.size() > 16386)) {
    parsed = ReadArray(command);
    Require(parsed.has_value(), "an array command is framed exactly");
  } else {
    Require(!forbidden, "a value with CR, LF or NUL takes the array form");
    const std::string_view line = command.substr(0, command.size() - 2);
    Require(line.size() <= 16384, "an inline line is at most 16,384 bytes");
    Require(!IsForbidden(line), "a command line holds no CR, LF or NUL before its end");
    parsed = devserver::SplitInlineArguments(line);
    Require(parsed.has_value(), "an encoded line never unbalances the quotes");
  }
  const Arguments nameWords = NameWords(name);
  Require(parsed->size() == nameWords.size() + values.size(),
          "a command reads back as exactly its words");
  for (std::size_t i = 0; i < nameWords.size(); ++i) {
    Require((*parsed)[i] == nameWords[i], "the name's words read back upper-cased");
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A value with CR, LF or NUL is never a token the server would unquote: it goes as it is.
    const std::string expected =
        IsForbidden(values[i]) ? DecodeUtf8(values[i]) : Expected(values[i], form);
    Require((*parsed)[nameWords.size() + i] == expected, "each argument reads back as its value");
  }
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish::fuzz;
  std::string_view input = AsText(data, size);

  // The first line is a command name, every later line one value.
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t lf = input.find('\n');
    pieces.push_back(input.substr(0, lf));
    if (lf == std::string_view::npos) break;
    input.remove_prefix(lf + 1);
  }
  const std::string_view name = pieces.front();
  std::vector<std::string_view> values(pieces.begin() + 1, pieces.end());

  for (const std::string_view piece : pieces) CheckOneValue(piece);
  for (const tarvish::ArgumentForm form : kForms) CheckCommandLine(name, values, form);

  // The same list without the values that can never be sent.
  std::erase_if(values, IsForbidden);
  for (const tarvish::ArgumentForm form : kForms) CheckCommandLine(name, values, form);
  return 0;
}
