#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ConsoleTexts.h"
#include "LoopbackPorts.h"

namespace tarvish::testing::console {

// The arguments with every "{port}" replaced by the port's digits.
inline std::vector<std::string> WithPort(std::vector<std::string> args, int port) {
  const std::string digits = std::to_string(port);
  for (std::string& arg : args) {
    for (std::size_t at = arg.find("{port}"); at != std::string::npos; at = arg.find("{port}")) {
      arg.replace(at, 6, digits);
    }
  }
  return args;
}

// The message the client core fails with when it cannot connect to host:port, or the empty text
// when it connects after all. The console must show exactly this after "Error: ". Made in the C
// locale, the console's own.
inline std::string ConnectFailure(std::string_view host, std::int32_t port) {
  return InTheCLocale([&] {
    try {
      TarvishClient client(host, port);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string();
  });
}

}  // namespace tarvish::testing::console
