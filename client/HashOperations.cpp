/*
 * Runs each hash operation as one command through impl_->ExecuteTyped and converts the outcome.
 * Flag and status results are read from LastReply() of what ExecuteTyped returns, while HashGet
 * and HashGetAll first pass it through impl_->ReplyTo. Arguments travel as views, so the caller's
 * texts must stay unchanged until the call returns.
 */
#include <stdexcept>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ClientImpl.h"
#include "ReplyRules.h"

// The typed operations on hashes: one command each, one reply rule each.

namespace tarvish {

bool TarvishClient::HashSet(std::string_view key, std::string_view field, std::string_view value) {
  return FlagReply(impl_->ExecuteTyped("HSET", {key, field, value}).LastReply());
}

std::string TarvishClient::HashGet(std::string_view key, std::string_view field) {
  return ValueReply(impl_->ReplyTo(impl_->ExecuteTyped("HGET", {key, field})));
}

bool TarvishClient::HashDelete(std::string_view key, std::string_view field) {
  return FlagReply(impl_->ExecuteTyped("HDEL", {key, field}).LastReply());
}

bool TarvishClient::HashFieldExists(std::string_view key, std::string_view field) {
  return FlagReply(impl_->ExecuteTyped("HEXISTS", {key, field}).LastReply());
}

FieldMap TarvishClient::HashGetAll(std::string_view key) {
  return FieldMapReply(impl_->ReplyTo(impl_->ExecuteTyped("HGETALL", {key})));
}

bool TarvishClient::HashMultiSet(std::string_view key, const FieldMap& fields) {
  std::vector<std::string_view> args;
  args.reserve(1 + 2 * fields.size());
  args.push_back(key);
  // The views pushed here point into the strings of fields, so the entries must be bound by
  // reference, not copied.
  for (const auto& [name, value] : fields) {
    args.push_back(name);
    args.push_back(value);
  }
  return StatusReply(
      impl_->ExecuteTyped("HMSET", std::span<const std::string_view>(args)).LastReply());
}

bool TarvishClient::HashMultiSet(std::string_view key, std::span<const std::string_view> fields,
                                 std::span<const std::string_view> values) {
  // Checked before anything is built or sent: the loop below runs to fields.size() and indexes
  // values with the same i, so a shorter values would be read past its end.
  if (fields.size() != values.size()) {
    throw std::invalid_argument("Fields and values must be as many");
  }
  std::vector<std::string_view> args;
  args.reserve(1 + 2 * fields.size());
  args.push_back(key);
  // Interleaves the two lists: fields {a, b} with values {1, 2} give key, a, 1, b, 2.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    args.push_back(fields[i]);
    args.push_back(values[i]);
  }
  return StatusReply(
      impl_->ExecuteTyped("HMSET", std::span<const std::string_view>(args)).LastReply());
}

}  // namespace tarvish
