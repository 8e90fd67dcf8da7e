#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "KeyedHash.h"
#include "OrderedHash.h"

namespace tarvish::devserver {

using StringValue = std::string;
using HashValue = OrderedHash;
using ListValue = std::deque<std::string>;
using Value = std::variant<StringValue, HashValue, ListValue>;

// The keys and their values, all in memory. Keys and values are arbitrary bytes. A hash or a
// list that loses its last element is removed with its key, as a client would expect from a
// Tarvish server (an empty collection never shows in KEYS).
class Store {
 public:
  // What a lookup for one kind of value found.
  template <typename T>
  struct Lookup {
    T* value = nullptr;      // null when the key is missing or holds another kind
    bool wrongType = false;  // the key exists but holds another kind of value
  };

  template <typename T>
  Lookup<T> Find(std::string_view key) {
    const auto found = values_.find(key);
    if (found == values_.end()) return {};
    T* value = std::get_if<T>(&found->second);
    return {value, value == nullptr};
  }

  // Like Find, but a missing key is created holding an empty T.
  template <typename T>
  Lookup<T> FindOrCreate(std::string_view key) {
    auto found = values_.find(key);
    if (found == values_.end()) {
      found = values_.emplace(std::string(key), Value(std::in_place_type<T>)).first;
      places_.emplace(PlaceOf(found->first), found->first);
    }
    T* value = std::get_if<T>(&found->second);
    return {value, value == nullptr};
  }

  // Stores a string under the key, whatever the key held before.
  void SetString(std::string_view key, std::string_view value);

  bool Erase(std::string_view key);

  // Removes the key when its hash or list has become empty.
  void EraseIfEmpty(std::string_view key);

  // Calls `visit` with every key, in the table's order: the keyed hash makes it differ from
  // one process to the next.
  void ForEachKey(const std::function<void(const std::string&)>& visit) const;

  // One step of a walk over the keys (SCAN): calls `visit` with the keys whose place is at or
  // after `cursor` (0: the start), at least `count` of them unless the walk ends, and returns the
  // cursor of the next step (0: the walk is over). Every key present for the whole walk is
  // visited exactly once, whatever is added or removed between the steps: a key's place is
  // fixed by its keyed hash, and the steps cover consecutive ranges of places. Keys of one
  // place are always visited in one step, so a step may visit more than `count`.
  std::uint64_t ScanStep(std::uint64_t cursor, std::size_t count,
                         const std::function<void(const std::string&)>& visit) const;

 private:
  // A key's place in the walk: 1 to 2^63, so that 0 stays free for the cursor that ends it.
  static std::uint64_t PlaceOf(std::string_view key);

  NameMap<Value> values_;
  // Every key of values_ by its place. The views point into the table's nodes, which never move.
  std::set<std::pair<std::uint64_t, std::string_view>> places_;
};

}  // namespace tarvish::devserver
