#pragma once

#include <exception>

#include <tarvish.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "HandleRegistry.h"
#include "LastError.h"

namespace tarvish::native {

// Runs work and returns its result, or `neutral` when it throws anything: no exception may
// cross into a C caller. The thread's last error records the failure's message, or that the
// call did not fail; its code is ErrorCodeOf the exception, whose table is the header's.
template <typename Result, typename Work>
Result Guarded(Result neutral, Work&& work) noexcept {
  try {
    Result result = work();
    ClearLastError();
    return result;
  } catch (const std::exception& error) {
    SetLastError(static_cast<std::int32_t>(ErrorCodeOf(error)), error.what());
  } catch (...) {
    SetLastError(TARVISH_ERROR_SYSTEM, "Unknown error");
  }
  return neutral;
}

inline constexpr const char* kNoClient = "No client has this handle";

// Runs work on the client that the handle names, guarded as above; `neutral` when the handle
// names no client, without contacting any server.
template <typename Result, typename Work>
Result WithClient(void* handle, Result neutral, Work&& work) noexcept {
  TarvishClient* const client = HandleRegistry::Instance().Find(handle);
  if (client == nullptr) {
    SetLastError(TARVISH_ERROR_UNKNOWN_HANDLE, kNoClient);
    return neutral;
  }
  return Guarded(neutral, [&]() -> Result { return work(*client); });
}

}  // namespace tarvish::native
