#include "FieldMapFill.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "FieldHash.h"
#include "ShortText.h"

namespace tarvish {
namespace {

// The halves of sixteen bytes whose first n are all ones, the rest zero, as words: a short text
// read as the two words at its start, each and-ed with the same half for its size, gives the
// two words of its padded copy (PaddedText), whatever the byte order. Two tables of words, so
// that a half is found by one scaled index.
constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

constexpr std::uint64_t KeptHalf(std::size_t n, std::size_t half) noexcept {
  std::array<unsigned char, kWordBytes> bytes{};
  for (std::size_t i = 0; i < kWordBytes; ++i) bytes[i] = half * kWordBytes + i < n ? 0xFF : 0;
  return std::bit_cast<std::uint64_t>(bytes);
}

template <std::size_t kHalf>
constexpr std::array<std::uint64_t, kShortText + 1> kKeep = [] {
  std::array<std::uint64_t, kShortText + 1> keep{};
  for (std::size_t n = 0; n <= kShortText; ++n) keep[n] = KeptHalf(n, kHalf);
  return keep;
}();

// The hash of a short name (at most kShortText bytes) with kShortText + 1 bytes readable at its
// start: the words of its padded copy read in place.
std::uint32_t HashOfShortInPlace(const FieldHashSeeds& seeds, const char* name,
                                 std::size_t size) noexcept {
  std::uint64_t low;
  std::uint64_t high;
  std::memcpy(&low, name, kWordBytes);
  std::memcpy(&high, name + kWordBytes, kWordBytes);
  return field_hash::OfShortWords(seeds, low & kKeep<0>[size], high & kKeep<1>[size], size);
}

// Cuts a string just made from kShortText bytes to the size of its text. (Said so to the
// compiler, which then knows that the string neither grows nor needs its size read back.)
inline void CutShort(std::string& text, std::size_t size) noexcept {
  if (text.size() != kShortText || size > kShortText) __builtin_unreachable();
  text.resize(size);
}

// The text of an element item, within bytes whose first is at offset 0 of the items.
struct ItemText {
  const char* data;
  std::size_t size;
};
inline ItemText TextOf(const char* bytes, const ReplyItem& item) noexcept {
  const char* const data = bytes + item.begin;
  // A view into the bytes, never null; told to the compiler, which then checks no null.
  if (data == nullptr) __builtin_unreachable();
  return {data, item.length};
}

// The pairs of `items` (from the first) that have kShortText + 1 bytes readable at the start
// of either text: their value begins at least that far before the end of the bytes (the items
// lie within the bytes, in their order, so a name begins before its value). The pairs after
// them, a few at most, are made as long ones are.
std::size_t PairsBeforeTheEnd(std::string_view bytes, std::span<const ReplyItem> items) {
  std::size_t pairs = items.size() / 2;
  while (pairs > 0 && items[2 * pairs - 1].begin + kShortText + 1 > bytes.size()) --pairs;
  return pairs;
}

// Makes an entry of two short texts with kShortText + 1 bytes readable at the start of each, at
// the end of `entries`, which has room for it: each string is made by a fixed-size copy of the
// kShortText bytes at its start, which needs no call to memcpy, then cut to size.
[[gnu::always_inline]] inline void AppendShortPair(std::vector<FieldMap::Entry>& entries,
                                                   ItemText name, ItemText value) noexcept {
  // Told to the compiler, which then leaves out the growth of the entries.
  if (entries.size() == entries.capacity()) __builtin_unreachable();
  FieldMap::Entry* const entry = std::to_address(entries.end());
  entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(name.data, kShortText),
                       std::forward_as_tuple(value.data, kShortText));
  CutShort(entry->first, name.size);
  CutShort(entry->second, value.size);
}

// Appends a pair of any texts as a new entry and gives its name's hash. Out of line, so that
// the loop over short pairs keeps its values in registers.
[[gnu::noinline]] std::uint32_t AppendAnyPair(std::vector<FieldMap::Entry>& entries,
                                              const FieldHashSeeds& seeds, ItemText name,
                                              ItemText value) {
  const std::string_view nameText(name.data, name.size);
  entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(nameText),
                       std::forward_as_tuple(value.data, value.size));
  return field_hash::Of(seeds, nameText);
}

// Appends the pairs of `items` (two items a pair, at most kSetAllChunk pairs) to `entries` as
// new entries, which must have room for them, and their name hashes to `hashes`. Leaves
// `entries` as it was when it throws (std::bad_alloc only).
void AppendPairs(std::vector<FieldMap::Entry>& entries, std::string_view bytes,
                 std::span<const ReplyItem> items, std::uint32_t* hashes) {
  const std::size_t before = entries.size();
  const FieldHashSeeds& seeds = FieldHashSeedsOfProcess();
  const char* const data = bytes.data();
  const std::size_t pairs = items.size() / 2;
  const std::size_t near = PairsBeforeTheEnd(bytes, items);
  try {
    for (std::size_t i = 0; i < near; ++i) {
      const ItemText name = TextOf(data, items[2 * i]);
      const ItemText value = TextOf(data, items[2 * i + 1]);
      if ((name.size | value.size) > kShortText) [[unlikely]] {
        hashes[i] = AppendAnyPair(entries, seeds, name, value);
        continue;
      }
      hashes[i] = HashOfShortInPlace(seeds, name.data, name.size);
      AppendShortPair(entries, name, value);
    }
    for (std::size_t i = near; i < pairs; ++i) {
      hashes[i] =
          AppendAnyPair(entries, seeds, TextOf(data, items[2 * i]), TextOf(data, items[2 * i + 1]));
    }
  } catch (...) {
    entries.resize(before);
    throw;
  }
}

}  // namespace

void FieldMapFill::SetItemPairs(FieldMap& fields, std::string_view bytes,
                                std::span<const ReplyItem> items) {
  const std::size_t pairs = items.size() / 2;
  // Room for every pair at once, as if each name were new.
  fields.MakeRoomFor(pairs);
  if (fields.slots_.size() <= FieldMap::kIndexInCache) {
    SetOneByOne(fields, bytes, items);
    return;
  }
  // A large index: the entries appended and then indexed a run at a time, so that the index
  // fetches its slots ahead of their use.
  FieldMap::ChunkHashes hashes;
  for (std::size_t first = 0; first < pairs; first += FieldMap::kSetAllChunk) {
    const std::size_t count = std::min(FieldMap::kSetAllChunk, pairs - first);
    const std::size_t base = fields.entries_.size();
    AppendPairs(fields.entries_, bytes, items.subspan(2 * first, 2 * count), hashes.data());
    fields.IndexAppended(base, hashes);
  }
}

void FieldMapFill::SetOneByOne(FieldMap& fields, std::string_view bytes,
                               std::span<const ReplyItem> items) {
  std::vector<FieldMap::Entry>& entries = fields.entries_;
  FieldMap::Slot* const slots = fields.slots_.data();
  const std::size_t mask = fields.slots_.size() - 1;
  const FieldHashSeeds& seeds = FieldHashSeedsOfProcess();
  const char* const data = bytes.data();
  const std::size_t near = PairsBeforeTheEnd(bytes, items);
  // A pair of any texts, stored as Set stores it.
  const auto setAny = [&](ItemText name, ItemText value) {
    fields.SetHashed({name.data, name.size}, {value.data, value.size},
                     field_hash::Of(seeds, {name.data, name.size}));
  };
  // The position plus 1 of the next new entry, as the index keeps it.
  auto next = static_cast<std::uint32_t>(entries.size() + 1);
  const ReplyItem* const stop = items.data() + 2 * near;
  for (const ReplyItem* item = items.data(); item != stop; item += 2) {
    const ItemText name = TextOf(data, item[0]);
    const ItemText value = TextOf(data, item[1]);
    if ((name.size | value.size) > kShortText) [[unlikely]] {
      setAny(name, value);
      next = static_cast<std::uint32_t>(entries.size() + 1);
      continue;
    }
    const std::uint32_t hash = HashOfShortInPlace(seeds, name.data, name.size);
    std::size_t at = hash & mask;
    if (slots[at].position != 0) [[unlikely]] {
      // The first slot is taken: by this name (which then takes the value) or by another.
      at = fields.SlotFor({name.data, name.size}, hash);
      if (const std::uint32_t position = slots[at].position; position != 0) {
        entries[position - 1].second.assign(value.data, value.size);
        continue;
      }
    }
    AppendShortPair(entries, name, value);
    slots[at] = FieldMap::Slot(next++, hash);
  }
  for (std::size_t i = near; i < items.size() / 2; ++i) {
    setAny(TextOf(data, items[2 * i]), TextOf(data, items[2 * i + 1]));
  }
}

}  // namespace tarvish
