#include "HandleRegistry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvish::native {

constinit HandleRegistry::Chunk HandleRegistry::noSlots_ =
    detail::FreeSlots<Slot>(std::make_index_sequence<kSlotsPerChunk>());

constinit RegistryHolder registryHolder;

HandleRegistry::~HandleRegistry() {
  for (std::atomic<Slot*>& entry : chunks_) {
    Slot* const chunk = entry.load(std::memory_order_relaxed);
    if (chunk == noSlots_.data()) continue;
    for (std::size_t i = 0; i < kSlotsPerChunk; ++i) {
      delete chunk[i].client.load(std::memory_order_relaxed);
    }
    delete[] chunk;
  }
}

void* HandleRegistry::Add(std::unique_ptr<TarvishClient> client) {
  const std::lock_guard lock(mutex_);
  if (lastSerial_ == kMaxSerial) throw std::length_error("no handles left");
  std::size_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    if (freshSlots_ == kMaxClients) throw std::length_error("too many clients");
    index = freshSlots_;
    std::atomic<Slot*>& chunk = chunks_[index / kSlotsPerChunk];
    if (chunk.load(std::memory_order_relaxed) == noSlots_.data()) {
      Slot* const slots = new Slot[kSlotsPerChunk];
      for (std::size_t place = 0; place < kSlotsPerChunk; ++place) {
        slots[place].handle.store(Slot::FreeMark(place), std::memory_order_relaxed);
      }
      chunk.store(slots, std::memory_order_release);  // publishes the marks with the chunk
    }
    if (freeSlots_.capacity() <= index) {  // room for this slot to come back in Remove
      freeSlots_.reserve(std::max<std::size_t>(kSlotsPerChunk, 2 * freeSlots_.capacity()));
    }
    ++freshSlots_;
  }
  const std::uintptr_t key = (++lastSerial_ << kIndexBits) | index;
  Slot& slot =
      chunks_[index / kSlotsPerChunk].load(std::memory_order_relaxed)[index % kSlotsPerChunk];
  slot.client.store(client.release(), std::memory_order_relaxed);
  slot.handle.store(key, std::memory_order_release);  // publishes the client with its handle
  return reinterpret_cast<void*>(key);
}

std::unique_ptr<TarvishClient> HandleRegistry::Remove(void* handle) {
  const std::lock_guard lock(mutex_);
  if (Find(handle) == nullptr) return nullptr;
  const std::size_t index = reinterpret_cast<std::uintptr_t>(handle) & kIndexMask;
  Slot& slot =
      chunks_[index / kSlotsPerChunk].load(std::memory_order_relaxed)[index % kSlotsPerChunk];
  slot.handle.store(Slot::FreeMark(index % kSlotsPerChunk), std::memory_order_release);
  std::unique_ptr<TarvishClient> client(slot.client.exchange(nullptr, std::memory_order_relaxed));
  freeSlots_.push_back(static_cast<std::uint32_t>(index));  // never reallocates: see Add
  return client;
}

}  // namespace tarvish::native
