// The entries stand in one vector in the order they were set; a name is found through an
// open-addressing table of 32-bit positions into that vector, one flat array that a lookup
// walks without allocating. A standard hash map beside the vector would allocate a node per
// entry and cost a cache miss to reach it, and the pairing of a HashGetAll reply must run at
// 500 MB/s or more and grow at most 11 times from 10,000 to 100,000 fields (the benchmark
// BM_HashGetAllPairing of bench/reply_parse_bench.cpp, whose rows bench/run_all.sh prints
// beside these targets); node-based maps pair at a half to a third of that rate.

#include <tarvish/FieldMap.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FieldHash.h"
#include "HugePages.h"
#include "ShortText.h"

namespace tarvish {
namespace {

// Positions are kept in 32 bits, one value (0) marking a free slot.
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max() - 1;

// Sets the `size` bytes at `at` (a multiple of 64) to zero. With SSE2 in stores of sixteen
// bytes, four a step: a new index is cleared in an eighth of an instruction per byte (a fill
// of the C library runs one string instruction that steps byte by byte for large blocks).
void ClearSlots(void* at, std::size_t size) noexcept {
#if defined(__SSE2__)
  auto* const lanes = static_cast<__m128i*>(at);
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < size / sizeof(__m128i); i += 4) {
    _mm_storeu_si128(lanes + i, zero);
    _mm_storeu_si128(lanes + i + 1, zero);
    _mm_storeu_si128(lanes + i + 2, zero);
    _mm_storeu_si128(lanes + i + 3, zero);
  }
#else
  std::memset(at, 0, size);
#endif
}

}  // namespace

const FieldHashSeeds& FieldHashSeedsOfProcess() {
  static const FieldHashSeeds seeds = [] {
    std::random_device source;
    const auto draw = [&source] { return std::uint64_t{source()} << 32 | std::uint64_t{source()}; };
    return FieldHashSeeds{draw(), draw(), draw()};
  }();
  return seeds;
}

FieldMap::FieldMap(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const Entry& entry : entries) Set(entry.first, entry.second);
}

std::uint32_t FieldMap::HashName(std::string_view name) noexcept {
  return field_hash::Of(FieldHashSeedsOfProcess(), name);
}

std::size_t FieldMap::SlotFor(std::string_view name, std::uint32_t hash) const noexcept {
  // Linear probing over a table that is never more than half full, so a free slot is always
  // found and runs stay short.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == 0) return i;
    if (slot.hash == hash && entries_[slot.position - 1].first == name) [[likely]] {
      return i;
    }
  }
}

void FieldMap::ReserveSlots(std::size_t count) {
  if (count > kMaxEntries) throw std::length_error("FieldMap: too many entries");
  std::size_t wanted = 8;
  while (wanted < 2 * count) wanted *= 2;
  if (wanted <= slots_.size()) return;
  // Every name is distinct, so each entry only needs the first free slot from its hash.
  std::vector<Slot> grown;
  grown.reserve(wanted);
  AskForHugePages(grown.data(), wanted * sizeof(Slot));
  grown.resize(wanted);
  ClearSlots(grown.data(), wanted * sizeof(Slot));
  const std::size_t mask = wanted - 1;
  for (const Slot& slot : slots_) {
    if (slot.position == 0) continue;
    std::size_t i = slot.hash & mask;
    while (grown[i].position != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots_ = std::move(grown);
}

void FieldMap::FitMore(std::size_t more) {
  if (2 * (entries_.size() + more) > slots_.size()) {
    // At least doubling keeps the cost of all rehashes linear in the number of entries.
    ReserveSlots(std::max(entries_.size() + more, slots_.size()));
  }
}

void FieldMap::ReserveEntries(std::size_t count) {
  entries_.reserve(count);
  AskForHugePages(entries_.data(), entries_.capacity() * sizeof(Entry));
}

void FieldMap::reserve(std::size_t count) {
  ReserveSlots(count);
  if (count > entries_.capacity()) ReserveEntries(count);
}

void FieldMap::MakeRoomFor(std::size_t more) {
  FitMore(more);
  const std::size_t size = entries_.size();
  if (entries_.capacity() - size < more) {
    ReserveEntries(std::max(size + more, 2 * entries_.capacity()));
  }
}

void FieldMap::Set(std::string_view name, std::string_view value) {
  FitMore(1);
  SetHashed(name, value, HashName(name));
}

void FieldMap::SetAll(std::span<const View> pairs) {
  for (std::size_t first = 0; first < pairs.size(); first += kSetAllChunk) {
    SetChunk(pairs.subspan(first, std::min(kSetAllChunk, pairs.size() - first)));
  }
}

void FieldMap::SetChunk(std::span<const View> pairs) {
  const std::size_t base = entries_.size();
  // Room for every pair as if each name were new, so neither pass reallocates.
  MakeRoomFor(pairs.size());

  // First pass: append every pair as a new entry and hash its name. The writes are sequential
  // and the names are read while they are in the cache.
  ChunkHashes hashes;
  const FieldHashSeeds& seeds = FieldHashSeedsOfProcess();
  try {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const std::string_view name = pairs[i].first;
      const std::string_view value = pairs[i].second;
      if (name.size() <= kShortText && value.size() <= kShortText) [[likely]] {
        // Both short: made from padded copies, without a call to memcpy each.
        const PaddedText paddedName(name);
        const PaddedText paddedValue(value);
        Entry& entry = entries_.emplace_back(std::piecewise_construct,
                                             std::forward_as_tuple(paddedName.bytes, kShortText),
                                             std::forward_as_tuple(paddedValue.bytes, kShortText));
        entry.first.resize(name.size());
        entry.second.resize(value.size());
        hashes[i] = field_hash::OfPadded(seeds, paddedName);
      } else {
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                              std::forward_as_tuple(value));
        hashes[i] = field_hash::Of(seeds, name);
      }
    }
  } catch (...) {
    // Nothing of this chunk is indexed yet; leave the map as the earlier chunks made it.
    entries_.resize(base);
    throw;
  }
  IndexAppended(base, hashes);
}

// Out of line, so that the loop of IndexAppended keeps its values in registers.
[[gnu::noinline]] bool FieldMap::PlaceAppended(std::size_t position, std::uint32_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.position == 0) {
      slot = Slot(static_cast<std::uint32_t>(position + 1), hash);
      return false;
    }
    if (slot.hash == hash && entries_[slot.position - 1].first == entries_[position].first) {
      // A name seen before, earlier among the appended entries or in the map: its first entry
      // takes the value.
      entries_[slot.position - 1].second = std::move(entries_[position].second);
      return true;
    }
  }
}

void FieldMap::IndexAppended(std::size_t base, ChunkHashes& hashes) {
  const std::size_t count = entries_.size() - base;
  const std::size_t mask = slots_.size() - 1;
  Slot* const slots = slots_.data();
  std::array<bool, kSetAllChunk> repeated{};
  bool anyRepeated = false;
  // Most entries find their first slot free: that case alone is in the loop, the rest goes to
  // PlaceAppended.
  const auto index = [&](auto fetchAhead) {
    for (std::size_t i = 0; i < count; ++i) {
      if constexpr (fetchAhead) __builtin_prefetch(slots + (hashes[i + kIndexAhead] & mask));
      const std::uint32_t hash = hashes[i];
      Slot& slot = slots[hash & mask];
      if (slot.position == 0) [[likely]] {
        slot = Slot(static_cast<std::uint32_t>(base + i + 1), hash);
      } else if (PlaceAppended(base + i, hash)) {
        repeated[i] = true;
        anyRepeated = true;
      }
    }
  };
  if (slots_.size() <= kIndexInCache) {
    index(std::false_type{});
  } else {
    // On a large index nearly every slot is a cache miss, so each slot is fetched a fixed
    // distance ahead of its use, which keeps that many misses in flight instead of waiting for
    // each in turn. The hashes past the last stand for slot 0, fetched to no use but without a
    // test.
    std::fill(hashes.begin() + static_cast<std::ptrdiff_t>(count),
              hashes.begin() + static_cast<std::ptrdiff_t>(count + kIndexAhead), 0);
    for (std::size_t i = 0; i < kIndexAhead; ++i) __builtin_prefetch(slots + (hashes[i] & mask));
    index(std::true_type{});
  }
  if (!anyRepeated) return;

  // Close the gaps the repeated names left, moving each later entry down and telling its slot
  // the new position. Only entries from base on move, so earlier positions stay right.
  std::size_t kept = base;
  for (std::size_t i = 0; i < count; ++i) {
    if (repeated[i]) continue;
    const std::size_t from = base + i;
    if (kept != from) {
      for (std::size_t s = hashes[i] & mask;; s = (s + 1) & mask) {
        if (slots[s].position == from + 1) {
          slots[s].position = static_cast<std::uint32_t>(kept + 1);
          break;
        }
      }
      entries_[kept] = std::move(entries_[from]);
    }
    ++kept;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

void FieldMap::SetHashed(std::string_view name, std::string_view value, std::uint32_t hash) {
  Slot& slot = slots_[SlotFor(name, hash)];
  if (slot.position != 0) {
    entries_[slot.position - 1].second.assign(value);
    return;
  }
  entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple(value));
  slot = {static_cast<std::uint32_t>(entries_.size()), hash};
}

const std::string* FieldMap::Find(std::string_view name) const noexcept {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[SlotFor(name, HashName(name))];
  return slot.position == 0 ? nullptr : &entries_[slot.position - 1].second;
}

}  // namespace tarvish
