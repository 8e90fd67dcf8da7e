// The integer text reader and the integer reply against a plain reference parser: the same
// input must read as the same value, or fail to read, in both.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "IntegerText.h"
#include "ReplyRules.h"

namespace tarvish::fuzz {
namespace {

bool IsSurroundingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, at most one sign, one or more ASCII digits, white space, NULs, and nothing else;
// the value must fit in 32 bits. The magnitude is capped once it is past every 32-bit value,
// so long digit strings cannot overflow the accumulator.
std::optional<std::int32_t> ReferenceParseInt32(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsSurroundingSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t digitsStart = pos;
  std::int64_t magnitude = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > 2147483648LL) magnitude = 2147483649LL;
    ++pos;
  }
  if (pos == digitsStart) return std::nullopt;
  while (pos < text.size() && IsSurroundingSpace(text[pos])) ++pos;
  while (pos < text.size() && text[pos] == '\0') ++pos;
  if (pos != text.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The integer reply by its definition: ':' first, then the rest less its trailing CRs and LFs
// read as a whole.
std::optional<std::int32_t> ReferenceIntegerReply(std::string_view response) {
  if (response.empty() || response.front() != ':') return std::nullopt;
  std::string_view rest = response.substr(1);
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  return ReferenceParseInt32(rest);
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  const std::string_view input = AsText(data, size);

  const std::optional<std::int32_t> parsed = ParseInt32(input);
  Require(parsed == ReferenceParseInt32(input), "ParseInt32 agrees with the reference parser");
  if (parsed) {
    Require(ParseInt32(FormatInt32(*parsed)) == parsed, "a value read reads back after Format");
  }

  // Two different neutral results tell a value that reads apart from one that does not.
  const std::optional<std::int32_t> expected = ReferenceIntegerReply(input);
  for (const std::int32_t neutral : {0, -1}) {
    Require(IntegerReply(input, neutral) == expected.value_or(neutral),
            "IntegerReply is ':' and the trimmed rest read by the reference, else the neutral");
  }

  // The reply as the server writes it: the value read back through the reply rule.
  if (parsed) {
    const std::string reply = ":" + FormatInt32(*parsed) + "\r\n";
    Require(IntegerReply(reply, 0) == *parsed, "a formatted integer reply reads back");
  }
  return 0;
}
