#pragma once

#include <cstdint>

namespace tarvish::native {

// Why the last call of the C interface on this thread returned its neutral value: one slot per
// thread, so that threads with handles of their own never see each other's failures.

// The last call did not fail.
void ClearLastError() noexcept;

// The last call failed for this reason: a TARVISH_ERROR_* code (never TARVISH_OK) and its
// message (copied; a message that cannot be copied for want of memory is kept as "Out of
// memory").
void SetLastError(std::int32_t code, const char* message) noexcept;

// The reason of the last failure on this thread, or null when the last call did not fail. The
// text stays valid until the next call of the C interface on this thread.
const char* LastErrorMessage() noexcept;

// The code of the last failure on this thread, or TARVISH_OK (0) when the last call did not fail.
std::int32_t LastErrorCode() noexcept;

}  // namespace tarvish::native
