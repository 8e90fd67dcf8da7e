#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// Where the console connects to and with which password, and the command lines to run instead
// of the interactive loop.
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  std::int32_t port = 6379;
  std::string password;
  // The values of --command and -c, in order; empty for the interactive console.
  std::vector<std::string> commands;
  // Where in the arguments the values of --password and --pass stand, so that the program can
  // wipe them from its argument vector.
  std::vector<std::size_t> passwordArguments;
};

// Scans the command-line options (without the program name) from first to last. Options are
// matched exactly and case-sensitively; anything else is passed over. Returns nullopt when
// --help or -? asks for the usage text.
std::optional<ConnectionSettings> ScanOptions(std::span<const std::string_view> args);

}  // namespace tarvish::cli
