/*
 * Finds how long a command may block on the server and turns that into the time-out of its
 * exchange. BlockingWait looks the name up in a constant table, which tells WaitWord where the
 * wait stands among the arguments and which of the two readers parses it. CombinedWait and
 * ExchangeTimeout do saturating sums on such results. No state is kept; an absent value means no
 * wait, while zero means waiting for ever.
 */
#include "BlockingWait.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <tarvish/TextRules.h>

namespace tarvish {
namespace {

using std::chrono::milliseconds;

// Beyond this many milliseconds a wait counts as too large for the clock.
constexpr std::uint64_t kLongestMs = 1'000'000'000'000'000;  // about 31,700 years

enum class Place : std::uint8_t { kLast, kFirst, kSecond, kBlockOption };
enum class Unit : std::uint8_t { kSeconds, kMilliseconds };

struct BlockingCommand {
  std::string_view name;
  Place place;
  Unit unit;
};

// A name added here that begins with a letter other than B, X or W is found only if the letter
// tests in BlockingWait and in the header's BlockingWaitOf let it through.
constexpr std::array kBlockingCommands{
    BlockingCommand{"BLPOP", Place::kLast, Unit::kSeconds},
    BlockingCommand{"BRPOP", Place::kLast, Unit::kSeconds},
    BlockingCommand{"BRPOPLPUSH", Place::kLast, Unit::kSeconds},
    BlockingCommand{"BLMOVE", Place::kLast, Unit::kSeconds},
    BlockingCommand{"BLMPOP", Place::kFirst, Unit::kSeconds},
    BlockingCommand{"BZPOPMIN", Place::kLast, Unit::kSeconds},
    BlockingCommand{"BZPOPMAX", Place::kLast, Unit::kSeconds},
    BlockingCommand{"BZMPOP", Place::kFirst, Unit::kSeconds},
    BlockingCommand{"XREAD", Place::kBlockOption, Unit::kMilliseconds},
    BlockingCommand{"XREADGROUP", Place::kBlockOption, Unit::kMilliseconds},
    BlockingCommand{"WAIT", Place::kSecond, Unit::kMilliseconds},
};

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Whole milliseconds from a decimal text of seconds ("2", "0.25", ".5", "1."), rounded up.
std::optional<milliseconds> ReadSeconds(std::string_view text) noexcept {
  std::uint64_t whole = 0;
  std::uint64_t thousandths = 0;
  std::size_t digits = 0;
  std::size_t i = 0;
  bool tooLarge = false;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
    whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Clamping after each digit keeps the next multiplication by ten far from overflow, however
    // long the text; the flag remembers the excess.
    if (whole > kLongestMs / 1000) {
      tooLarge = true;
      whole = kLongestMs / 1000;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::uint64_t scale = 100;
    bool remainder = false;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
      const auto digit = static_cast<std::uint64_t>(text[i] - '0');
      // The scale runs 100, 10, 1, 0, so "1.2345" gives 234 thousandths and its 5 only sets the
      // remainder, for 1235 ms in all.
      if (scale > 0) {
        thousandths += digit * scale;
        scale /= 10;
      } else if (digit != 0) {
        remainder = true;
      }
    }
    // Without this, "0.0001" would become 0, a wait for ever. 999 may become 1000, which the final
    // sum carries into the seconds.
    if (remainder) ++thousandths;
  }
  // Refuses "" and "." (no digit), and signs, exponents or other stray characters, even after too
  // large a number.
  if (digits == 0 || i != text.size()) return std::nullopt;
  if (tooLarge) return milliseconds::max();
  return milliseconds(static_cast<milliseconds::rep>(whole * 1000 + thousandths));
}

std::optional<milliseconds> ReadMilliseconds(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Leaving here keeps the value small enough that the next step cannot overflow.
    if (value > kLongestMs) return milliseconds::max();
  }
  return milliseconds(static_cast<milliseconds::rep>(value));
}

// The word holding the wait, or none.
std::optional<std::string_view> WaitWord(Place place, std::span<const std::string_view> args) {
  switch (place) {
    case Place::kLast:
      if (!args.empty()) return args.back();
      break;
    case Place::kFirst:
      if (!args.empty()) return args.front();
      break;
    case Place::kSecond:
      if (args.size() >= 2) return args[1];
      break;
    case Place::kBlockOption:
      // The options come before STREAMS; what follows it are keys and ids.
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (EqualsIgnoringAsciiCase(args[i], "STREAMS")) break;
        // A BLOCK that is the last word has nothing after it, so it gives no wait.
        if (EqualsIgnoringAsciiCase(args[i], "BLOCK") && i + 1 < args.size()) return args[i + 1];
      }
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<milliseconds> BlockingWait(std::string_view command,
                                         std::span<const std::string_view> args) {
  // Most commands begin with none of these letters: one look settles them.
  if (command.empty()) return std::nullopt;
  const char first = static_cast<char>(command.front() & ~0x20);
  if (first != 'B' && first != 'X' && first != 'W') return std::nullopt;
  for (const BlockingCommand& blocking : kBlockingCommands) {
    if (!EqualsIgnoringAsciiCase(command, blocking.name)) continue;
    const std::optional<std::string_view> word = WaitWord(blocking.place, args);
    if (!word) return std::nullopt;
    return blocking.unit == Unit::kSeconds ? ReadSeconds(*word) : ReadMilliseconds(*word);
  }
  return std::nullopt;
}

std::optional<milliseconds> CombinedWait(std::optional<milliseconds> a,
                                         std::optional<milliseconds> b) noexcept {
  if (!a) return b;
  if (!b) return a;
  // Zero must be tested before the sum: 0 plus 500 ms would put a bound on a wait that has none.
  if (a->count() == 0 || b->count() == 0) return milliseconds(0);
  if (*a > milliseconds::max() - *b) return milliseconds::max();
  return *a + *b;
}

milliseconds ExchangeTimeout(milliseconds commandTimeout,
                             std::optional<milliseconds> wait) noexcept {
  if (commandTimeout.count() <= 0 || !wait) return commandTimeout;
  if (wait->count() == 0) return milliseconds(0);
  // Comparing with the room left avoids signed overflow, and a wait of max() stays max(). A
  // time-out of 5000 ms and a wait of 2000 ms give 7000 ms.
  if (*wait > milliseconds::max() - commandTimeout) return milliseconds::max();
  return commandTimeout + *wait;
}

}  // namespace tarvish
