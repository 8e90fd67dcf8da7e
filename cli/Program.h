#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "Output.h"

namespace tarvish::cli {

// The console program: the option scan, then the interactive session or command mode. All it
// shows goes through one Output over standard output (and standard error for the failures of
// command mode), and the whole program runs on one thread.

// Scans the options, writes the banner and runs the console, or with --command runs the given
// lines without banner or prompts. Every error that escapes is written as "Error: " and its
// message. Returns the exit status: 1 when a failure was reported (an "Error: ..." or "Error
// while quitting: ..." line, a refused password; in command mode also an error reply), else 0.
int Main(std::span<const std::string_view> args);
// argv[0] is the program name and is not an option. Ignores SIGPIPE, and overwrites the
// password values in argv once they are scanned, so the process list does not show them.
int Main(int argc, char** argv);

// Connects, asks for a password when none is given, authenticates, runs the command loop and
// disconnects, writing everything it shows to `output`. The client is disposed of on every way
// out; errors outside the command handler (connecting, reading or writing the console, the AUTH
// exchange) reach the caller. Returns false when it wrote a line that reports a failure. A
// timeout above zero bounds connecting and every command, QUIT included.
bool RunInteractiveClientAsync(std::string_view host, std::int32_t port, std::string_view password,
                               Output& output,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace tarvish::cli
