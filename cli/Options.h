#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvish::cli {

// Where the console connects to and with which password.
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  std::int32_t port = 6379;
  std::string password;
};

// Scans the command-line options (without the program name) from first to last. Options are
// matched exactly and case-sensitively; anything else is passed over. Returns nullopt when
// --help or -? asks for the usage text.
std::optional<ConnectionSettings> ScanOptions(std::span<const std::string_view> args);

}  // namespace tarvish::cli
