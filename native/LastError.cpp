#include "LastError.h"

#include <cstdint>
#include <string>

#include <tarvish.h>

namespace tarvish::native {

thread_local constinit std::int32_t detail::lastCode __attribute__((tls_model("initial-exec"))) = 0;

namespace {

using detail::lastCode;

constexpr std::int32_t kOutOfMemory = TARVISH_ERROR_OUT_OF_MEMORY;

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
