#pragma once

namespace tarvish::native {

// Why the last call of the C interface on this thread returned its neutral value: one slot per
// thread, so that threads with handles of their own never see each other's failures.

// The last call did not fail.
void ClearLastError() noexcept;

// The last call failed for this reason (copied; a message that cannot be copied for want of
// memory is kept as "Out of memory").
void SetLastError(const char* message) noexcept;

// The reason of the last failure on this thread, or null when the last call did not fail. The
// text stays valid until the next call of the C interface on this thread.
const char* LastErrorMessage() noexcept;

}  // namespace tarvish::native
