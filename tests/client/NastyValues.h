#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CommandEncoding.h"

namespace tarvish::testing {

// Values without CR, LF or NUL that a careless encoding would split, merge, unescape or turn
// into unbalanced quotes.
const std::vector<std::string>& NastyValues();

// What the server's inline parser should give for the encoding of value in the form: the value
// itself (ill-formed UTF-8 as U+FFFD), or, in the kWords form, for a well-formed pre-quoted
// token that holds no escape of a CR or LF, the one word that the development server's own
// parser makes of the token.
std::string ExpectedReadBack(std::string_view value, ArgumentForm form = ArgumentForm::kWords);

}  // namespace tarvish::testing
