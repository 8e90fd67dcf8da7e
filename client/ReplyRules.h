#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// The fixed rules by which the typed operations turn one response text into a result. Each
// looks at the first character of the text; the empty text matches none of them.

// '+' first: the rest less every CR and LF at its end; otherwise the empty text.
std::string ValueReply(std::string_view response);

// ':' first: the rest less every CR and LF at its end, read as a whole by ParseInt32;
// otherwise, or when it does not read, `neutral`.
std::int32_t IntegerReply(std::string_view response, std::int32_t neutral) noexcept;

// True when the text begins with "+OK".
bool StatusReply(std::string_view response) noexcept;

// True when the text begins with ":1".
bool FlagReply(std::string_view response) noexcept;

// '+' first: the rest trimmed of Unicode White_Space at both ends, cut at every LF; the empty
// list when nothing remains or the text does not begin with '+'.
std::vector<std::string> KeyListReply(std::string_view response);

// '*' first: every piece between CR LF pairs after the header that begins with '+' or '$',
// less that mark; every other piece is passed over. Otherwise the empty list.
std::vector<std::string> ArrayReply(std::string_view response);

}  // namespace tarvish
