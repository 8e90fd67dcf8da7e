#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include <tarvish/Export.h>

namespace tarvish {

// The error category of resolver failures (getaddrinfo's EAI_* codes), carried by the
// std::system_error that a failed name resolution throws.
TARVISH_CLIENT_API const std::error_category& ResolverCategory() noexcept;

// Raised by every operation that needs the connection once it is closed (by Dispose) or broken
// (by a failed send or receive). Its message is always "Not connected to server".
class TARVISH_CLIENT_API NotConnectedError : public std::logic_error {
 public:
  NotConnectedError() : std::logic_error("Not connected to server") {}
};

// Raised when a time-out of the client runs out: the connect time-out while connecting (no
// client exists then), or the command time-out while a command is written or its reply awaited.
// A command that timed out may have run on the server; its connection is closed and counts as
// broken, since any later reply would be out of step, and nothing is retried. A
// std::system_error carrying ETIMEDOUT.
class TARVISH_CLIENT_API TimeoutError : public std::system_error {
 public:
  explicit TimeoutError(const std::string& what)
      : std::system_error(ETIMEDOUT, std::system_category(), what) {}
};

}  // namespace tarvish
