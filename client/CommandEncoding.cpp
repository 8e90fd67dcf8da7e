#include "client/CommandEncoding.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "client/UnicodeCase.h"

namespace tarvish {
namespace {

// What a byte means to the encoding; one table lookup per byte classifies a whole value.
enum ByteClass : std::uint8_t {
  kForbidden = 1,    // CR, LF, NUL: would end or cut the line
  kNeedsQuotes = 2,  // blank, tab, apostrophe, double quote: would split or open a stretch
  kNeedsEscape = 4,  // backslash, double quote: must be escaped inside quotes
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  classes['\0'] = kForbidden;
  classes['\r'] = kForbidden;
  classes['\n'] = kForbidden;
  classes[' '] = kNeedsQuotes;
  classes['\t'] = kNeedsQuotes;
  classes['\''] = kNeedsQuotes;
  classes['"'] = kNeedsQuotes | kNeedsEscape;
  classes['\\'] = kNeedsEscape;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = MakeByteClasses();

std::uint8_t ClassesOf(std::string_view value) noexcept {
  std::uint8_t classes = 0;
  for (const char c : value) classes |= kByteClasses[static_cast<unsigned char>(c)];
  return classes;
}

[[noreturn]] void ThrowArgumentLineBreak() {
  throw std::invalid_argument("Arguments must not contain CR, LF or NUL characters");
}

// The white space a server skips before a word; a name of nothing else is an empty line.
constexpr bool IsSkippedBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

void CheckCommandName(std::string_view command) {
  if (ClassesOf(command) & kForbidden) {
    throw std::invalid_argument("Command must not contain CR, LF or NUL characters");
  }
  for (const char c : command) {
    if (!IsSkippedBlank(c)) return;
  }
  throw std::invalid_argument("Command must not be empty");
}

void AppendWrapped(std::string& out, std::string_view value, bool escape) {
  out.push_back('"');
  if (!escape) {
    out.append(value);
  } else {
    for (const char c : value) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// Appends the encoding of value, whose byte classes are known and hold no kForbidden.
void AppendEncoded(std::string& out, std::string_view value, std::uint8_t classes) {
  const bool plain = (classes & kNeedsQuotes) == 0 && !value.empty() && value.front() != '\v' &&
                     value.front() != '\f';
  if (plain || IsQuotedToken(value)) {
    out.append(value);
  } else {
    AppendWrapped(out, value, (classes & kNeedsEscape) != 0);
  }
}

template <typename Arg>
void AppendLine(std::string& out, std::string_view command, std::span<const Arg> args) {
  CheckCommandName(command);
  const std::size_t start = out.size();
  try {
    AppendSimpleUppercase(out, command);
    for (const Arg& arg : args) {
      const std::string_view value = arg;
      const std::uint8_t classes = ClassesOf(value);
      if (classes & kForbidden) ThrowArgumentLineBreak();
      out.push_back(' ');
      AppendEncoded(out, value, classes);
    }
    out.append("\r\n");
  } catch (...) {
    out.resize(start);  // a half-built line must never reach the queue
    throw;
  }
}

}  // namespace

bool IsQuotedToken(std::string_view value) noexcept {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '"') return false;  // an unescaped quote would close the token early
    if (inside[i] == '\\') {
      if (i + 1 == inside.size()) return false;  // it would escape the closing quote
      ++i;
    }
  }
  return true;
}

void AppendEncodedArgument(std::string& out, std::string_view value) {
  const std::uint8_t classes = ClassesOf(value);
  if (classes & kForbidden) ThrowArgumentLineBreak();
  AppendEncoded(out, value, classes);
}

std::string QuoteIfNeeded(std::string_view value) {
  std::string out;
  AppendEncodedArgument(out, value);
  return out;
}

void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args) {
  AppendLine(out, command, args);
}

void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string> args) {
  AppendLine(out, command, args);
}

bool IsQueueBypassCommand(std::string_view command) noexcept {
  if (command.size() != 4) return false;
  char upper[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = command[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  const std::string_view word(upper, 4);
  return word == "PING" || word == "AUTH" || word == "QUIT";
}

}  // namespace tarvish
