#include "InlineParser.h"

#include <cstddef>

namespace tarvish::devserver {
namespace {

// The white space skipped between arguments (the C locale's isspace()).
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Ends an unquoted stretch; VT and FF do not (they stay part of the argument).
bool EndsUnquoted(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char EscapedCharacter(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 'a':
      return '\a';
    default:
      return c;
  }
}

// Reads one argument that starts at `pos` (not white space, not the end). Returns false on
// unbalanced quotes; otherwise leaves `pos` just after the argument.
bool ReadArgument(std::string_view line, std::size_t& pos, std::string& argument) {
  const std::size_t end = line.size();
  // A closing quote ends the argument; what follows it must be white space or the line end.
  auto closeQuote = [&](std::size_t quotePos) {
    pos = quotePos + 1;
    return pos == end || IsSeparator(line[pos]);
  };
  while (pos < end) {
    const char c = line[pos];
    if (EndsUnquoted(c)) return true;
    if (c == '"') {
      for (std::size_t i = pos + 1;; ++i) {
        if (i >= end) return false;
        if (line[i] == '\\' && i + 3 < end && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 &&
            HexValue(line[i + 3]) >= 0) {
          argument.push_back(static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3])));
          i += 3;
        } else if (line[i] == '\\' && i + 1 < end) {
          argument.push_back(EscapedCharacter(line[++i]));
        } else if (line[i] == '"') {
          return closeQuote(i);
        } else {
          argument.push_back(line[i]);
        }
      }
    }
    if (c == '\'') {
      for (std::size_t i = pos + 1;; ++i) {
        if (i >= end) return false;
        if (line[i] == '\\' && i + 1 < end && line[i + 1] == '\'') {
          argument.push_back('\'');
          ++i;
        } else if (line[i] == '\'') {
          return closeQuote(i);
        } else {
          argument.push_back(line[i]);
        }
      }
    }
    argument.push_back(c);
    ++pos;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> SplitInlineArguments(std::string_view line) {
  // Nothing after a NUL byte takes part in the line.
  if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
    line = line.substr(0, nul);
  }
  std::vector<std::string> arguments;
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && IsSeparator(line[pos])) ++pos;
    if (pos == line.size()) return arguments;
    std::string& argument = arguments.emplace_back();
    if (!ReadArgument(line, pos, argument)) return std::nullopt;
  }
}

}  // namespace tarvish::devserver
