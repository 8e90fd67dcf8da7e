#pragma once

#include <string>
#include <string_view>

namespace tarvish {

// The Unicode simple uppercase mapping, the same on every machine whatever its locale. The
// table is generated from the Unicode Character Database by
// client/tools/generate_uppercase_table.py.

// The simple uppercase of one code point; a code point without a single-code-point uppercase
// (ß, digits, symbols, anything outside U+0000..U+10FFFF) is returned unchanged.
char32_t SimpleUppercase(char32_t codePoint) noexcept;

// Appends text to out with every code point mapped by SimpleUppercase on its own. Bytes that
// are not well-formed UTF-8 are copied unchanged.
void AppendSimpleUppercase(std::string& out, std::string_view text);

}  // namespace tarvish
