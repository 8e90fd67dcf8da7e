#pragma once

#include <tarvish/TarvishClient.h>

#include "HandleRegistry.h"

namespace tarvish::native {

// Runs work and returns its result, or `neutral` when it throws anything: no exception may
// cross into a C caller.
template <typename Result, typename Work>
Result Guarded(Result neutral, Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    return neutral;
  }
}

// Runs work on the client that the handle names, guarded as above; `neutral` when the handle
// names no client, without contacting any server.
template <typename Result, typename Work>
Result WithClient(void* handle, Result neutral, Work&& work) noexcept {
  TarvishClient* const client = HandleRegistry::Instance().Find(handle);
  if (client == nullptr) return neutral;
  return Guarded(neutral, [&]() -> Result { return work(*client); });
}

}  // namespace tarvish::native
