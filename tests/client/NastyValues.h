#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvish::testing {

// Values without CR, LF or NUL that a careless encoding would split, merge, unescape or turn
// into unbalanced quotes.
const std::vector<std::string>& NastyValues();

// What the server's inline parser should give for the encoding of value: the value itself, or
// for a well-formed pre-quoted token its inside with the grammar's escapes applied.
std::string ExpectedReadBack(std::string_view value);

}  // namespace tarvish::testing
