// The reference encoder of the differential test: the command-line builder's contract
// (client/CommandEncoding.h) in a plainer form than client/CommandEncoding.cpp. The byte
// classes and the quoting are the same; its plain-line path copies a line first and checks
// every word afterwards, where the builder's looks at the first byte of each word before it
// writes anything, and its name check is one pass of its own. The test checks that the
// builder writes exactly the bytes this one writes, and refuses exactly the lines it refuses.
// Do not change it to follow the builder; it exists to catch the builder drifting from it.

#include "ReferenceEncoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandEncoding.h"

#include "UnicodeCase.h"
#include "Utf8.h"

namespace tarvish::testing::reference {

bool IsQuotedToken(std::string_view value) noexcept;

namespace {

// What a byte means to the encoding; one table lookup per byte classifies a whole value.
enum ByteClass : std::uint8_t {
  kForbidden = 1,     // CR, LF, NUL: would end or cut the line
  kNeedsQuotes = 2,   // blank, tab, apostrophe, double quote: would split or open a stretch
  kNeedsEscape = 4,   // backslash, double quote: must be escaped inside quotes
  kSkippedBlank = 8,  // blank, tab, VT, FF: skipped by the server before a word
  kNonAscii = 16,     // part of a multi-byte character (or not UTF-8 at all)
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  classes['\0'] = kForbidden;
  classes['\r'] = kForbidden;
  classes['\n'] = kForbidden;
  classes[' '] = kNeedsQuotes | kSkippedBlank;
  classes['\t'] = kNeedsQuotes | kSkippedBlank;
  classes['\v'] = kSkippedBlank;
  classes['\f'] = kSkippedBlank;
  classes['\''] = kNeedsQuotes;
  classes['"'] = kNeedsQuotes | kNeedsEscape;
  classes['\\'] = kNeedsEscape;
  for (std::size_t byte = 0x80; byte < 0x100; ++byte) classes[byte] = kNonAscii;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = MakeByteClasses();

std::uint8_t ClassesOf(std::string_view value) noexcept {
  std::uint8_t classes = 0;
  for (const char c : value) classes |= kByteClasses[static_cast<unsigned char>(c)];
  return classes;
}

// Checks the command name and returns its byte classes. Refused: a name that would end or cut
// the line, and one that is an empty line to the server (which answers that with nothing).
std::uint8_t CheckCommandName(std::string_view command) {
  std::uint8_t any = 0;
  std::uint8_t all = kSkippedBlank;
  for (const char c : command) {
    const std::uint8_t classes = kByteClasses[static_cast<unsigned char>(c)];
    any |= classes;
    all &= classes;
  }
  if (any & kForbidden) {
    throw std::invalid_argument("Command must not contain CR, LF or NUL characters");
  }
  if (all & kSkippedBlank) throw std::invalid_argument("Command must not be empty");
  return any;
}

constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// A value that goes out as it is: nothing in it the server would split at, unquote or skip.
bool IsPlain(std::string_view value, std::uint8_t classes) noexcept {
  return (classes & kNeedsQuotes) == 0 && !value.empty() && value.front() != '\v' &&
         value.front() != '\f';
}

// True when the escape whose character after the backslash begins `rest` stands for a CR or
// an LF on the server: \r, \n, \x0d, \x0a (hex digits in either case).
bool EscapesToLineBreak(std::string_view rest) noexcept {
  if (rest.front() == 'r' || rest.front() == 'n') return true;
  return rest.size() >= 3 && rest[0] == 'x' && rest[1] == '0' &&
         (rest[2] == 'd' || rest[2] == 'D' || rest[2] == 'a' || rest[2] == 'A');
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

// Appends the encoding of value, which is well-formed UTF-8 and whose byte classes are known
// and hold no kForbidden.
void AppendEncodedValid(std::string& out, std::string_view value, std::uint8_t classes,
                        ArgumentForm form) {
  if (IsPlain(value, classes) || (form == ArgumentForm::kWords && IsQuotedToken(value))) {
    out.append(value);
  } else {
    AppendWrapped(out, value, (classes & kNeedsEscape) != 0);
  }
}

// As AppendEncodedValid, for any bytes: ill-formed UTF-8 is encoded as its decoding.
void AppendEncoded(std::string& out, std::string_view value, std::uint8_t classes,
                   ArgumentForm form) {
  if ((classes & kNonAscii) != 0 && !IsValidUtf8(value)) {
    const std::string decoded = DecodeUtf8(value);
    AppendEncodedValid(out, decoded, ClassesOf(decoded), form);
  } else {
    AppendEncodedValid(out, value, classes, form);
  }
}

// Writes the usual line (an ASCII name, arguments that need no quotes) in one pass that
// copies and classifies each byte; such a line is the same in either form. False, with out as
// it was, when the line is not of that kind or must be refused; the caller then takes the
// general path.
template <typename Arg>
bool AppendPlainLine(std::string& out, std::string_view command, std::span<const Arg> args) {
  std::size_t length = command.size() + 2;
  for (const Arg& arg : args) length += 1 + std::string_view(arg).size();
  const std::size_t start = out.size();
  out.resize(start + length);
  char* next = out.data() + start;
  std::uint8_t any = 0;
  std::uint8_t allBlank = kSkippedBlank;
  for (const char c : command) {
    const std::uint8_t classes = kByteClasses[static_cast<unsigned char>(c)];
    any |= classes;
    allBlank &= classes;
    *next++ = AsciiUpper(c);
  }
  // The name is not empty nor only blanks, and does not begin with what the server skips.
  bool plain =
      (allBlank & kSkippedBlank) == 0 && command.front() != '\v' && command.front() != '\f';
  for (const Arg& arg : args) {
    const std::string_view value = arg;
    *next++ = ' ';
    plain = plain && !value.empty() && value.front() != '\v' && value.front() != '\f';
    for (const char c : value) {
      any |= kByteClasses[static_cast<unsigned char>(c)];
      *next++ = c;
    }
  }
  // Any byte that needs a second look, in the name or an argument, means the general path.
  if (!plain || length - 2 > 16384 ||
      (any & (kForbidden | kNeedsQuotes | kNeedsEscape | kNonAscii)) != 0) {
    out.resize(start);
    return false;
  }
  next[0] = '\r';
  next[1] = '\n';
  return true;
}

// What the server makes of the inside of a quoted token: \n \r \t \b \a and \xHH are escapes,
// a backslash before any other character stands for that character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string Unquoted(std::string_view token) {
  const std::string_view inside = token.substr(1, token.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\') {
      out.push_back(inside[i]);
    } else if (inside[i + 1] == 'x' && i + 3 < inside.size() && HexDigit(inside[i + 2]) >= 0 &&
               HexDigit(inside[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(inside[i + 2]) * 16 + HexDigit(inside[i + 3])));
      i += 3;
    } else {
      const std::string_view escapes = "n\nr\rt\tb\ba\a";
      const std::size_t at = escapes.find(inside[++i]);
      out.push_back(at != std::string_view::npos && at % 2 == 0 ? escapes[at + 1] : inside[i]);
    }
  }
  return out;
}

// "*N", then "$len" and the bytes of each word.
void AppendArray(std::string& out, const std::vector<std::string>& words) {
  out += "*" + std::to_string(words.size()) + "\r\n";
  for (const std::string& word : words) {
    out += "$" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
  }
}

// A refused line leaves no trace: the general path checks everything before it appends. The
// name's words are its pieces between blanks. A line that would pass 16,384 bytes, or an
// argument with CR, LF or NUL, takes the array form.
template <typename Arg>
void AppendLine(std::string& out, std::string_view command, std::span<const Arg> args,
                ArgumentForm form) {
  if (AppendPlainLine(out, command, args)) return;
  CheckCommandName(command);
  std::vector<std::string> words;
  std::string name;
  AppendSimpleUppercase(name, DecodeUtf8(command));
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t blank = std::min(name.find(' ', at), name.size());
    if (blank > at) words.push_back(name.substr(at, blank - at));
    at = blank + 1;
  }
  const std::size_t start = out.size();
  bool forbidden = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    AppendEncodedValid(out, words[i], ClassesOf(words[i]), ArgumentForm::kData);
  }
  for (const Arg& arg : args) {
    const std::string_view value = arg;
    forbidden = forbidden || (ClassesOf(value) & kForbidden) != 0;
    if (forbidden) continue;
    out.push_back(' ');
    AppendEncoded(out, value, ClassesOf(value), form);
  }
  if (!forbidden && out.size() - start <= 16384) {
    out.append("\r\n");
    return;
  }
  out.resize(start);
  for (const Arg& arg : args) {
    std::string text = DecodeUtf8(std::string_view(arg));
    if (form == ArgumentForm::kWords && IsQuotedToken(text) &&
        text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
      text = Unquoted(text);
    }
    words.push_back(std::move(text));
  }
  AppendArray(out, words);
}

}  // namespace

bool IsQuotedToken(std::string_view value) noexcept {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '"') return false;  // an unescaped quote would close the token early
    if (inside[i] == '\\') {
      if (i + 1 == inside.size()) return false;  // it would escape the closing quote
      if (EscapesToLineBreak(inside.substr(i + 1))) return false;
      ++i;
    }
  }
  return true;
}

void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args, ArgumentForm form) {
  AppendLine(out, command, args, form);
}

void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string> args, ArgumentForm form) {
  AppendLine(out, command, args, form);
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

}  // namespace tarvish::testing::reference
