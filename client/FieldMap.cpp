#include "client/FieldMap.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace tarvish {
namespace {

// Positions are kept in 32 bits, one value (0) marking a free slot.
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max() - 1;

}  // namespace

FieldMap::FieldMap(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const Entry& entry : entries) Set(entry.first, entry.second);
}

std::uint32_t FieldMap::HashName(std::string_view name) noexcept {
  const std::uint64_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t FieldMap::SlotFor(std::string_view name, std::uint32_t hash) const noexcept {
  // Linear probing over a table that is never more than half full, so a free slot is always
  // found and runs stay short.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == 0) return i;
    if (slot.hash == hash && entries_[slot.position - 1].first == name) return i;
  }
}

void FieldMap::ReserveSlots(std::size_t count) {
  if (count > kMaxEntries) throw std::length_error("FieldMap: too many entries");
  std::size_t wanted = 8;
  while (wanted < 2 * count) wanted *= 2;
  if (wanted <= slots_.size()) return;
  // Every name is distinct, so each entry only needs the first free slot from its hash.
  std::vector<Slot> grown(wanted);
  const std::size_t mask = wanted - 1;
  for (const Slot& slot : slots_) {
    if (slot.position == 0) continue;
    std::size_t i = slot.hash & mask;
    while (grown[i].position != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots_ = std::move(grown);
}

std::size_t FieldMap::SlotForStore(std::string_view name, std::uint32_t hash) {
  if (2 * (entries_.size() + 1) > slots_.size()) {
    // Doubling keeps the cost of all rehashes linear in the number of entries.
    ReserveSlots(std::max<std::size_t>(entries_.size() + 1, slots_.size()));
  }
  return SlotFor(name, hash);
}

void FieldMap::reserve(std::size_t count) {
  ReserveSlots(count);
  entries_.reserve(count);
}

void FieldMap::Set(std::string_view name, std::string_view value) {
  const std::uint32_t hash = HashName(name);
  Slot& slot = slots_[SlotForStore(name, hash)];
  if (slot.position != 0) {
    entries_[slot.position - 1].second.assign(value);
    return;
  }
  entries_.emplace_back(std::string(name), std::string(value));
  slot = {static_cast<std::uint32_t>(entries_.size()), hash};
}

void FieldMap::Set(std::string&& name, std::string&& value) {
  const std::uint32_t hash = HashName(name);
  Slot& slot = slots_[SlotForStore(name, hash)];
  if (slot.position != 0) {
    entries_[slot.position - 1].second = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(name), std::move(value));
  slot = {static_cast<std::uint32_t>(entries_.size()), hash};
}

const std::string* FieldMap::Find(std::string_view name) const noexcept {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[SlotFor(name, HashName(name))];
  return slot.position == 0 ? nullptr : &entries_[slot.position - 1].second;
}

}  // namespace tarvish
