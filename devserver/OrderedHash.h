#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "KeyedHash.h"

namespace tarvish::devserver {

// The fields of one hash value. Fields keep the order in which they were first set, so that
// HGETALL lists them the same way every time; setting an existing field changes its value in
// place.
class OrderedHash {
 public:
  using Field = std::pair<std::string, std::string>;

  OrderedHash() = default;
  // The index points into fields_, so a copy would point into the wrong list.
  OrderedHash(const OrderedHash&) = delete;
  OrderedHash& operator=(const OrderedHash&) = delete;
  OrderedHash(OrderedHash&&) = default;
  OrderedHash& operator=(OrderedHash&&) = default;

  // Returns true when the field is new.
  bool Set(std::string_view field, std::string_view value);
  const std::string* Get(std::string_view field) const;
  bool Erase(std::string_view field);

  std::size_t Size() const { return fields_.size(); }
  bool Empty() const { return fields_.empty(); }
  auto begin() const { return fields_.cbegin(); }
  auto end() const { return fields_.cend(); }

 private:
  std::list<Field> fields_;
  // Keys are views of the field names inside fields_, whose nodes never move.
  std::unordered_map<std::string_view, std::list<Field>::iterator, NameHash> index_;
};

}  // namespace tarvish::devserver
