#pragma once

#include <span>
#include <string_view>

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// The console program: the option scan, then the interactive session or command mode. All it
// shows goes through one Output over standard output (and standard error for the failures of
// command mode), and the whole program runs on one thread.

// Scans the options, writes the banner and runs the console, or with --command runs the given
// lines without banner or prompts. --version writes only the version line. A wrong argument (see
// ScanOptions) is written as "Error: " and what is wrong, followed by the usage text, and
// nothing is connected. Without
// --password the password comes from the environment variable TARVISH_PASSWORD when it is set
// and not empty. Every error that escapes is written as "Error: " and its message. Returns the
// exit status: 1 when a failure was reported (an "Error: ..." or "Error while quitting: ..."
// line, a refused password; in command mode also an error reply), else 0.
int Main(std::span<const std::string_view> args);
// argv[0] is the program name and is not an option. Ignores SIGPIPE, and overwrites the
// password values in argv once they are scanned, so the process list does not show them. A
// standard descriptor the program was started without fails every read or write of it, which
// is reported, instead of being taken by the connection.
int Main(int argc, char** argv);

// Connects to the settings' host and port, asks for a password when the settings hold none,
// authenticates, runs the command loop and disconnects, writing everything it shows to
// `output`. The client is disposed of on every way out; errors outside the command handler
// (connecting, reading or writing the console, the AUTH exchange) reach the caller. Returns
// false when it wrote a line that reports a failure. A timeout above zero bounds connecting and
// every command, QUIT included. With `reconnect`, a broken connection is made again (and
// authenticated with the same password) before the next command line is sent; with a history
// file, the lines typed on a terminal are kept in it.
bool RunInteractiveClientAsync(const ConnectionSettings& settings, Output& output);

}  // namespace tarvish::cli
