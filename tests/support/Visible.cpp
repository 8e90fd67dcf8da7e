/*
 * Builds the text in one pass, turning each byte into itself or an escape without looking at its
 * neighbours.
 */
#include "Visible.h"

namespace tarvish::testing {

std::string Visible(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\\':
        out += "\\\\";
        break;
      default: {
        // Unsigned, so bytes from 0x80 up stay positive for the range test and the shift: 0xC3
        // gives "\xc3".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        }
      }
    }
  }
  return out;
}

}  // namespace tarvish::testing
