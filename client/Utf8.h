#pragma once

#include <string>
#include <string_view>

#include <tarvish/TextRules.h>

namespace tarvish {

// The parts of the UTF-8 rules that only the client uses; decoding, validation and the
// code-point steps are public text rules.

// Appends bytes to out as valid UTF-8, as DecodeUtf8 returns them.
void AppendDecodedUtf8(std::string& out, std::string_view bytes);

// Appends the UTF-8 encoding of one code point (U+FFFD for a surrogate or a value > U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace tarvish
