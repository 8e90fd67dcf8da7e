#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvish {

// Building inline RESP command lines. A RESP server reads an inline line by skipping blanks,
// tabs, CR, LF, VT and FF before each argument; an unquoted argument ends at a blank, tab, CR,
// LF or NUL; a double quote opens a quoted stretch (even in mid-word) with backslash escapes,
// whose closing quote must be followed by white space; an apostrophe opens a stretch in which
// only \' is an escape. The encoding below makes every argument arrive as exactly one argument
// holding exactly the caller's bytes.

// Appends the encoding of one argument to out:
//  - a value that is empty, holds a blank, tab, apostrophe or double quote, or begins with a
//    vertical tab or form feed is wrapped in double quotes, with every backslash written \\ and
//    every double quote \" inside;
//  - except that a value that is one well-formed double-quoted token (it starts and ends with a
//    double quote, every double quote inside is escaped by a backslash and no backslash escapes
//    the closing quote) is appended unchanged, for the server to unquote;
//  - every other value is appended unchanged.
// Throws std::invalid_argument, appending nothing, when the value holds CR, LF or NUL.
void AppendEncodedArgument(std::string& out, std::string_view value);

// The encoding of one argument as AppendEncodedArgument appends it.
std::string QuoteIfNeeded(std::string_view value);

// True for a well-formed double-quoted token, as described above.
bool IsQuotedToken(std::string_view value) noexcept;

// Appends one command line ended by CR LF: the command name upper-cased by the Unicode simple
// mapping, then each argument after one blank, encoded by AppendEncodedArgument.
// Throws std::invalid_argument when the name is empty, consists only of blanks, tabs, VTs and
// FFs, or holds CR, LF or NUL, or when an argument holds CR, LF or NUL; out is then left as it
// was.
void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string_view> args);
void AppendCommandLine(std::string& out, std::string_view command,
                       std::span<const std::string> args);

// True when the command goes past the command queue: it is exactly PING, AUTH or QUIT in any
// mix of ASCII case.
bool IsQueueBypassCommand(std::string_view command) noexcept;

}  // namespace tarvish
