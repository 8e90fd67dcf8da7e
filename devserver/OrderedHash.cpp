/*
 * Keeps fields in a list for order and in an index for lookup; adding or erasing a field updates
 * both.
 */
#include "OrderedHash.h"

#include <iterator>

namespace tarvish::devserver {

bool OrderedHash::Set(std::string_view field, std::string_view value) {
  if (const auto found = index_.find(field); found != index_.end()) {
    found->second->second.assign(value);
    return false;
  }
  fields_.emplace_back(std::string(field), std::string(value));
  const auto added = std::prev(fields_.end());
  // The key must view the stored name, not the argument, which may not outlive the hash.
  index_.emplace(added->first, added);
  return true;
}

const std::string* OrderedHash::Get(std::string_view field) const {
  const auto found = index_.find(field);
  return found == index_.end() ? nullptr : &found->second->second;
}

bool OrderedHash::Erase(std::string_view field) {
  const auto found = index_.find(field);
  if (found == index_.end()) return false;
  const auto node = found->second;
  // The index entry goes first, because its key views the name inside the node.
  index_.erase(found);
  fields_.erase(node);
  return true;
}

}  // namespace tarvish::devserver
