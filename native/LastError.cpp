#include "LastError.h"

#include <string>

namespace tarvish::native {
namespace {

// Whether the last call on this thread failed. Every call of the C interface reads it, so it is
// a plain word in the initial-exec TLS model: one load relative to the thread pointer, with no
// __tls_get_addr and no constructor or destructor to register for the thread.
thread_local bool failed __attribute__((tls_model("initial-exec"))) = false;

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
  if (failed) failed = false;
}

void SetLastError(const char* message) noexcept {
  failed = true;
  Reason& reason = ThreadReason();
  try {
    reason.message = message;
    reason.fixed = nullptr;
  } catch (...) {
    reason.fixed = "Out of memory";
  }
}

const char* LastErrorMessage() noexcept {
  if (!failed) return nullptr;
  const Reason& reason = ThreadReason();
  return reason.fixed != nullptr ? reason.fixed : reason.message.c_str();
}

}  // namespace tarvish::native
