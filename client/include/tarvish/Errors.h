#pragma once

#include <stdexcept>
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

}  // namespace tarvish
