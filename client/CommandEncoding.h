#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tarvish/TextRules.h>

#include "LineBuffer.h"

namespace tarvish {

// Building RESP commands. The inline form is one line of words: a RESP server reads an inline
// line by skipping blanks, tabs, CR, LF, VT and FF before each argument; an unquoted argument ends
// at a blank, tab, CR, LF or NUL; a double quote opens a quoted stretch (even in mid-word) with
// backslash escapes, whose closing quote must be followed by white space; an apostrophe opens a
// stretch in which only \' is an escape. The encoding below makes every argument arrive as exactly
// one argument holding exactly the caller's text. A command that the inline form cannot carry (a
// line longer than kMaxInlineLineBytes, which a server may refuse before its end arrives, or a word
// holding CR, LF or NUL) goes out in the array form instead: "*N" and then "$len" and the bytes of
// each word, each ended by CR LF, which carries any bytes. In the calls that take text, only
// well-formed UTF-8 goes out, in either form: each ill-formed sequence in a name or an argument
// is sent as U+FFFD, whichever face of the client it came through. AppendCommandWords sends
// bytes as given.

// The longest inline line sent (its CR LF not counted); a longer command goes in the array form.
inline constexpr std::size_t kMaxInlineLineBytes = 16384;

// What the words of a line are.
enum class ArgumentForm {
  // Words that the caller composes, as in a raw command: a well-formed pre-quoted token goes
  // out as it is, for the server to unquote (see IsQuotedToken).
  kWords,
  // Data that the server must store exactly as given, as the typed operations send it: no
  // pass-through, so a value that begins and ends with a double quote keeps its quotes.
  kData,
};

// Appends the encoding of one argument to out:
//  - in the kWords form, a value that IsQuotedToken accepts is appended unchanged;
//  - otherwise a value that is empty, holds a blank, tab, apostrophe or double quote, or begins
//    with a vertical tab or form feed is wrapped in double quotes, with every backslash written
//    \\ and every double quote \" inside;
//  - every other value is appended unchanged.
// Throws std::invalid_argument, appending nothing, when the value holds CR, LF or NUL, which no
// inline line carries (AppendCommandLine then takes the array form).
void AppendEncodedArgument(std::string& out, std::string_view value,
                           ArgumentForm form = ArgumentForm::kWords);

// True for a well-formed double-quoted token that the server unquotes into one argument
// without a line break: it starts and ends with a double quote, every double quote inside is
// escaped by a backslash, no backslash escapes the closing quote, and no escape inside would
// become a CR or an LF (\r, \n, \x0d, \x0a in either case of the hex digits), since those
// would let the stored value forge lines of later replies, and no raw CR, LF or NUL is inside.
bool IsQuotedToken(std::string_view value) noexcept;

// Appends one command: the command name split into words at blanks (empty pieces dropped),
// each upper-cased by the Unicode simple mapping, then the arguments. Inline when the line is
// at most kMaxInlineLineBytes and no argument holds CR, LF or NUL: each name word encoded like a
// kData argument (a plain word keeps its bytes, one with tabs or quotes reaches the server as one
// word), then each argument after one blank, encoded by AppendEncodedArgument in the given form.
// Else in the array form, each word holding what the server would have made of its inline
// encoding: the argument itself (ill-formed UTF-8 as U+FFFD), and in the kWords form a token
// that IsQuotedToken accepts as the server unquotes it.
// Throws std::invalid_argument when the name is empty, consists only of blanks, tabs, VTs and
// FFs, or holds CR, LF or NUL; out is then left as it was.
void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args,
                       ArgumentForm form = ArgumentForm::kWords);

// Appends one command given as words whose bytes go out exactly as given: the first word is the
// command name, never upper-cased, and no word is read as UTF-8 or as a quoted token. Inline
// when that carries every word byte for byte (no word holds CR, LF or NUL, and the line is at
// most kMaxInlineLineBytes), each word encoded like a kData argument; else in the array form.
// Throws std::invalid_argument when words is empty, leaving out as it was; out of memory, out
// is left as it was too.
void AppendCommandWords(std::string& out, std::span<const std::string_view> words);
void AppendCommandWords(LineBuffer& out, std::span<const std::string_view> words);

// The name of a command that the client sends on its own behalf (a typed operation): a literal
// of 1 to 15 upper-case ASCII letters, which the compiler checks, held as the 16 bytes the line
// builder copies as they are (the name, zeros, and its length in the last byte), with no look
// at them. Two words, so that a call passes it in registers and makes it from two constants.
class CommandName {
 public:
  static constexpr std::size_t kBlock = 16;

  template <std::size_t N>
  consteval CommandName(const char (&name)[N]) {  // NOLINT(google-explicit-constructor): a literal
    static_assert(N >= 2 && N <= kBlock, "a command name has 1 to 15 letters");
    static_assert(std::endian::native == std::endian::little, "the words hold the bytes in order");
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (name[i] < 'A' || name[i] > 'Z') throw "a command name is upper-case ASCII letters";
      Word(i) |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i % 8));
    }
    high_ |= std::uint64_t{N - 1} << 56;
  }

  std::size_t size() const noexcept { return static_cast<std::size_t>(high_ >> 56); }
  // The 16 bytes, in order.
  const char* Block() const noexcept { return reinterpret_cast<const char*>(this); }
  std::string_view View() const noexcept { return {Block(), size()}; }

 private:
  constexpr std::uint64_t& Word(std::size_t i) { return i < 8 ? low_ : high_; }

  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
};
static_assert(sizeof(CommandName) == CommandName::kBlock);

// The words of one command line: its name, its arguments and their form.
struct CommandWords {
  std::string_view command;
  std::span<const std::string_view> args;
  ArgumentForm form = ArgumentForm::kWords;
};

// The same, into the client's line buffer. The words are taken by reference, so that the usual
// line keeps its registers for its own work and reads them where they are.
void AppendCommandLine(LineBuffer& out, const CommandWords& words);
inline void AppendCommandLine(LineBuffer& out, std::string_view command,
                              std::span<const std::string_view> args,
                              ArgumentForm form = ArgumentForm::kWords) {
  AppendCommandLine(out, CommandWords{command, args, form});
}

// The words of a typed operation's line: its name and its arguments, which are data.
struct TypedWords {
  CommandName command;
  std::span<const std::string_view> args;
};

// The same as AppendCommandLine(out, words.command.View(), words.args, ArgumentForm::kData).
void AppendCommandLine(LineBuffer& out, const TypedWords& words);

// True when the command goes past the command queue: it is exactly PING, AUTH or QUIT in any
// mix of ASCII case. Inline, since every command asks it.
inline bool IsQueueBypassCommand(std::string_view command) noexcept {
  return EqualsIgnoringAsciiCase(command, "PING") || EqualsIgnoringAsciiCase(command, "AUTH") ||
         EqualsIgnoringAsciiCase(command, "QUIT");
}

// True when the command is exactly QUIT in any mix of ASCII case.
inline bool IsQuitCommand(std::string_view command) noexcept {
  return EqualsIgnoringAsciiCase(command, "QUIT");
}

}  // namespace tarvish
