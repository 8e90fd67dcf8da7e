/*
 * Keeps the keys in two structures that must agree: values_ maps a key to its value, and places_
 * orders the same keys by a hash so that SCAN can resume from a number. Whatever adds or removes a
 * key has to change both.
 */
#include "Store.h"

#include <iterator>

namespace tarvish::devserver {

std::uint64_t Store::PlaceOf(std::string_view key) {
  // A hash of its own key: the table's buckets say nothing of the places.
  static const HashKey placeKey{ProcessHashKey().k1 ^ 0x9e3779b97f4a7c15ULL,
                                ProcessHashKey().k0 ^ 0x7f4a7c159e3779b9ULL};
  // Hashes 0 and 1 both give place 1 and the largest gives 2^63, so two keys can share a place.
  return (SipHash24(placeKey, key) >> 1) + 1;
}

void Store::SetString(std::string_view key, std::string_view value) {
  const auto found = values_.find(key);
  if (found == values_.end()) {
    const auto added =
        values_.emplace(std::string(key), Value(std::in_place_type<StringValue>, value)).first;
    // The view must be of the key stored in the table, not of the argument, whose bytes may be
    // gone after the call.
    places_.emplace(PlaceOf(added->first), added->first);
  } else {
    found->second.emplace<StringValue>(value);
  }
}

bool Store::Erase(std::string_view key) {
  const auto found = values_.find(key);
  if (found == values_.end()) return false;
  // Goes first: comparing entries reads key bytes that the table owns, and they die with the erase
  // below.
  places_.erase({PlaceOf(found->first), found->first});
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
          // An empty string is a value like any other and keeps its key.
          return false;
        }
      },
      found->second);
  if (empty) {
    places_.erase({PlaceOf(found->first), found->first});
    values_.erase(found);
  }
}

void Store::ForEachKey(const std::function<void(const std::string&)>& visit) const {
  for (const auto& entry : values_) visit(entry.first);
}

std::uint64_t Store::ScanStep(std::uint64_t cursor, std::size_t count,
                              const std::function<void(const std::string&)>& visit) const {
  // The empty view sorts before any key, so this finds the first entry of the cursor's place.
  auto at = places_.lower_bound({cursor, std::string_view()});
  for (std::size_t visited = 0; at != places_.end(); ++visited) {
    // Stops only where the place changes: with places 5, 7, 7, 9 and a count of 2, it visits three
    // keys and returns 9. The count must be at least 1, or std::prev could be taken of the first
    // entry.
    if (visited >= count && at->first != std::prev(at)->first) return at->first;
    visit(values_.find(at->second)->first);
    ++at;
  }
  return 0;
}

}  // namespace tarvish::devserver
