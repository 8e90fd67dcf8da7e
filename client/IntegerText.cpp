#include "IntegerText.h"

#include <charconv>
#include <system_error>

namespace tarvish {
namespace {

// The white space that may surround an integer text: blank, tab, LF, VT, FF, CR.
constexpr bool IsAsciiSpace(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool IsAsciiDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) noexcept {
  const char* pos = text.data();
  const char* const end = text.data() + text.size();
  while (pos != end && IsAsciiSpace(*pos)) ++pos;
  if (pos == end) return std::nullopt;
  // from_chars takes a '-' but no '+'; both must be followed by a digit.
  const char* digits = pos;
  if (*pos == '+' || *pos == '-') ++digits;
  if (digits == end || !IsAsciiDigit(*digits)) return std::nullopt;
  std::int32_t value = 0;
  const auto [stop, error] = std::from_chars(*pos == '-' ? pos : digits, end, value);
  if (error != std::errc()) return std::nullopt;  // out of the 32-bit range
  pos = stop;
  while (pos != end && IsAsciiSpace(*pos)) ++pos;
  while (pos != end && *pos == '\0') ++pos;
  if (pos != end) return std::nullopt;
  return value;
}

void AppendInt32(std::string& out, std::int32_t value) {
  char digits[12];  // "-2147483648" is the longest
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

std::string FormatInt32(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

}  // namespace tarvish
