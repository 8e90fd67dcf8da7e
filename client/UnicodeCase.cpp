/*
 * Uppercases UTF-8 text one code point at a time by searching a table of ranges. ASCII bytes take
 * a shortcut past both the decoding and the search, and malformed sequences are copied through as
 * they stand.
 */
#include "UnicodeCase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <tarvish/TextRules.h>

#include "Utf8.h"

namespace tarvish {
namespace {

// Maps first, first + stride, ..., last to themselves plus delta.
struct UppercaseRange {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

// Must stay sorted by first and free of overlaps: the binary search tests only the last range
// starting at or below the code point.
constexpr UppercaseRange kUppercaseRanges[] = {
#include "UnicodeUppercaseTable.inc"
};

}  // namespace

char32_t SimpleUppercase(char32_t codePoint) noexcept {
  if (codePoint < 0x80) return static_cast<char32_t>(AsciiUppercase(static_cast<char>(codePoint)));
  // The last range that starts at or before codePoint.
  const auto* next = std::upper_bound(
      std::begin(kUppercaseRanges), std::end(kUppercaseRanges), codePoint,
      [](char32_t value, const UppercaseRange& range) { return value < range.first; });
  if (next == std::begin(kUppercaseRanges)) return codePoint;
  const UppercaseRange& range = *(next - 1);
  // Given a range 0x101 to 0x12F with stride 2 and delta -1, 0x103 has offset 2 and becomes 0x102,
  // while 0x102 has offset 1 and stays unchanged.
  if (codePoint > range.last || (codePoint - range.first) % range.stride != 0) return codePoint;
  return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + range.delta);
}

void AppendSimpleUppercase(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char byte = text[pos];
    if (static_cast<unsigned char>(byte) < 0x80) {
      out.push_back(AsciiUppercase(byte));
      ++pos;
      continue;
    }
    const ScannedCodePoint scanned = ScanCodePoint(text, pos);
    if (scanned.valid) {
      AppendUtf8(out, SimpleUppercase(scanned.value));
    } else {
      out.append(text.substr(pos, scanned.length));
    }
    pos += scanned.length;
  }
}

}  // namespace tarvish
