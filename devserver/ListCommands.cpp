#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <cstdint>
#include <limits>
#include <utility>

#include "Command.h"

namespace tarvish::devserver {
namespace {

// A negative index counts from the tail (-1 is the last element). Returns false when the
// index is outside the list.
bool ResolveIndex(std::int64_t index, std::size_t size, std::size_t& position) {
  const auto length = static_cast<std::int64_t>(size);
  if (index < 0) index += length;
  if (index < 0 || index >= length) return false;
  position = static_cast<std::size_t>(index);
  return true;
}

// The elements first..last (inclusive) that a start..end request selects, with negative bounds
// counted from the tail and bounds beyond the ends clamped. Returns false when none are.
bool ResolveRange(std::int64_t start, std::int64_t end, std::size_t size, std::size_t& first,
                  std::size_t& last) {
  const auto length = static_cast<std::int64_t>(size);
  if (start < 0) start += length;
  if (end < 0) end += length;
  if (start < 0) start = 0;
  if (end >= length) end = length - 1;
  if (start > end || start >= length) return false;
  first = static_cast<std::size_t>(start);
  last = static_cast<std::size_t>(end);
  return true;
}

// Reads the integer arguments at the given positions; replies with the error when one is not
// an integer.
template <std::size_t N>
bool ReadIntegers(CommandContext& c, const std::array<std::size_t, N>& positions,
                  std::array<std::int64_t, N>& values) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!ParseInteger(c.args[positions[i]], values[i])) {
      ReplyNotInteger(c);
      return false;
    }
  }
  return true;
}

void ReplyElements(CommandContext& c, const ListValue& list, std::size_t first, std::size_t last) {
  c.reply.ArrayHeader(last - first + 1);
  for (std::size_t i = first; i <= last; ++i) c.reply.Value(list[i]);
}

template <bool AtHead>
void Push(CommandContext& c) {
  const auto found = c.store.FindOrCreate<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  for (std::size_t i = 2; i < c.args.size(); ++i) {
    if constexpr (AtHead) {
      found.value->push_front(c.args[i]);
    } else {
      found.value->push_back(c.args[i]);
    }
  }
  if (c.readied.wanted) c.readied.keys.emplace_back(c.session.database, c.args[1]);
  c.reply.Integer(static_cast<std::int64_t>(found.value->size()));
}

// Replies with the element at the head or tail of the list (not empty) and removes it.
template <bool AtHead>
void ReplyAndPop(CommandContext& c, ListValue& list) {
  if constexpr (AtHead) {
    c.reply.Value(list.front());
    list.pop_front();
  } else {
    c.reply.Value(list.back());
    list.pop_back();
  }
}

template <bool AtHead>
void Pop(CommandContext& c) {
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value == nullptr) return c.reply.Nil();
  ReplyAndPop<AtHead>(c, *found.value);
  c.store.EraseIfEmpty(c.args[1]);
}

void Length(CommandContext& c) {
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  c.reply.Integer(found.value ? static_cast<std::int64_t>(found.value->size()) : 0);
}

void RangeOf(CommandContext& c, std::int64_t start, std::int64_t end) {
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  std::size_t first = 0;
  std::size_t last = 0;
  if (found.value == nullptr || !ResolveRange(start, end, found.value->size(), first, last)) {
    return c.reply.ArrayHeader(0);
  }
  ReplyElements(c, *found.value, first, last);
}

void IndexOf(CommandContext& c, std::int64_t index) {
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  std::size_t position = 0;
  if (found.value == nullptr || !ResolveIndex(index, found.value->size(), position)) {
    return c.reply.Nil();
  }
  c.reply.Value((*found.value)[position]);
}

void Range(CommandContext& c) {
  std::array<std::int64_t, 2> bounds{};
  if (!ReadIntegers(c, std::array<std::size_t, 2>{2, 3}, bounds)) return;
  RangeOf(c, bounds[0], bounds[1]);
}

void Index(CommandContext& c) {
  std::array<std::int64_t, 1> index{};
  if (!ReadIntegers(c, std::array<std::size_t, 1>{2}, index)) return;
  IndexOf(c, index[0]);
}

// LGET key is the whole list, LGET key index one element.
void ListGet(CommandContext& c) {
  if (c.args.size() == 2) return RangeOf(c, 0, -1);
  Index(c);
}

void ListSet(CommandContext& c) {
  std::array<std::int64_t, 1> index{};
  if (!ReadIntegers(c, std::array<std::size_t, 1>{2}, index)) return;
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value == nullptr) return c.reply.Error("ERR no such key");
  std::size_t position = 0;
  if (!ResolveIndex(index[0], found.value->size(), position)) {
    return c.reply.Error("ERR index out of range");
  }
  (*found.value)[position] = c.args[3];
  c.reply.Ok();
}

// LPOS key element [RANK rank] [MAXLEN maxlen]: the index of the rank-th match, searching
// from the tail for a negative rank and looking at no more than maxlen elements (0: all).
void Position(CommandContext& c) {
  std::int64_t rank = 1;
  std::int64_t maxLength = 0;
  for (std::size_t i = 3; i < c.args.size(); i += 2) {
    if (i + 1 >= c.args.size()) return ReplySyntaxError(c);
    std::int64_t* option = nullptr;
    if (EqualsIgnoringCase(c.args[i], "RANK")) {
      option = &rank;
    } else if (EqualsIgnoringCase(c.args[i], "MAXLEN")) {
      option = &maxLength;
    } else {
      return ReplySyntaxError(c);
    }
    if (!ParseInteger(c.args[i + 1], *option)) return ReplyNotInteger(c);
  }
  // The smallest value cannot be negated to count matches from the tail.
  if (rank == std::numeric_limits<std::int64_t>::min()) return ReplyNotInteger(c);
  if (rank == 0) {
    return c.reply.Error(
        "ERR RANK can't be zero: use 1 to start from the first match, 2 from the second, or "
        "negative numbers to start from the end of the list");
  }
  if (maxLength < 0) return c.reply.Error("ERR MAXLEN can't be negative");

  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value == nullptr) return c.reply.Nil();
  const ListValue& list = *found.value;
  const std::size_t size = list.size();
  const bool fromTail = rank < 0;
  std::int64_t matchesToSkip = (fromTail ? -rank : rank) - 1;
  for (std::size_t step = 0; step < size; ++step) {
    if (maxLength > 0 && step >= static_cast<std::size_t>(maxLength)) break;
    const std::size_t position = fromTail ? size - 1 - step : step;
    if (list[position] != c.args[2]) continue;
    if (matchesToSkip-- == 0) return c.reply.Integer(static_cast<std::int64_t>(position));
  }
  c.reply.Nil();
}

void Trim(CommandContext& c) {
  std::array<std::int64_t, 2> bounds{};
  if (!ReadIntegers(c, std::array<std::size_t, 2>{2, 3}, bounds)) return;
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value != nullptr) {
    ListValue& list = *found.value;
    std::size_t first = 0;
    std::size_t last = 0;
    if (ResolveRange(bounds[0], bounds[1], list.size(), first, last)) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(last) + 1, list.end());
      list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(first));
    } else {
      list.clear();
    }
    c.store.EraseIfEmpty(c.args[1]);
  }
  c.reply.Ok();
}

// LREM key count value: count > 0 removes that many matches from the head, count < 0 from the
// tail, 0 removes every match.
void Remove(CommandContext& c) {
  std::array<std::int64_t, 1> count{};
  if (!ReadIntegers(c, std::array<std::size_t, 1>{2}, count)) return;
  const auto found = c.store.Find<ListValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value == nullptr) return c.reply.Integer(0);
  ListValue& list = *found.value;
  const std::string& value = c.args[3];
  // The most matches to remove, worked out without negating INT64_MIN.
  const std::uint64_t limit = count[0] == 0  ? std::numeric_limits<std::uint64_t>::max()
                              : count[0] > 0 ? static_cast<std::uint64_t>(count[0])
                                             : static_cast<std::uint64_t>(-(count[0] + 1)) + 1;
  // One pass that moves each kept element once to close the gaps, from the head or from the
  // tail, then cuts the freed end: erasing matches one by one would move the rest each time.
  std::uint64_t removed = 0;
  const std::size_t size = list.size();
  if (count[0] >= 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (removed < limit && list[i] == value) {
        ++removed;
      } else {
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
      }
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  } else {
    std::size_t kept = size;  // the kept elements end up in [kept, size)
    for (std::size_t i = size; i > 0; --i) {
      if (removed < limit && list[i - 1] == value) {
        ++removed;
      } else {
        --kept;
        if (kept != i - 1) list[kept] = std::move(list[i - 1]);
      }
    }
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  c.store.EraseIfEmpty(c.args[1]);
  c.reply.Integer(static_cast<std::int64_t>(removed));
}

// The wait of a blocking pop, its last argument, in seconds (decimals allowed; 0: for ever).
// Replies with the error and returns none when it is not a number or negative.
std::optional<double> ReadWaitSeconds(CommandContext& c) {
  const std::string& text = c.args.back();
  char* end = nullptr;
  errno = 0;
  const double seconds = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(seconds)) {
    c.reply.Error("ERR timeout is not a float or out of range");
    return std::nullopt;
  }
  if (seconds < 0) {
    c.reply.Error("ERR timeout is negative");
    return std::nullopt;
  }
  return seconds;
}

// BLPOP/BRPOP key [key ...] wait: the first element of the first key, in the keys' order, that
// holds a list, as [key, element]. When every list is empty the connection waits for a push to
// one of them, or for the wait to end (then the null array *-1); the server runs the command
// again when a key it waits on gets an element.
template <bool AtHead>
void BlockingPop(CommandContext& c) {
  const std::optional<double> seconds = ReadWaitSeconds(c);
  if (!seconds) return;
  const std::span<const std::string> keys = c.args.subspan(1, c.args.size() - 2);
  for (const std::string& key : keys) {
    const auto found = c.store.Find<ListValue>(key);
    if (found.wrongType) return c.reply.WrongType();
    if (found.value == nullptr || found.value->empty()) continue;
    c.reply.ArrayHeader(2);
    c.reply.Value(key);
    ReplyAndPop<AtHead>(c, *found.value);
    c.store.EraseIfEmpty(key);
    return;
  }
  BlockedCommand blocked;
  blocked.args.assign(c.args.begin(), c.args.end());
  blocked.keys.assign(keys.begin(), keys.end());
  if (*seconds > 0) {
    // Waits beyond a century are taken as for ever.
    constexpr double kLongest = 100.0 * 365 * 24 * 3600;
    if (*seconds < kLongest) {
      blocked.deadline = BlockedCommand::Clock::now() +
                         std::chrono::ceil<BlockedCommand::Clock::duration>(
                             std::chrono::duration<double>(*seconds));
    }
  }
  c.session.blocked = std::move(blocked);
}

void ListExists(CommandContext& c) {
  c.reply.Integer(c.store.Find<ListValue>(c.args[1]).value != nullptr ? 1 : 0);
}

constexpr std::array kCommands{
    CommandDefinition{"LPUSH", 3, -1, Push<true>},  CommandDefinition{"RPUSH", 3, -1, Push<false>},
    CommandDefinition{"LPOP", 2, 2, Pop<true>},     CommandDefinition{"RPOP", 2, 2, Pop<false>},
    CommandDefinition{"LLEN", 2, 2, Length},        CommandDefinition{"LRANGE", 4, 4, Range},
    CommandDefinition{"LINDEX", 3, 3, Index},       CommandDefinition{"LSET", 4, 4, ListSet},
    CommandDefinition{"LPOS", 3, -1, Position},     CommandDefinition{"LTRIM", 4, 4, Trim},
    CommandDefinition{"LREM", 4, 4, Remove},        CommandDefinition{"LGET", 2, 3, ListGet},
    CommandDefinition{"LEXISTS", 2, 2, ListExists},
    CommandDefinition{"BLPOP", 3, -1, BlockingPop<true>},
    CommandDefinition{"BRPOP", 3, -1, BlockingPop<false>},
};

}  // namespace

std::span<const CommandDefinition> ListCommands() {
  return kCommands;
}

}  // namespace tarvish::devserver
