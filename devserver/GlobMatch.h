#pragma once

#include <string_view>

namespace tarvish::devserver {

// Whether `text` matches the KEYS pattern: * is any run of bytes, ? one byte, [abc] one of a
// set, [^abc] one byte outside it, [a-z] a range (inside brackets too), and a backslash makes
// the next byte literal. Matching is byte by byte and case-sensitive. An unclosed [ runs to
// the end of the pattern.
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace tarvish::devserver
