#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ShortText.h"

namespace tarvish {

// The hash of a field name, as FieldMap finds its names by it. Its seeds are drawn once per
// process from the system's random source: with a seed known in advance, a server could send
// names chosen to land in one run of slots, and each further name would walk the whole run,
// quadratic time for one HGETALL reply. (Without a random source std::random_device throws,
// which ends the process in the noexcept hash.)
struct FieldHashSeeds {
  std::uint64_t length;
  std::uint64_t words;
  std::uint64_t spread;
};
const FieldHashSeeds& FieldHashSeedsOfProcess();

namespace field_hash {

// The fold of both halves of the wide product of two words.
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
// The hash of a short name (at most kShortText bytes) from the two words of its padded copy
// (PaddedText: the bytes after the name are NULs): both words folded with the seeds and the
// name's length by one wide multiply, then spread by a second, which carries every input bit
// to the low bits that pick a slot.
inline std::uint32_t OfShortWords(const FieldHashSeeds& seeds, std::uint64_t a, std::uint64_t b,
                                  std::size_t size) noexcept {
  const std::uint64_t h = Fold(a ^ seeds.words, b ^ (seeds.length ^ size));
  return static_cast<std::uint32_t>(Fold(h ^ seeds.spread, size ^ seeds.words));
}

inline std::uint32_t OfPadded(const FieldHashSeeds& seeds, const PaddedText& padded) noexcept {
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, padded.bytes, sizeof a);
  std::memcpy(&b, padded.bytes + 8, sizeof b);
  return OfShortWords(seeds, a, b, padded.size);
}

// The hash of any name. Field names are short: up to kShortText bytes they are the two words
// of a padded copy folded by one wide multiply (both halves of the product kept), which beats
// a general byte-string hash; a longer name folds each further pair of words in the same way,
// its last sixteen bytes as the last pair.
inline std::uint32_t Of(const FieldHashSeeds& seeds, std::string_view name) noexcept {
  const std::size_t n = name.size();
  if (n <= kShortText) [[likely]]
    return OfPadded(seeds, PaddedText(name));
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

}  // namespace field_hash
}  // namespace tarvish
