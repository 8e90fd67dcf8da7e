#pragma once

#include <span>
#include <string>
#include <string_view>

#include <tarvish/TextRules.h>

#include "LineBuffer.h"

namespace tarvish {

// Building inline RESP command lines. A RESP server reads an inline line by skipping blanks,
// tabs, CR, LF, VT and FF before each argument; an unquoted argument ends at a blank, tab, CR,
// LF or NUL; a double quote opens a quoted stretch (even in mid-word) with backslash escapes,
// whose closing quote must be followed by white space; an apostrophe opens a stretch in which
// only \' is an escape. The encoding below makes every argument arrive as exactly one argument
// holding exactly the caller's text. Only well-formed UTF-8 goes out: each ill-formed sequence
// in a name or an argument is sent as U+FFFD, whichever face of the client it came through.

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
// Throws std::invalid_argument, appending nothing, when the value holds CR, LF or NUL.
void AppendEncodedArgument(std::string& out, std::string_view value,
                           ArgumentForm form = ArgumentForm::kWords);

// True for a well-formed double-quoted token that the server unquotes into one argument
// without a line break: it starts and ends with a double quote, every double quote inside is
// escaped by a backslash, no backslash escapes the closing quote, and no escape inside would
// become a CR or an LF (\r, \n, \x0d, \x0a in either case of the hex digits), since those
// would let the stored value forge lines of later replies.
bool IsQuotedToken(std::string_view value) noexcept;

// Appends one command line ended by CR LF: the command name upper-cased by the Unicode simple
// mapping and encoded like a kData argument (a plain name keeps its bytes, a name with blanks
// or quotes reaches the server as one word), then each argument after one blank, encoded by
// AppendEncodedArgument in the given form.
// Throws std::invalid_argument when the name is empty, consists only of blanks, tabs, VTs and
// FFs, or holds CR, LF or NUL, or when an argument holds CR, LF or NUL; out is then left as it
// was.
void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args,
                       ArgumentForm form = ArgumentForm::kWords);
// The same, into the client's line buffer.
void AppendCommandLine(LineBuffer& out, std::string_view command,
                       std::span<const std::string_view> args,
                       ArgumentForm form = ArgumentForm::kWords);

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
