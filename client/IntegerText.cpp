/*
 * Turns integers into ASCII text and back without a locale, and reports bad text by nullopt, not
 * by an exception. ParseInt32 is the lenient reader, ParseRespInteger the strict one, and
 * ParseSeconds reads a decimal number of seconds into whole milliseconds. Both formatting
 * functions write through AppendInt32, so their texts cannot differ.
 */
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
  // A minus goes to from_chars with its digits, so that -2147483648 is in range; a plus is stepped
  // over, as from_chars would refuse it.
  const auto [stop, error] = std::from_chars(*pos == '-' ? pos : digits, end, value);
  if (error != std::errc()) return std::nullopt;  // out of the 32-bit range
  // Blanks are skipped before NUL bytes, so a NUL followed by a blank is refused.
  pos = stop;
  while (pos != end && IsAsciiSpace(*pos)) ++pos;
  while (pos != end && *pos == '\0') ++pos;
  if (pos != end) return std::nullopt;
  return value;
}

void AppendInt32(std::string& out, std::int32_t value) {
  char digits[12];  // "-2147483648" is the longest
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  // to_chars writes no terminator, so result.ptr gives the length.
  out.append(digits, result.ptr);
}

std::string FormatInt32(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) noexcept {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "5" and "0.5" pass; "", ".5" and "5." do not.
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
  std::int64_t seconds = 0;
  for (const char c : whole) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    seconds = seconds * 10 + (c - '0');
    // Tested at each digit, so a long text stops here instead of growing the sum.
    if (seconds > kMaxSeconds) return std::nullopt;
  }
  std::int64_t millis = 0;
  bool roundUp = false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (!IsAsciiDigit(fraction[i])) return std::nullopt;
    if (i < 3) {
      millis = millis * 10 + (fraction[i] - '0');
    } else {
      // Digits past the third only decide the rounding: "1.0001" gives 1001 ms.
      roundUp = roundUp || fraction[i] != '0';
    }
  }
  // Scales a short fraction: for "1.5", millis goes from 5 to 500.
  for (std::size_t i = fraction.size(); i < 3; ++i) millis *= 10;
  return std::chrono::milliseconds(seconds * 1000 + millis + (roundUp ? 1 : 0));
}

}  // namespace tarvish

namespace tarvish {

std::optional<std::int64_t> ParseRespInteger(std::string_view text) noexcept {
  // from_chars takes exactly an optional '-' and digits; it must take the whole text.
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Empty text is an error of from_chars; stop != end refuses "12x".
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace tarvish
