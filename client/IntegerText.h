#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish {

// Reads text as a whole as a 32-bit signed decimal integer, whatever the locale: optional white
// space (blank, tab, LF, VT, FF, CR), at most one '+' or '-', one or more ASCII digits,
// optional white space, then any number of NUL characters. Anything else, or a value outside
// the 32-bit range, gives nullopt. Never throws.
std::optional<std::int32_t> ParseInt32(std::string_view text) noexcept;

// Appends value in decimal ASCII: no leading zeros, no plus sign, '-' before a negative value.
void AppendInt32(std::string& out, std::int32_t value);

// value in the same form as AppendInt32.
std::string FormatInt32(std::int32_t value);

}  // namespace tarvish
