#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tarvish/TextRules.h>

namespace tarvish {

// Appends value in decimal ASCII, as FormatInt32 returns it.
void AppendInt32(std::string& out, std::int32_t value);

// The value of a RESP integer reply's text (after its ':' mark, without its CR LF), as the
// protocol writes one: an optional '-' and at least one ASCII digit, nothing else, within 64
// bits; nullopt for anything else. (The typed operations read integers by ParseInt32's looser
// rule instead.)
std::optional<std::int64_t> ParseRespInteger(std::string_view text) noexcept;

}  // namespace tarvish
