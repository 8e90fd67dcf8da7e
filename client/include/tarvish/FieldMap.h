#pragma once

#include <array>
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
  // of their use once the index is too large to stay in the cache.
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
  // The client's reply rules fill a map straight from the items of a walked reply through
  // FieldMapFill (an internal class of the library), which appends and indexes them as SetAll
  // does, without a list of views in between.
  friend class FieldMapFill;

  // One slot of the index: 0 for a free slot, else the entry's position plus 1, with 32 bits of
  // the name's hash so that most mismatches are told apart without comparing names, and a
  // rehash needs no name at all. A new slot is left as it is: ReserveSlots clears a new index
  // with one fill of zeros, which is cheaper than a loop over every slot.
  struct Slot {
    Slot() noexcept {}  // NOLINT(modernize-use-equals-default): = default would zero each slot
    Slot(std::uint32_t p, std::uint32_t h) noexcept : position(p), hash(h) {}
    std::uint32_t position;
    std::uint32_t hash;
  };

  // How far ahead of its use the indexing of appended entries fetches a slot, once the index
  // has more than kIndexInCache slots (512 KiB; a smaller one stays in the cache).
  static constexpr std::size_t kIndexAhead = 16;
  static constexpr std::size_t kIndexInCache = std::size_t{1} << 16;
  // The name hashes of the entries SetAll appends at a time, in order, and room for the slots
  // fetched ahead past the last of them.
  using ChunkHashes = std::array<std::uint32_t, kSetAllChunk + kIndexAhead>;

  // SetAll for at most kSetAllChunk pairs.
  void SetChunk(std::span<const View> pairs);
  // Room in the index and the entries for `more` further entries, so that appending that many
  // and indexing them reallocates nothing; the entries at least double when they grow, which
  // keeps a long run of chunks linear.
  void MakeRoomFor(std::size_t more);
  // Indexes, in order, the entries from `base` on (at most kSetAllChunk, appended after
  // MakeRoomFor as if every name were new), the first hashes[i] being the hash of entry
  // base + i: a name already indexed (before or among them) gives its value to that entry, and
  // its own entry goes, the later ones moving down.
  void IndexAppended(std::size_t base, ChunkHashes& hashes);
  // IndexAppended for the entry at `position` whose first slot is taken: probes on to a free
  // slot, or to the slot of the same name, which then takes the entry's value (true).
  bool PlaceAppended(std::size_t position, std::uint32_t hash);
  // Set for a name whose hash is known, once the index has room for it.
  void SetHashed(std::string_view name, std::string_view value, std::uint32_t hash);
  static std::uint32_t HashName(std::string_view name) noexcept;
  // The slot that holds name, or the free slot where it belongs.
  std::size_t SlotFor(std::string_view name, std::uint32_t hash) const noexcept;
  // Grows the index (a power of two, at most half full) to fit `count` entries.
  void ReserveSlots(std::size_t count);
  // Grows the index when `more` further entries would not fit.
  void FitMore(std::size_t more);
  // Makes room for `count` entries in all (more than they have).
  void ReserveEntries(std::size_t count);

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace tarvish
