#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <tarvish/TarvishClient.h>

namespace tarvish::native {

// The live clients of the C interface, by handle. A handle is the value of a counter that only
// grows, so it is never 0 and never given out twice while the process runs: 0, a destroyed
// handle and a made-up value all find no client instead of freed memory.
//
// Many threads use the registry at once, so a mutex guards the map, held only while the map
// is read or changed, never while a client talks to its server: calls on different handles
// stay independent. Find hands out a shared_ptr, so a client stays alive until the call that
// found it ends even if its handle is removed meanwhile.
class HandleRegistry {
 public:
  HandleRegistry() = default;
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // The registry of the C interface, alive until the process ends.
  static HandleRegistry& Instance();

  // Registers the client and returns its new handle.
  void* Add(std::shared_ptr<TarvishClient> client);

  // The client that the handle names, or null. Never throws.
  std::shared_ptr<TarvishClient> Find(void* handle) const noexcept;

  // Unregisters the handle and returns its client (null when it named none), so the caller
  // shuts the client down outside the lock.
  std::shared_ptr<TarvishClient> Remove(void* handle);

 private:
  mutable std::mutex mutex_;
  std::uintptr_t lastHandle_ = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<TarvishClient>> clients_;
};

}  // namespace tarvish::native
