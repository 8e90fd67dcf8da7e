#include "VisibleControls.h"

#include <unistd.h>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

bool IsControl(char32_t codePoint) noexcept {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void AppendEscaped(std::string& out, char32_t codePoint) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\x";
  out += kHex[(codePoint >> 4) & 0xF];
  out += kHex[codePoint & 0xF];
}

}  // namespace

Controls ControlsFor(int fd) noexcept {
  return ::isatty(fd) == 1 ? Controls::Visible : Controls::Raw;
}

std::string ShowControlsVisibly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint c = CodePointAt(text, pos);
    const bool lineEnd = c.value == '\n' || (c.value == '\r' && text.substr(pos + 1, 1) == "\n");
    if (IsControl(c.value) && c.value != '\t' && !lineEnd) {
      AppendEscaped(out, c.value);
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

}  // namespace tarvish::cli
