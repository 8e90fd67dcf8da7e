#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <tarvish/TarvishClient.h>

namespace tarvish::native {

namespace detail {
// Arrays made in a constant expression, where atomics can be neither copied nor stored to: n
// atomic values that all hold `value`, and n that each hold mark(their place).
template <typename T, std::size_t... kIndex>
constexpr std::array<std::atomic<T>, sizeof...(kIndex)> AtomicsOf(
    T value, std::index_sequence<kIndex...> /*indices*/) noexcept {
  return {{((void)kIndex, value)...}};
}
template <typename T, typename Mark, std::size_t... kIndex>
constexpr std::array<std::atomic<T>, sizeof...(kIndex)> AtomicsMarked(
    Mark mark, std::index_sequence<kIndex...> /*indices*/) noexcept {
  return {{mark(kIndex)...}};
}
}  // namespace detail

// The live clients of the C interface, by handle.
//
// A handle is the number of a slot in a table together with a serial number that only grows:
// (serial << kIndexBits) | slot. The serial is never 0, so no handle is 0, and it is never given
// out twice while the process runs (creation is refused once the serials are used up, after
// 2^44 clients), so 0, a destroyed handle and a made-up value all find no client instead of
// freed memory, even when their slot holds another client by now.
//
// Every call of the C interface looks its handle up, from any thread, so Find takes no lock and
// makes one comparison: the table is made of chunks that are never moved or freed while the
// registry lives, a chunk not yet made is a shared chunk of free slots, and a free slot holds a
// mark that no value looked up in it can be (see FreeMark). A chunk keeps the handles of its
// slots in one array and their clients in another, so a slot is found by one scaled index. A
// slot publishes its client by
// storing the handle last (release) and is emptied by clearing the handle first. A mutex
// serialises only Add and Remove. Calls on one handle must not overlap, DestroyClient included,
// so nothing else can remove a client while a call that found it runs: the lookup needs no
// reference count.
class HandleRegistry {
 public:
  static constexpr unsigned kIndexBits = 20;
  static constexpr std::size_t kSlotsPerChunk = 256;
  static constexpr std::size_t kChunks = (std::size_t{1} << kIndexBits) / kSlotsPerChunk;
  // The most clients registered at once: 1,048,576 (each has a socket of its own).
  static constexpr std::size_t kMaxClients = kChunks * kSlotsPerChunk;

  constexpr HandleRegistry()
      : chunks_(detail::AtomicsOf(&noSlots_, std::make_index_sequence<kChunks>())) {}
  // Destroys the clients still registered (without QUIT) and the table.
  ~HandleRegistry();
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // The registry of the C interface, alive until the process ends.
  static HandleRegistry& Instance() noexcept;

  // Registers the client, which the registry owns from then on, and returns its new handle.
  // Throws std::length_error when kMaxClients are registered or the serials are used up, and
  // std::bad_alloc; the client is destroyed then.
  void* Add(std::unique_ptr<TarvishClient> client);

  // The client that the handle names, or null. Lock-free; the client stays valid until its
  // handle is removed.
  TarvishClient* Find(void* handle) const noexcept {
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    const std::size_t index = key & kIndexMask;
    const Chunk& chunk = *chunks_[index / kSlotsPerChunk].load(std::memory_order_acquire);
    const std::size_t place = index % kSlotsPerChunk;
    if (chunk.handles[place].load(std::memory_order_acquire) != key) return nullptr;
    return chunk.clients[place].load(std::memory_order_relaxed);
  }

  // Unregisters the handle and hands its client back (null when it named none), so the caller
  // shuts the client down outside the lock. Never fails otherwise.
  std::unique_ptr<TarvishClient> Remove(void* handle);

 private:
  static_assert(sizeof(std::uintptr_t) >= 8, "handles need 64 bits: slot and serial");
  static constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
  static constexpr std::uintptr_t kMaxSerial = ~std::uintptr_t{0} >> kIndexBits;

  // What the slot at `place` of a chunk holds while it is free: its place with the lowest bit
  // flipped. Every value looked up there has that place in its low bits, so none is the mark, a
  // made-up one included.
  static constexpr std::uintptr_t FreeMark(std::size_t place) noexcept { return place ^ 1; }

  struct Chunk {
    // A chunk of free slots.
    constexpr Chunk() noexcept
        : handles(detail::AtomicsMarked<std::uintptr_t>(
              FreeMark, std::make_index_sequence<kSlotsPerChunk>())),
          clients(detail::AtomicsOf(static_cast<TarvishClient*>(nullptr),
                                    std::make_index_sequence<kSlotsPerChunk>())) {}
    std::array<std::atomic<std::uintptr_t>, kSlotsPerChunk> handles;
    std::array<std::atomic<TarvishClient*>, kSlotsPerChunk> clients;
  };

  // The chunk that stands for every chunk not yet made: free slots only, never written.
  static Chunk noSlots_;

  // Chunks of slots, made when first needed and kept until the registry ends.
  std::array<std::atomic<Chunk*>, kChunks> chunks_;
  std::mutex mutex_;  // held by Add and Remove
  std::uintptr_t lastSerial_ = 0;
  std::size_t freshSlots_ = 0;  // slots below this have been used
  // Slots that were used and are free again; its capacity always covers every used slot, so
  // Remove never allocates.
  std::vector<std::uint32_t> freeSlots_;
};

// The registry behind Instance: made before any code runs (constant initialisation, so it needs
// no guard when it is looked up) and never destroyed, since a C caller may still destroy its
// handles from its own exit handlers, after static destructors would have run.
union RegistryHolder {
  constexpr RegistryHolder() : registry() {}
  ~RegistryHolder() {}  // NOLINT(modernize-use-equals-default): the registry is never destroyed
  HandleRegistry registry;
};
extern constinit RegistryHolder registryHolder;

inline HandleRegistry& HandleRegistry::Instance() noexcept {
  return registryHolder.registry;
}

}  // namespace tarvish::native
