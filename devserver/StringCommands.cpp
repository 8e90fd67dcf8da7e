#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"
#include "GlobMatch.h"

namespace tarvish::devserver {
namespace {

void Set(CommandContext& c) {
  // Options such as expiries are not kept by this server; refusing them beats ignoring them.
  if (c.args.size() != 3) return ReplySyntaxError(c);
  c.store.SetString(c.args[1], c.args[2]);
  c.reply.Ok();
}

void Get(CommandContext& c) {
  const auto found = c.store.Find<StringValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value == nullptr) return c.reply.Nil();
  c.reply.Value(*found.value);
}

void Del(CommandContext& c) {
  std::int64_t removed = 0;
  for (std::size_t i = 1; i < c.args.size(); ++i) removed += c.store.Erase(c.args[i]) ? 1 : 0;
  c.reply.Integer(removed);
}

// A longer pattern is refused: matching costs up to its length in steps per key byte.
constexpr std::size_t kMaxPatternLength = 4096;

// All matching keys: one simple-string reply of LF-separated keys, or an array of bulk strings.
void Keys(CommandContext& c) {
  if (c.args[1].size() > kMaxPatternLength) {
    return c.reply.Error("ERR pattern too long: at most 4096 bytes");
  }
  GlobPattern pattern(c.args[1]);
  std::vector<std::string_view> keys;
  c.store.ForEachKey([&](const std::string& key) {
    if (pattern.Matches(key)) keys.emplace_back(key);
  });
  c.reply.KeyList(keys);
}

// Reads a SCAN cursor: unsigned decimal digits that fit 64 bits.
bool ParseCursor(std::string_view text, std::uint64_t& cursor) {
  if (text.empty() || text.size() > 20) return false;
  cursor = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (cursor > (UINT64_MAX - digit) / 10) return false;
    cursor = cursor * 10 + digit;
  }
  return true;
}

// SCAN cursor [MATCH pattern] [COUNT count]: one step of the walk over the keys, replied as the
// next cursor and the step's keys that match, always as bulk strings (a key may hold any byte).
void Scan(CommandContext& c) {
  std::uint64_t cursor = 0;
  if (!ParseCursor(c.args[1], cursor)) return c.reply.Error("ERR invalid cursor");
  std::string_view match = "*";
  std::int64_t count = 10;
  for (std::size_t i = 2; i < c.args.size(); i += 2) {
    if (i + 1 == c.args.size()) return ReplySyntaxError(c);
    if (EqualsIgnoringCase(c.args[i], "MATCH")) {
      match = c.args[i + 1];
    } else if (EqualsIgnoringCase(c.args[i], "COUNT")) {
      if (!ParseInteger(c.args[i + 1], count)) return ReplyNotInteger(c);
      if (count < 1) return ReplySyntaxError(c);
    } else {
      return ReplySyntaxError(c);
    }
  }
  if (match.size() > kMaxPatternLength) {
    return c.reply.Error("ERR pattern too long: at most 4096 bytes");
  }
  GlobPattern pattern(match);
  std::vector<std::string_view> keys;
  const std::uint64_t next =
      c.store.ScanStep(cursor, static_cast<std::size_t>(count), [&](const std::string& key) {
        if (pattern.Matches(key)) keys.emplace_back(key);
      });
  c.reply.ArrayHeader(2);
  c.reply.Bulk(std::to_string(next));
  c.reply.ArrayHeader(keys.size());
  for (const std::string_view key : keys) c.reply.Bulk(key);
}

void StringExists(CommandContext& c) {
  c.reply.Integer(c.store.Find<StringValue>(c.args[1]).value != nullptr ? 1 : 0);
}

constexpr std::array kCommands{
    CommandDefinition{"SET", 3, -1, Set},  CommandDefinition{"GET", 2, 2, Get},
    CommandDefinition{"DEL", 2, -1, Del},  CommandDefinition{"KEYS", 2, 2, Keys},
    CommandDefinition{"SCAN", 2, 6, Scan}, CommandDefinition{"SEXISTS", 2, 2, StringExists},
};

}  // namespace

std::span<const CommandDefinition> StringCommands() {
  return kCommands;
}

}  // namespace tarvish::devserver
