#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string_view>

namespace tarvish {

// The wait that a command blocking on the server by design asks for, read from its words:
//  - the wait in seconds (decimals allowed) of BLPOP, BRPOP, BRPOPLPUSH, BLMOVE, BZPOPMIN and
//    BZPOPMAX (their last argument) and of BLMPOP and BZMPOP (their first);
//  - the milliseconds after BLOCK in XREAD and XREADGROUP (before STREAMS);
//  - the milliseconds of WAIT numreplicas ms.
// Zero when the command waits for ever. None for every other command, and for words that give
// no wait the server would take (it refuses those at once, within the command time-out). A wait
// too large for the clock is milliseconds::max(). The name is matched in any ASCII case.
std::optional<std::chrono::milliseconds> BlockingWait(std::string_view command,
                                                      std::span<const std::string_view> args);

// The same, with a fast front for the commands whose first letter no blocking command has (most
// of them): those are settled inline, every other goes to BlockingWait.
inline std::optional<std::chrono::milliseconds> BlockingWaitOf(
    std::string_view command, std::span<const std::string_view> args) {
  if (command.empty()) return std::nullopt;
  const char first = static_cast<char>(command.front() & ~0x20);
  if (first != 'B' && first != 'X' && first != 'W') [[likely]] return std::nullopt;
  return BlockingWait(command, args);
}

// The time-out of an exchange whose lines may block on the server for `wait` in all (see
// BlockingWait): the command time-out plus the wait, saturating; none (zero) without a command
// time-out or when a line waits for ever; the command time-out alone when no line blocks.
std::chrono::milliseconds ExchangeTimeout(std::chrono::milliseconds commandTimeout,
                                          std::optional<std::chrono::milliseconds> wait) noexcept;

// The waits of two sets of lines together (none + none is none), saturating; zero (for ever)
// wins.
std::optional<std::chrono::milliseconds> CombinedWait(
    std::optional<std::chrono::milliseconds> a, std::optional<std::chrono::milliseconds> b) noexcept;

}  // namespace tarvish
