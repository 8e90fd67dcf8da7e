#include "LastError.h"

#include <cstdint>
#include <string>

#include <tarvish.h>

namespace tarvish::native {
namespace {

constexpr std::int32_t kOutOfMemory = TARVISH_ERROR_OUT_OF_MEMORY;

// The code of the last call on this thread, 0 when it did not fail. Every call of the C interface
// reads it, so it is a plain word in the initial-exec TLS model: one load relative to the thread
// pointer, with no __tls_get_addr and no constructor or destructor to register for the thread.
thread_local std::int32_t lastCode __attribute__((tls_model("initial-exec"))) = 0;

// The reason of that failure, touched only when a call fails or the reason is read.
struct Reason {
  std::string message;
  const char* fixed = nullptr;  // a message that needs no memory of its own
};

Reason& ThreadReason() noexcept {
  thread_local Reason reason;
  return reason;
}

}  // namespace

void ClearLastError() noexcept {
  // Written only when something was set, so a run of calls that succeed only reads the word.
  if (lastCode != 0) lastCode = 0;
}

void SetLastError(std::int32_t code, const char* message) noexcept {
  lastCode = code;
  Reason& reason = ThreadReason();
  try {
    reason.message = message;
    reason.fixed = nullptr;
  } catch (...) {
    reason.fixed = "Out of memory";
    lastCode = kOutOfMemory;
  }
}

const char* LastErrorMessage() noexcept {
  if (lastCode == 0) return nullptr;
  const Reason& reason = ThreadReason();
  return reason.fixed != nullptr ? reason.fixed : reason.message.c_str();
}

std::int32_t LastErrorCode() noexcept {
  return lastCode;
}

}  // namespace tarvish::native
