#pragma once

#include <tarvish/TarvishClient.h>

namespace tarvish::cli {

// Disposes of the client on every way out of a session: QUIT while connected, then close.
class DisposeOnExit {
 public:
  explicit DisposeOnExit(TarvishClient& client) noexcept : client_(client) {}
  ~DisposeOnExit() { client_.Dispose(); }
  DisposeOnExit(const DisposeOnExit&) = delete;
  DisposeOnExit& operator=(const DisposeOnExit&) = delete;

 private:
  TarvishClient& client_;
};

}  // namespace tarvish::cli
