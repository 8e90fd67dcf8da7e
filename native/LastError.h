#pragma once

#include <cstdint>

namespace tarvish::native {

// Why the last call of the C interface on this thread returned its neutral value: one slot per
// thread, so that threads with handles of their own never see each other's failures.

namespace detail {
// The code of the last call on this thread, 0 when it did not fail. Every call of the C
// interface clears it, so it is a plain word in the initial-exec TLS model, constant-initialised:
// one load relative to the thread pointer, with no __tls_get_addr, no wrapper function and no
// constructor or destructor to register for the thread.
extern thread_local constinit std::int32_t lastCode __attribute__((tls_model("initial-exec")));
}  // namespace detail

// The last call did not fail. Inline, and written only when something was set, so a run of
// calls that succeed only reads the word.
inline void ClearLastError() noexcept {
  if (detail::lastCode != 0) detail::lastCode = 0;
}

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
