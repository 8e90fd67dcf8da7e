#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvish {

// Position of the first CR LF pair at or after `from` in text, or std::string_view::npos. Reply
// lines are short, so the text is compared sixteen bytes at a time in vector registers (the
// compiler's portable vector types): a library scan call would cost more in setting up than in
// scanning a line. Shared by the reply framing and the array-reply walk.
inline std::size_t FindCrLf(std::string_view text, std::size_t from) noexcept {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* pos = begin + from;
  const auto load = [](const char* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
  };
  // A pair starts at byte i of the block at pos when byte i there is a CR and byte i of the
  // block at pos + 1 is an LF, so seventeen bytes must be readable. Each byte of `pairs` is
  // all ones where a pair starts and zero elsewhere.
  while (end - pos >= 17) {
    const auto pairs = (load(pos) == '\r') & (load(pos + 1) == '\n');
    std::uint64_t halves[2];
    std::memcpy(halves, &pairs, sizeof halves);
    for (std::size_t half = 0; half < 2; ++half) {
      if (halves[half] != 0) {
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(halves[half])
                                                                   : std::countl_zero(halves[half]);
        return static_cast<std::size_t>(pos - begin) + 8 * half + static_cast<std::size_t>(bit / 8);
      }
    }
    pos += 16;
  }
  for (; end - pos >= 2; ++pos) {
    if (pos[0] == '\r' && pos[1] == '\n') return static_cast<std::size_t>(pos - begin);
  }
  return std::string_view::npos;
}

}  // namespace tarvish
