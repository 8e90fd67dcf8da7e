/*
 * Gives out and takes back table slots under the mutex, while lookups run without it. Add prefers
 * the slot freed last to a fresh one, and does whatever can throw before it claims a slot. Remove
 * relies on the list capacity that Add reserved.
 */
#include "HandleRegistry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvish::native {

constinit HandleRegistry::Chunk HandleRegistry::noSlots_;

constinit RegistryHolder registryHolder;

HandleRegistry::~HandleRegistry() {
  for (std::atomic<Chunk*>& entry : chunks_) {
    Chunk* const chunk = entry.load(std::memory_order_relaxed);
    // The shared chunk is a static object, so it must not reach delete.
    if (chunk == &noSlots_) continue;
    for (std::atomic<TarvishClient*>& client : chunk->clients) {
      delete client.load(std::memory_order_relaxed);
    }
    delete chunk;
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
    std::atomic<Chunk*>& chunk = chunks_[index / kSlotsPerChunk];
    if (chunk.load(std::memory_order_relaxed) == &noSlots_) {
      chunk.store(new Chunk(), std::memory_order_release);  // publishes its marks with it
    }
    // Reserving before freshSlots_ grows means a bad_alloc leaves this slot unclaimed; a chunk
    // made above stays for the next Add.
    if (freeSlots_.capacity() <= index) {  // room for this slot to come back in Remove
      freeSlots_.reserve(std::max<std::size_t>(kSlotsPerChunk, 2 * freeSlots_.capacity()));
    }
    ++freshSlots_;
  }
  // The first client gets serial 1 and slot 0: 0x100000. If slot 0 is reused next, its handle is
  // 0x200000, so the old one no longer matches.
  const std::uintptr_t key = (++lastSerial_ << kIndexBits) | index;
  Chunk& chunk = *chunks_[index / kSlotsPerChunk].load(std::memory_order_relaxed);
  const std::size_t place = index % kSlotsPerChunk;
  chunk.clients[place].store(client.release(), std::memory_order_relaxed);
  chunk.handles[place].store(key, std::memory_order_release);  // publishes the client
  return reinterpret_cast<void*>(key);
}

std::unique_ptr<TarvishClient> HandleRegistry::Remove(void* handle) {
  const std::lock_guard lock(mutex_);
  // Without this check, a handle removed twice would put its slot in freeSlots_ twice, and two
  // clients would share it.
  if (Find(handle) == nullptr) return nullptr;
  const std::size_t index = reinterpret_cast<std::uintptr_t>(handle) & kIndexMask;
  Chunk& chunk = *chunks_[index / kSlotsPerChunk].load(std::memory_order_relaxed);
  const std::size_t place = index % kSlotsPerChunk;
  chunk.handles[place].store(FreeMark(place), std::memory_order_release);
  std::unique_ptr<TarvishClient> client(
      chunk.clients[place].exchange(nullptr, std::memory_order_relaxed));
  freeSlots_.push_back(static_cast<std::uint32_t>(index));  // never reallocates: see Add
  return client;
}

}  // namespace tarvish::native
