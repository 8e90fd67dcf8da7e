#pragma once

#include <span>
#include <string_view>

#include <tarvish/FieldMap.h>

#include "ReplyIndex.h"

namespace tarvish {

// Fills a FieldMap straight from the items of an array reply that the framer walked: the map's
// entries are made from the walked bytes, with no list of views in between.
class FieldMapFill {
 public:
  // Stores the elements of `items` (each a bulk body, a nil or a '+' line's text, as the
  // framer recorded them, at offsets of `bytes`, and valid UTF-8) paired from the start,
  // exactly as SetAll of those pairs would: element 2i names a field whose value is element
  // 2i+1, a repeated name keeps its first place and takes the last value, an element without a
  // partner is dropped. Throws std::bad_alloc, leaving the map as SetAll of the pairs before
  // some point would leave it, or std::length_error past the map's size.
  static void SetItemPairs(FieldMap& fields, std::string_view bytes,
                           std::span<const ReplyItem> items);

 private:
  // SetItemPairs onto an index that stays in the cache (and has room for every pair): each
  // pair stored as Set stores it, the entry of a new name made in place from the walked bytes.
  static void SetOneByOne(FieldMap& fields, std::string_view bytes,
                          std::span<const ReplyItem> items);
};

}  // namespace tarvish
