#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::devserver {

// Splits one inline command line (without its line end) into its arguments.
//
// Blanks, tabs, CR, LF, VT and FF before an argument are skipped. An unquoted stretch ends at a
// blank, tab, CR or LF. A double quote opens a quoted stretch, also in mid-word; inside it \n,
// \r, \t, \b, \a and \xHH are escapes and a backslash before any other character stands for
// that character. An apostrophe opens a stretch in which only \' is an escape. A closing quote
// must be followed by white space or the end of the line. A NUL byte ends the line: the rest is
// never looked at.
//
// Returns nullopt when a quote is not closed or its closing quote runs into more text
// (unbalanced quotes). A line of white space only gives no arguments; "" is one empty argument.
std::optional<std::vector<std::string>> SplitInlineArguments(std::string_view line);

}  // namespace tarvish::devserver
