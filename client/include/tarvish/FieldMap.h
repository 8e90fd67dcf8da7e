#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarvish/Export.h>

namespace tarvish {

// A map from field name to value that iterates in the order of first insertion. Names are
// compared exactly (byte for byte); storing under a name already present replaces the value
// and keeps the entry's place. Lookup and insertion take constant time on average.
//
// The entries live in one vector in their order; a small open-addressing table of positions
// into that vector finds them by name, so each name is stored once.
class TARVISH_CLIENT_API FieldMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Entry>::const_iterator;

  FieldMap() = default;
  // The entries stored one after the other with Set, so a repeated name keeps its first place
  // and its last value.
  FieldMap(std::initializer_list<Entry> entries);

  // Stores value under name: a new name goes to the end, a known one keeps its place.
  void Set(std::string_view name, std::string_view value);

  // Stores each pair in order, exactly as that many calls of Set would. Faster for many pairs:
  // the pairs are appended first and then indexed, with index slots fetched from memory ahead
  // of their use.
  using View = std::pair<std::string_view, std::string_view>;
  void SetAll(std::span<const View> pairs);
  // How many pairs SetAll appends and indexes at a time: a caller that gathers pairs for it
  // gains nothing from gathering more.
  static constexpr std::size_t kSetAllChunk = 512;

  // The value stored under name, or nullptr. The pointer stays valid until the map changes.
  const std::string* Find(std::string_view name) const noexcept;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // Makes room for `count` entries in all, so storing that many allocates nothing more.
  void reserve(std::size_t count);
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // Equal when both hold the same entries in the same order.
  friend bool operator==(const FieldMap& a, const FieldMap& b) { return a.entries_ == b.entries_; }

 private:
  // One slot of the index: 0 for a free slot, else the entry's position plus 1, with 32 bits of
  // the name's hash so that most mismatches are told apart without comparing names, and a
  // rehash needs no name at all.
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t hash = 0;
  };

  // SetAll for at most kSetAllChunk pairs.
  void SetChunk(std::span<const View> pairs);
  // Set for a name whose hash is known, once the index has room for it.
  void SetHashed(std::string_view name, std::string_view value, std::uint32_t hash);
  static std::uint32_t HashName(std::string_view name) noexcept;
  // The slot that holds name, or the free slot where it belongs.
  std::size_t SlotFor(std::string_view name, std::uint32_t hash) const noexcept;
  // Grows the index (a power of two, at most half full) to fit `count` entries.
  void ReserveSlots(std::size_t count);
  // Grows the index when `more` further entries would not fit.
  void FitMore(std::size_t more);

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace tarvish
