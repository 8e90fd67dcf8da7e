#pragma once

#include <cstddef>
#include <string_view>

namespace tarvish::cli {

// The number of terminal columns a character takes: 2 for the East Asian wide and fullwidth
// characters, 0 for combining marks, 1 for every other character. Control characters are not
// asked about: the line editor never holds them.
int CharacterWidth(char32_t codePoint) noexcept;

// The columns of valid UTF-8 text, the sum of its characters' widths.
std::size_t TextWidth(std::string_view text) noexcept;

}  // namespace tarvish::cli
