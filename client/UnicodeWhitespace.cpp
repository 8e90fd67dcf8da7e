/*
 * Tests code points for white space and trims UTF-8 text by narrowing a view, so no bytes are
 * copied and the result still points into the caller's text.
 */
#include <tarvish/TextRules.h>

#include "Utf8.h"

namespace tarvish {

bool IsUnicodeWhiteSpace(char32_t codePoint) noexcept {
  switch (codePoint) {
    case 0x0009:  // tab, LF, VT, FF, CR
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // Both ends are included; U+200B, just past the run, does not count.
      return codePoint >= 0x2000 && codePoint <= 0x200A;
  }
}

std::string_view TrimUnicodeWhiteSpaceEnd(std::string_view text) noexcept {
  while (!text.empty()) {
    const DecodedCodePoint last = LastCodePoint(text);
    if (!IsUnicodeWhiteSpace(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

std::string_view TrimUnicodeWhiteSpace(std::string_view text) noexcept {
  while (!text.empty()) {
    const DecodedCodePoint first = CodePointAt(text, 0);
    if (!IsUnicodeWhiteSpace(first.value)) break;
    text.remove_prefix(first.length);
  }
  // Text that was all white space is already empty here and comes back empty.
  return TrimUnicodeWhiteSpaceEnd(text);
}

}  // namespace tarvish
