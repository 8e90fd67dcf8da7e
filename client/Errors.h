#pragma once

#include <stdexcept>

namespace tarvish {

// Raised by every operation that needs the connection once it is closed (by Dispose) or broken
// (by a failed send or receive). Its message is always "Not connected to server".
class NotConnectedError : public std::logic_error {
 public:
  NotConnectedError() : std::logic_error("Not connected to server") {}
};

}  // namespace tarvish
