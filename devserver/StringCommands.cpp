#include <array>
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

void StringExists(CommandContext& c) {
  c.reply.Integer(c.store.Find<StringValue>(c.args[1]).value != nullptr ? 1 : 0);
}

constexpr std::array kCommands{
    CommandDefinition{"SET", 3, -1, Set},
    CommandDefinition{"GET", 2, 2, Get},
    CommandDefinition{"DEL", 2, -1, Del},
    CommandDefinition{"KEYS", 2, 2, Keys},
    CommandDefinition{"SEXISTS", 2, 2, StringExists},
};

}  // namespace

std::span<const CommandDefinition> StringCommands() {
  return kCommands;
}

}  // namespace tarvish::devserver
