#include "DisplayWidth.h"

#include <algorithm>
#include <iterator>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};

// Sorted and disjoint; generated from the Unicode data, see cli/tools/generate_width_table.py.
constexpr WidthRange kWidthRanges[] = {
#include "DisplayWidthTable.inc"
};

}  // namespace

int CharacterWidth(char32_t codePoint) noexcept {
  // Below U+0300 every character takes one column; most text never reaches the search.
  if (codePoint < 0x300) return 1;
  const auto* range =
      std::upper_bound(std::begin(kWidthRanges), std::end(kWidthRanges), codePoint,
                       [](char32_t value, const WidthRange& r) { return value < r.first; });
  if (range == std::begin(kWidthRanges)) return 1;
  --range;
  return codePoint <= range->last ? range->width : 1;
}

std::size_t TextWidth(std::string_view text) noexcept {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint c = CodePointAt(text, pos);
    width += static_cast<std::size_t>(CharacterWidth(c.value));
    pos += c.length;
  }
  return width;
}

}  // namespace tarvish::cli
