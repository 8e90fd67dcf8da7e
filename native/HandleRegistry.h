#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <tarvish/TarvishClient.h>

namespace tarvish::native {

// The live clients of the C interface, by handle.
//
// A handle is the number of a slot in a table together with a serial number that only grows:
// (serial << kIndexBits) | slot. The serial is never 0, so no handle is 0, and it is never given
// out twice while the process runs (creation is refused once the serials are used up, after
// 2^44 clients), so 0, a destroyed handle and a made-up value all find no client instead of
// freed memory, even when their slot holds another client by now.
//
// Every call of the C interface looks its handle up, from any thread, so Find takes no lock:
// the table is made of chunks that are never moved or freed while the registry lives, and a
// slot publishes its client by storing the handle last (release) and is emptied by clearing
// the handle first. A mutex serialises only Add and Remove. Calls on one handle must not
// overlap, DestroyClient included, so nothing else can remove a client while a call that
// found it runs: the lookup needs no reference count.
class HandleRegistry {
 public:
  static constexpr unsigned kIndexBits = 20;
  static constexpr std::size_t kSlotsPerChunk = 256;
  static constexpr std::size_t kChunks = (std::size_t{1} << kIndexBits) / kSlotsPerChunk;
  // The most clients registered at once: 1,048,576 (each has a socket of its own).
  static constexpr std::size_t kMaxClients = kChunks * kSlotsPerChunk;

  HandleRegistry() = default;
  // Destroys the clients still registered (without QUIT) and the table.
  ~HandleRegistry();
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // The registry of the C interface, alive until the process ends.
  static HandleRegistry& Instance() {
    // Never destroyed: a C caller may still destroy its handles from its own exit handlers,
    // after static destructors would have run.
    static HandleRegistry* const instance = new HandleRegistry();
    return *instance;
  }

  // Registers the client, which the registry owns from then on, and returns its new handle.
  // Throws std::length_error when kMaxClients are registered or the serials are used up, and
  // std::bad_alloc; the client is destroyed then.
  void* Add(std::unique_ptr<TarvishClient> client);

  // The client that the handle names, or null. Lock-free; the client stays valid until its
  // handle is removed.
  TarvishClient* Find(void* handle) const noexcept {
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    if ((key >> kIndexBits) == 0) return nullptr;  // serial 0: 0 itself, or never given out
    const std::size_t index = key & kIndexMask;
    const Slot* const chunk = chunks_[index / kSlotsPerChunk].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    const Slot& slot = chunk[index % kSlotsPerChunk];
    if (slot.handle.load(std::memory_order_acquire) != key) return nullptr;
    return slot.client.load(std::memory_order_relaxed);
  }

  // Unregisters the handle and hands its client back (null when it named none), so the caller
  // shuts the client down outside the lock. Never fails otherwise.
  std::unique_ptr<TarvishClient> Remove(void* handle);

 private:
  static_assert(sizeof(std::uintptr_t) >= 8, "handles need 64 bits: slot and serial");
  static constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
  static constexpr std::uintptr_t kMaxSerial = ~std::uintptr_t{0} >> kIndexBits;

  struct Slot {
    std::atomic<std::uintptr_t> handle{0};  // 0 while the slot is free
    std::atomic<TarvishClient*> client{nullptr};
  };

  // Chunks of slots, made when first needed and kept until the registry ends.
  std::array<std::atomic<Slot*>, kChunks> chunks_{};
  std::mutex mutex_;  // held by Add and Remove
  std::uintptr_t lastSerial_ = 0;
  std::size_t freshSlots_ = 0;  // slots below this have been used
  // Slots that were used and are free again; its capacity always covers every used slot, so
  // Remove never allocates.
  std::vector<std::uint32_t> freeSlots_;
};

}  // namespace tarvish::native
