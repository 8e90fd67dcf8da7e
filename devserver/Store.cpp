/*
 * Maps each key to one of three kinds of value. Code that takes elements out of a hash or list
 * must call EraseIfEmpty afterwards, as nothing here does so by itself.
 */
#include "Store.h"

namespace tarvish::devserver {

void Store::SetString(std::string_view key, std::string_view value) {
  const auto found = values_.find(key);
  if (found == values_.end()) {
    values_.emplace(std::string(key), Value(std::in_place_type<StringValue>, value));
  } else {
    // Destroys a hash or list held before, so pointers to it from Find dangle.
    found->second.emplace<StringValue>(value);
  }
}

bool Store::Erase(std::string_view key) {
  const auto found = values_.find(key);
  if (found == values_.end()) return false;
  values_.erase(found);
  return true;
}

void Store::EraseIfEmpty(std::string_view key) {
  const auto found = values_.find(key);
  if (found == values_.end()) return;
  const bool empty = std::visit(
      [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, HashValue>) {
          return value.Empty();
        } else if constexpr (std::is_same_v<T, ListValue>) {
          return value.empty();
        } else {
          // An empty string is a valid value and keeps its key.
          return false;
        }
      },
      found->second);
  if (empty) values_.erase(found);
}

void Store::ForEachKey(const std::function<void(const std::string&)>& visit) const {
  // visit must not erase the entry it is given, or the loop's iterator breaks.
  for (const auto& entry : values_) visit(entry.first);
}

}  // namespace tarvish::devserver
