#pragma once

#include <string_view>

namespace tarvish {

// The one White_Space rule of the project (the Unicode White_Space property): used to trim the
// key list of a KEYS reply and the console's display of a reply.

bool IsUnicodeWhiteSpace(char32_t codePoint) noexcept;

// text without the White_Space code points at its end; text must be valid UTF-8.
std::string_view TrimUnicodeWhiteSpaceEnd(std::string_view text) noexcept;

// text without the White_Space code points at both ends; text must be valid UTF-8.
std::string_view TrimUnicodeWhiteSpace(std::string_view text) noexcept;

}  // namespace tarvish
