#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish {

// The one UTF-8 decoder of the project. Every byte sequence that reaches the client from
// outside (a read from the socket, a C string) passes through it.

// True when bytes is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

// Appends bytes to out as valid UTF-8: each maximal ill-formed subsequence (the Unicode
// "maximal subpart" practice) is replaced by U+FFFD, including a character cut off at the end.
void AppendDecodedUtf8(std::string& out, std::string_view bytes);

// Returns bytes as valid UTF-8, as AppendDecodedUtf8 does.
std::string DecodeUtf8(std::string_view bytes);

// Appends the UTF-8 encoding of one code point (U+FFFD for a surrogate or a value > U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

// One code point of valid UTF-8 text and the number of bytes it takes.
struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};

// The code point that starts at text[pos]; text must be valid UTF-8 and pos < text.size().
DecodedCodePoint CodePointAt(std::string_view text, std::size_t pos) noexcept;

// The last code point of text; text must be valid UTF-8 and not empty.
DecodedCodePoint LastCodePoint(std::string_view text) noexcept;

// What starts at bytes[pos] (pos < bytes.size()) of text that may be ill-formed: a code point
// of `length` bytes when `valid`, otherwise an ill-formed subsequence of `length` bytes (its
// maximal subpart, which AppendDecodedUtf8 replaces by one U+FFFD) and value U+FFFD.
struct ScannedCodePoint {
  char32_t value;
  std::size_t length;
  bool valid;
};
ScannedCodePoint ScanCodePoint(std::string_view bytes, std::size_t pos) noexcept;

}  // namespace tarvish
