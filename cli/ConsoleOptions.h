#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// Where the console connects to, with which password and how long it waits, and the command
// lines to run instead of the interactive loop.
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  std::int32_t port = 6379;
  std::string password;
  // The values of --command and -c, in order; empty for the interactive console.
  std::vector<std::string> commands;
  // Where in the arguments the values of --password and --pass stand, so that the program can
  // wipe them from its argument vector.
  std::vector<std::size_t> passwordArguments;
  // The connect and the command time-out alike; zero: none.
  std::chrono::milliseconds timeout{0};
};

// Scans the command-line options (without the program name) from first to last. Options are
// matched exactly and case-sensitively; anything else is passed over. Returns nullopt when
// --help or -? asks for the usage text. The value of --timeout is in seconds: ASCII digits
// with at most one decimal point (rounded up to whole milliseconds), at most 2000000; one that
// does not read is passed over and examined as an option itself, as a port that does not read.
std::optional<ConnectionSettings> ScanOptions(std::span<const std::string_view> args);

}  // namespace tarvish::cli
