#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tarvish {

// The longest text a std::string holds in its own short-string buffer (libstdc++'s; where the
// buffer is smaller, a text this long only costs an allocation).
inline constexpr std::size_t kShortText = 15;

// A short text (at most kShortText bytes) padded to kShortText bytes, so that a std::string can
// be made from it with a fixed-size copy, which needs no call to memcpy, and then cut to the
// text's size. Most elements and field names of a reply are this short, and for them the call
// would cost more than the copy.
struct PaddedText {
  // One byte more than a short text, so that the text can be read as two 8-byte words (the
  // bytes after it are NULs).
  char bytes[kShortText + 1] = {};
  std::size_t size = 0;

  explicit PaddedText(std::string_view text) noexcept : size(text.size()) {
    const char* const from = text.data();
    const std::size_t n = text.size();
    // Two overlapping moves of a fixed size cover any length from that size to twice it.
    if (n >= 8) {
      std::memcpy(bytes, from, 8);
      std::memcpy(bytes + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(bytes, from, 4);
      std::memcpy(bytes + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      bytes[0] = from[0];
      bytes[n / 2] = from[n / 2];
      bytes[n - 1] = from[n - 1];
    }
  }
};

}  // namespace tarvish
