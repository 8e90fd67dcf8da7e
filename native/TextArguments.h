#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/FieldMap.h>

namespace tarvish::native {

// The text of a C string argument: its bytes decoded as UTF-8 (ill-formed sequences become
// U+FFFD); a null pointer is the empty text.
std::string TextArgument(const char* text);

// Like TextArgument, but a null pointer gives `fallback`.
std::string TextArgumentOr(const char* text, std::string_view fallback);

// The words of a blank-separated text: split at every U+0020 and nothing else, empty pieces
// dropped. The views point into `text`.
std::vector<std::string_view> SplitWords(std::string_view text);

// The field map of a text of words taken two at a time, field then value: a field given again
// takes the later value and keeps its first place. None when the number of words is odd.
std::optional<FieldMap> ParseFieldPairs(std::string_view text);

}  // namespace tarvish::native
