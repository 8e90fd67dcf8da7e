#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvish {

// A map from field name to value that iterates in the order of first insertion. Names are
// compared exactly (byte for byte); storing under a name already present replaces the value
// and keeps the entry's place. Lookup and insertion take constant time on average.
class FieldMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Entry>::const_iterator;

  FieldMap() = default;
  FieldMap(std::initializer_list<Entry> entries);

  // Stores value under name: a new name goes to the end, a known one keeps its place.
  void Set(std::string_view name, std::string_view value);
  void Set(std::string&& name, std::string&& value);

  // The value stored under name, or nullptr.
  const std::string* Find(std::string_view name) const;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t count);
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  friend bool operator==(const FieldMap& a, const FieldMap& b) { return a.entries_ == b.entries_; }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::vector<Entry> entries_;
  // Name -> position in entries_.
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

}  // namespace tarvish
