/*
 * Sends each hash operation as one command through ExecuteCommand, the key as first argument, and
 * converts the reply by its rule: FlagReply or StatusReply to a bool, ValueReply to a string,
 * FieldMapReply to a map.
 */
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ReplyRules.h"

// The typed operations on hashes: one command each, one reply rule each.

namespace tarvish {

bool TarvishClient::HashSet(std::string_view key, std::string_view field, std::string_view value) {
  return FlagReply(ExecuteCommand("HSET", {key, field, value}));
}

std::string TarvishClient::HashGet(std::string_view key, std::string_view field) {
  return ValueReply(ExecuteCommand("HGET", {key, field}));
}

bool TarvishClient::HashDelete(std::string_view key, std::string_view field) {
  return FlagReply(ExecuteCommand("HDEL", {key, field}));
}

bool TarvishClient::HashFieldExists(std::string_view key, std::string_view field) {
  return FlagReply(ExecuteCommand("HEXISTS", {key, field}));
}

FieldMap TarvishClient::HashGetAll(std::string_view key) {
  return FieldMapReply(ExecuteCommand("HGETALL", {key}));
}

bool TarvishClient::HashMultiSet(std::string_view key, const FieldMap& fields) {
  std::vector<std::string_view> args;
  // One place for the key and two per entry: three fields reserve 7, and no push_back reallocates.
  args.reserve(1 + 2 * fields.size());
  args.push_back(key);
  // Bound by reference because args keeps views into the map's own strings; views into a copied
  // pair would dangle.
  for (const auto& [name, value] : fields) {
    args.push_back(name);
    args.push_back(value);
  }
  return StatusReply(ExecuteCommand("HMSET", std::span<const std::string_view>(args)));
}

}  // namespace tarvish
