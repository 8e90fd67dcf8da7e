#pragma once

#include <cstdint>
#include <string>

#include "UniqueFd.h"

namespace tarvish::devserver {

struct ListeningSocket {
  UniqueFd fd;         // non-blocking
  std::uint16_t port;  // the port actually bound (the chosen one when 0 was asked for)
};

// Opens a TCP socket listening on the numeric address (IPv4 or IPv6) and port.
// Throws std::system_error naming the address when that fails.
ListeningSocket Listen(const std::string& address, std::uint16_t port);

}  // namespace tarvish::devserver
