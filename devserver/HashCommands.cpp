/*
 * Handlers for the hash commands and the table that binds them to their names. Each looks its key
 * up as a HashValue and writes its answer to c.reply; the setters create a missing key, while the
 * others treat it as an empty hash.
 */
#include <array>

#include "Command.h"

namespace tarvish::devserver {
namespace {

// HSET and HMSET take field value pairs after the key.
bool HasFieldValuePairs(const CommandContext& c) {
  // The name and key count too, so whole pairs give an even total: HSET k f v is 4, and a lone
  // extra field makes 5.
  return c.args.size() % 2 == 0;
}

// Sets every pair and returns how many fields were new.
std::int64_t SetPairs(CommandContext& c, HashValue& hash) {
  std::int64_t added = 0;
  // Pairs are applied left to right, so a repeated field is set last to its last value.
  for (std::size_t i = 2; i + 1 < c.args.size(); i += 2) {
    added += hash.Set(c.args[i], c.args[i + 1]) ? 1 : 0;
  }
  return added;
}

void HashSet(CommandContext& c) {
  // Checked before FindOrCreate, so a malformed command does not create a key.
  if (!HasFieldValuePairs(c)) return ReplyWrongArgumentCount(c);
  const auto found = c.store.FindOrCreate<HashValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  c.reply.Integer(SetPairs(c, *found.value));
}

void HashMultiSet(CommandContext& c) {
  if (!HasFieldValuePairs(c)) return ReplyWrongArgumentCount(c);
  const auto found = c.store.FindOrCreate<HashValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  SetPairs(c, *found.value);
  c.reply.Ok();
}

void HashGet(CommandContext& c) {
  const auto found = c.store.Find<HashValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  // A missing key and a missing field both end in the same nil reply.
  const std::string* value = found.value ? found.value->Get(c.args[2]) : nullptr;
  if (value == nullptr) return c.reply.Nil();
  c.reply.Value(*value);
}

void HashDelete(CommandContext& c) {
  const auto found = c.store.Find<HashValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  std::int64_t removed = 0;
  if (found.value != nullptr) {
    for (std::size_t i = 2; i < c.args.size(); ++i)
      removed += found.value->Erase(c.args[i]) ? 1 : 0;
    // Comes after all the removals, since the hash may be gone afterwards and found.value must not
    // be used again.
    c.store.EraseIfEmpty(c.args[1]);
  }
  c.reply.Integer(removed);
}

void HashFieldExists(CommandContext& c) {
  const auto found = c.store.Find<HashValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  c.reply.Integer(found.value != nullptr && found.value->Get(c.args[2]) != nullptr ? 1 : 0);
}

void HashGetAll(CommandContext& c) {
  const auto found = c.store.Find<HashValue>(c.args[1]);
  if (found.wrongType) return c.reply.WrongType();
  if (found.value == nullptr) return c.reply.ArrayHeader(0);
  // Fields and values count separately, so 3 fields announce 6 elements, which the loop must then
  // write exactly.
  c.reply.ArrayHeader(found.value->Size() * 2);
  for (const auto& [field, value] : *found.value) {
    c.reply.Value(field);
    c.reply.Value(value);
  }
}

void HashKeyExists(CommandContext& c) {
  c.reply.Integer(c.store.Find<HashValue>(c.args[1]).value != nullptr ? 1 : 0);
}

// Handlers index args without checking its size, so these counts must cover what each one reads:
// HashGet uses args[2] and needs 3.
constexpr std::array kCommands{
    CommandDefinition{"HSET", 4, -1, HashSet},
    CommandDefinition{"HMSET", 4, -1, HashMultiSet},
    CommandDefinition{"HGET", 3, 3, HashGet},
    CommandDefinition{"HDEL", 3, -1, HashDelete},
    CommandDefinition{"HEXISTS", 3, 3, HashFieldExists},
    CommandDefinition{"HGETALL", 2, 2, HashGetAll},
    CommandDefinition{"HASKEY", 2, 2, HashKeyExists},
};

}  // namespace

std::span<const CommandDefinition> HashCommands() {
  return kCommands;
}

}  // namespace tarvish::devserver
