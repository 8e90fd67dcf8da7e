#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvish {
namespace {


inline unsigned char Byte(std::string_view bytes, std::size_t pos) noexcept {
  return static_cast<unsigned char>(bytes[pos]);
}

template <typename Word>
Word Load(const char* at) noexcept {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The position of the first byte at or after pos that is not ASCII, or bytes.size(). Looks at
// 128 bytes at a time where vector registers are there, then sixty-four, then eight, since most
// replies are ASCII from end to end.
std::size_t SkipAscii(std::string_view bytes, std::size_t pos) noexcept {
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  while (pos + 128 <= size) {
    const auto* const at = reinterpret_cast<const __m128i*>(bytes.data() + pos);
    const __m128i low =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    const __m128i high =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at + 4), _mm_loadu_si128(at + 5)),
                     _mm_or_si128(_mm_loadu_si128(at + 6), _mm_loadu_si128(at + 7)));
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
    pos += 128;
  }
  while (pos + 64 <= size) {
    const auto* const at = reinterpret_cast<const __m128i*>(bytes.data() + pos);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    pos += 64;
  }
#endif
  while (pos + 8 <= size) {
    if ((Load<std::uint64_t>(bytes.data() + pos) & 0x8080808080808080ULL) != 0) break;
    pos += 8;
  }
  if (IsShortAscii(bytes.substr(pos))) {
    return size;
  }
  while (pos < size && Byte(bytes, pos) < 0x80) ++pos;
  return pos;
}

// The sequence that starts with a non-ASCII byte at pos, by the table of well-formed UTF-8
// byte sequences. `length` is the number of bytes it takes when `valid`; otherwise it is the
// length of its maximal subpart (the longest prefix that could begin a well-formed sequence,
// at least one byte), which is replaced by one U+FFFD.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence ScanSequence(std::string_view bytes, std::size_t pos) noexcept {
  const unsigned char lead = Byte(bytes, pos);
  const std::size_t total = Utf8SequenceLength(static_cast<char>(lead));
  // A continuation byte, C0, C1 or F5..FF: never a start.
  if (total < 2) return {1, false};
  const std::size_t needed = total - 1;
  // Allowed range of the second byte; every later byte is 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;   // no overlong forms
  if (lead == 0xED) high = 0x9F;  // no surrogates
  if (lead == 0xF0) low = 0x90;   // no overlong forms
  if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  std::size_t length = 1;
  for (std::size_t i = 0; i < needed; ++i) {
    if (pos + length >= bytes.size()) return {length, false};  // cut off at the end
    const unsigned char next = Byte(bytes, pos + length);
    if (next < low || next > high) return {length, false};
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

// The length of the longest well-formed prefix of bytes[pos..].
std::size_t ValidPrefixEnd(std::string_view bytes, std::size_t pos) noexcept {
  for (;;) {
    pos = SkipAscii(bytes, pos);
    if (pos == bytes.size()) return pos;
    const Sequence sequence = ScanSequence(bytes, pos);
    if (!sequence.valid) return pos;
    pos += sequence.length;
  }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) noexcept {
  // Most texts checked are short ASCII ones (C arguments, keys, values): settled at once.
  if (IsShortAscii(bytes)) {
    return true;
  }
  return ValidPrefixEnd(bytes, 0) == bytes.size();
}

std::size_t Utf8Check::CompleteCut(std::string_view piece) noexcept {
  const std::size_t total = Utf8SequenceLength(cut_[0]);
  const std::size_t taken = std::min(total - cutLength_, piece.size());
  std::memcpy(cut_ + cutLength_, piece.data(), taken);
  cutLength_ = static_cast<std::uint8_t>(cutLength_ + taken);
  if (cutLength_ == total) {
    const Sequence sequence = ScanSequence(std::string_view(cut_, cutLength_), 0);
    valid_ = sequence.valid && sequence.length == total;
    cutLength_ = 0;
  }
  return taken;
}

void Utf8Check::AddPiece(std::string_view piece) noexcept {
  if (!valid_) return;
  if (cutLength_ > 0) {
    piece.remove_prefix(CompleteCut(piece));
    if (!valid_ || cutLength_ > 0) return;
  }
  const std::size_t end = ValidPrefixEnd(piece, 0);
  if (end == piece.size()) return;
  // Stopped at a sequence: cut by the end of the piece when every byte it has is right so far.
  const Sequence sequence = ScanSequence(piece, end);
  if (end + sequence.length == piece.size() && Utf8SequenceLength(piece[end]) > sequence.length) {
    std::memcpy(cut_, piece.data() + end, sequence.length);
    cutLength_ = static_cast<std::uint8_t>(sequence.length);
    return;
  }
  valid_ = false;
}

void AppendDecodedUtf8(std::string& out, std::string_view bytes) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = ValidPrefixEnd(bytes, pos);
    out.append(bytes.data() + pos, end - pos);
    if (end == bytes.size()) return;
    out.append(kReplacementCharacter);
    pos = end + ScanSequence(bytes, end).length;
  }
}

std::string DecodeUtf8(std::string_view bytes) {
  std::string out;
  AppendDecodedUtf8(out, bytes);
  return out;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
    out.append(kReplacementCharacter);
    return;
  }
  char encoded[4];
  std::size_t length;
  if (codePoint < 0x80) {
    encoded[0] = static_cast<char>(codePoint);
    length = 1;
  } else if (codePoint < 0x800) {
    encoded[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    encoded[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    length = 2;
  } else if (codePoint < 0x10000) {
    encoded[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    encoded[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    encoded[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    length = 3;
  } else {
    encoded[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    encoded[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    encoded[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    encoded[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    length = 4;
  }
  out.append(encoded, length);
}

DecodedCodePoint CodePointAt(std::string_view text, std::size_t pos) noexcept {
  const char32_t lead = Byte(text, pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value;
  if (lead < 0xE0) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    value = lead & 0x0F;
  } else {
    length = 4;
    value = lead & 0x07;
  }
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (Byte(text, pos + i) & 0x3F);
  return {value, length};
}

ScannedCodePoint ScanCodePoint(std::string_view bytes, std::size_t pos) noexcept {
  if (Byte(bytes, pos) < 0x80) return {Byte(bytes, pos), 1, true};
  const Sequence sequence = ScanSequence(bytes, pos);
  if (!sequence.valid) return {0xFFFD, sequence.length, false};
  return {CodePointAt(bytes, pos).value, sequence.length, true};
}

std::size_t Utf8SequenceLength(char lead) noexcept {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

DecodedCodePoint LastCodePoint(std::string_view text) noexcept {
  std::size_t start = text.size() - 1;
  // Step back over at most three continuation bytes to the lead byte.
  while (start > 0 && text.size() - start < 4 && (Byte(text, start) & 0xC0) == 0x80) --start;
  return CodePointAt(text, start);
}

}  // namespace tarvish
