// The entries stand in one vector in the order they were set; a name is found through an
// open-addressing table of 32-bit positions into that vector, one flat array that a lookup
// walks without allocating. A standard hash map beside the vector would allocate a node per
// entry and cost a cache miss to reach it, and the pairing of a HashGetAll reply must run at
// 500 MB/s or more and grow at most 11 times from 10,000 to 100,000 fields (the benchmark
// BM_HashGetAllPairing of bench/reply_parse_bench.cpp, whose rows bench/run_all.sh prints
// beside these targets); node-based maps pair at a half to a third of that rate.

#include <tarvish/FieldMap.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>

#include "HugePages.h"
#include "ShortText.h"

namespace tarvish {
namespace {

// Positions are kept in 32 bits, one value (0) marking a free slot.
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max() - 1;

// The seeds of the name hash, drawn once per process from the system's random source. With a
// seed known in advance, a server could send names chosen to land in one run of slots, and each
// further name would walk the whole run: quadratic time for one HGETALL reply. (Without a
// random source std::random_device throws, which ends the process in the noexcept hash.)
struct HashSeeds {
  std::uint64_t length;
  std::uint64_t words;
  std::uint64_t spread;
};

const HashSeeds& Seeds() {
  static const HashSeeds seeds = [] {
    std::random_device source;
    const auto draw = [&source] { return std::uint64_t{source()} << 32 | std::uint64_t{source()}; };
    return HashSeeds{draw(), draw(), draw()};
  }();
  return seeds;
}

}  // namespace

FieldMap::FieldMap(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const Entry& entry : entries) Set(entry.first, entry.second);
}

namespace {

// The fold of both halves of the wide product of two words.
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The hash of a short name from its padded copy: its two words folded with the seeds and its
// length, then spread (as HashWithSeeds does for every name).
inline std::uint32_t HashOfPadded(const HashSeeds& seeds, const PaddedText& padded) noexcept {
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, padded.bytes, sizeof a);
  std::memcpy(&b, padded.bytes + 8, sizeof b);
  const std::uint64_t h = Fold(a ^ seeds.words, b ^ (seeds.length ^ padded.size));
  return static_cast<std::uint32_t>(Fold(h ^ seeds.spread, padded.size ^ seeds.words));
}

// The name hash with the seeds given, so that a loop over many names fetches them once.
inline std::uint32_t HashWithSeeds(const HashSeeds& seeds, std::string_view name) noexcept {
  // Field names are short: up to fifteen bytes are the two words of a padded copy folded by one
  // wide multiply (both halves of the product kept), which beats a general byte-string hash; a
  // longer name folds each further word in the same way, its last sixteen bytes as the two
  // words. A second wide multiply spreads every input bit over the low bits that pick a slot.
  const std::size_t n = name.size();
  if (n <= kShortText) [[likely]]
    return HashOfPadded(seeds, PaddedText(name));
  const auto load = [](const char* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
  };
  const char* p = name.data();
  std::uint64_t seed = seeds.length ^ n;
  // Every whole pair of words but the last sixteen bytes, which the loads below take.
  for (const char* last = p + n - 16; p < last; p += 16) {
    seed = Fold(load(p) ^ seeds.words, load(p + 8) ^ seed);
  }
  const std::uint64_t h =
      Fold(load(name.data() + n - 16) ^ seeds.words, load(name.data() + n - 8) ^ seed);
  return static_cast<std::uint32_t>(Fold(h ^ seeds.spread, n ^ seeds.words));
}

}  // namespace

std::uint32_t FieldMap::HashName(std::string_view name) noexcept {
  return HashWithSeeds(Seeds(), name);
}

inline std::size_t FieldMap::SlotFor(std::string_view name, std::uint32_t hash) const noexcept {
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

void FieldMap::reserve(std::size_t count) {
  ReserveSlots(count);
  if (count > entries_.capacity()) {
    entries_.reserve(count);
    AskForHugePages(entries_.data(), entries_.capacity() * sizeof(Entry));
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
  // Room for every pair as if each name were new, so neither pass below reallocates. The
  // entries grow at least twofold, which keeps a long run of chunks linear.
  FitMore(pairs.size());
  if (entries_.capacity() - base < pairs.size()) {
    entries_.reserve(std::max(base + pairs.size(), 2 * entries_.capacity()));
  }

  // First pass: append every pair as a new entry and hash its name. The writes are sequential
  // and the names are read while they are in the cache.
  std::array<std::uint32_t, kSetAllChunk> hashes;
  const HashSeeds& seeds = Seeds();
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
        hashes[i] = HashOfPadded(seeds, paddedName);
      } else {
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                              std::forward_as_tuple(value));
        hashes[i] = HashWithSeeds(seeds, name);
      }
    }
  } catch (...) {
    // Nothing of this chunk is indexed yet; leave the map as the earlier chunks made it.
    entries_.resize(base);
    throw;
  }

  // Second pass: index the new entries in order. On a large map nearly every slot is a cache
  // miss, so each slot is fetched a fixed distance ahead of its use, which keeps that many
  // misses in flight instead of waiting for each in turn.
  constexpr std::size_t kAhead = 16;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < std::min(kAhead, pairs.size()); ++i) {
    __builtin_prefetch(&slots_[hashes[i] & mask]);
  }
  std::array<bool, kSetAllChunk> repeated{};
  bool anyRepeated = false;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + kAhead < pairs.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask]);
    Entry& entry = entries_[base + i];
    Slot& slot = slots_[SlotFor(entry.first, hashes[i])];
    if (slot.position == 0) {
      slot = {static_cast<std::uint32_t>(base + i + 1), hashes[i]};
    } else {
      // A name seen before, earlier in this chunk or in the map: its first entry takes the
      // value and this one goes.
      entries_[slot.position - 1].second = std::move(entry.second);
      repeated[i] = true;
      anyRepeated = true;
    }
  }
  if (!anyRepeated) return;

  // Close the gaps the repeated names left, moving each later entry down and telling its slot
  // the new position. Only entries of this chunk move, so earlier positions stay right.
  std::size_t kept = base;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (repeated[i]) continue;
    const std::size_t from = base + i;
    if (kept != from) {
      for (std::size_t s = hashes[i] & mask;; s = (s + 1) & mask) {
        if (slots_[s].position == from + 1) {
          slots_[s].position = static_cast<std::uint32_t>(kept + 1);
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
