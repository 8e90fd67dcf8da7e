#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <tarvish/TextRules.h>

namespace tarvish {

// The parts of the UTF-8 rules that only the client uses; decoding, validation and the
// code-point steps are public text rules.

// U+FFFD in UTF-8, which decoding puts in place of each ill-formed sequence.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends bytes to out as valid UTF-8, as DecodeUtf8 returns them.
void AppendDecodedUtf8(std::string& out, std::string_view bytes);

// True for 0 to 7 bytes that are all ASCII, false for anything else (8 bytes or more included):
// two loads that overlap as far as needed instead of a loop, since short texts (keys, values,
// "+OK\r\n") are most of what is checked. Inline: most reads bring such a text.
inline bool IsShortAscii(std::string_view bytes) noexcept {
  const std::size_t size = bytes.size();
  if (size >= 8) return false;
  if (size >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, bytes.data(), 4);
    std::memcpy(&last, bytes.data() + size - 4, 4);
    return ((first | last) & 0x80808080U) == 0;
  }
  return size == 0 ||
         static_cast<unsigned char>(bytes[0] | bytes[size / 2] | bytes[size - 1]) < 0x80;
}

// Tells whether bytes that come piece by piece (one read at a time) are valid UTF-8 as a whole,
// each piece checked as it comes, while it is still in cache: a sequence cut at the end of one
// piece is completed by the next.
class Utf8Check {
 public:
  // Inline for what most reads bring, a short reply of ASCII ("+OK\r\n", ":1\r\n").
  void Add(std::string_view piece) noexcept {
    if (cutLength_ == 0 && IsShortAscii(piece)) return;
    AddPiece(piece);
  }
  // True when every piece so far, taken together, is valid UTF-8 (a sequence still cut at the
  // end is not).
  bool Valid() const noexcept { return valid_ && cutLength_ == 0; }

 private:
  void AddPiece(std::string_view piece) noexcept;
  // Completes the cut sequence with the first bytes of piece; how many it took.
  std::size_t CompleteCut(std::string_view piece) noexcept;

  bool valid_ = true;
  std::uint8_t cutLength_ = 0;  // bytes of a sequence cut at the end of the last piece
  char cut_[4] = {};
};

// Appends the UTF-8 encoding of one code point (U+FFFD for a surrogate or a value > U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace tarvish
