#include "HandleRegistry.h"

#include <utility>

namespace tarvish::native {
namespace {

std::uintptr_t KeyOf(void* handle) noexcept {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

HandleRegistry& HandleRegistry::Instance() {
  // Never destroyed: a C caller may still destroy its handles from its own exit handlers, after
  // static destructors would have run.
  static HandleRegistry* const instance = new HandleRegistry();
  return *instance;
}

void* HandleRegistry::Add(std::shared_ptr<TarvishClient> client) {
  const std::lock_guard lock(mutex_);
  const std::uintptr_t handle = ++lastHandle_;
  clients_.emplace(handle, std::move(client));
  return reinterpret_cast<void*>(handle);
}

std::shared_ptr<TarvishClient> HandleRegistry::Find(void* handle) const noexcept {
  if (handle == nullptr) return nullptr;
  try {
    const std::lock_guard lock(mutex_);
    const auto found = clients_.find(KeyOf(handle));
    return found == clients_.end() ? nullptr : found->second;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<TarvishClient> HandleRegistry::Remove(void* handle) {
  if (handle == nullptr) return nullptr;
  const std::lock_guard lock(mutex_);
  const auto found = clients_.find(KeyOf(handle));
  if (found == clients_.end()) return nullptr;
  std::shared_ptr<TarvishClient> client = std::move(found->second);
  clients_.erase(found);
  return client;
}

}  // namespace tarvish::native
