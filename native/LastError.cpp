#include "LastError.h"

#include <string>

namespace tarvish::native {
namespace {

struct LastErrorSlot {
  std::string message;
  const char* fixed = nullptr;  // a message that needs no memory of its own
  bool failed = false;
};

thread_local LastErrorSlot slot;

}  // namespace

void ClearLastError() noexcept {
  slot.failed = false;
}

void SetLastError(const char* message) noexcept {
  slot.failed = true;
  try {
    slot.message = message;
    slot.fixed = nullptr;
  } catch (...) {
    slot.fixed = "Out of memory";
  }
}

const char* LastErrorMessage() noexcept {
  if (!slot.failed) return nullptr;
  return slot.fixed != nullptr ? slot.fixed : slot.message.c_str();
}

}  // namespace tarvish::native
