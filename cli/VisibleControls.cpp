#include "VisibleControls.h"

#include <unistd.h>

#include <tarvish/TextRules.h>

namespace tarvish::cli {

Controls ControlsFor(int fd) noexcept {
  return ::isatty(fd) == 1 ? Controls::Visible : Controls::Raw;
}

bool IsShownEscaped(char32_t c) noexcept {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c < 0x61C) return false;  // most text is decided here
  return c == 0x61C || c == 0x200B || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F);
}

void AppendEscape(std::string& out, char32_t codePoint) {
  constexpr std::string_view kHex = "0123456789abcdef";
  int digits = 8;
  if (codePoint < 0x100) {
    out += "\\x";
    digits = 2;
  } else if (codePoint < 0x10000) {
    out += "\\u";
    digits = 4;
  } else {
    out += "\\U";
  }
  // Four bits make a digit, highest first, with leading zeros kept: U+0085 has two digits, so
  // shifts 4 and 0 give 8 and 5.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHex[(codePoint >> shift) & 0xF];
}

std::string ShowControlsVisibly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint c = CodePointAt(text, pos);
    // A CR counts only with an LF right after it: in "a\rb" it becomes \x0d. For a CR that ends
    // the text, pos + 1 equals the size, where substr gives an empty view instead of throwing.
    const bool lineEnd = c.value == '\n' || (c.value == '\r' && text.substr(pos + 1, 1) == "\n");
    if (IsShownEscaped(c.value) && c.value != '\t' && !lineEnd) {
      AppendEscape(out, c.value);
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::string ShownInLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint c = CodePointAt(text, pos);
    if (IsShownEscaped(c.value)) {
      AppendEscape(out, c.value);
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::string Shown(std::string_view text, Controls controls) {
  return controls == Controls::Visible ? ShowControlsVisibly(text) : std::string(text);
}

std::string ShownMessage(std::string_view text, Controls controls) {
  if (controls == Controls::Raw) return std::string(text);
  return IsValidUtf8(text) ? ShowControlsVisibly(text) : ShowControlsVisibly(DecodeUtf8(text));
}

}  // namespace tarvish::cli
