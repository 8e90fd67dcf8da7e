#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// The value of --command that stands for the lines of standard input.
inline constexpr std::string_view kCommandsFromStandardInput = "-";

// Where the console connects to, with which password and how long it waits, and the command
// lines to run instead of the interactive loop.
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  std::int32_t port = 6379;
  std::string password;
  // The values of --command and -c, in order ("-": the lines of standard input).
  std::vector<std::string> commands;
  // A --command or -c option was given, with a value or without: command mode's output rules
  // apply, to the report of a wrong option too.
  bool commandMode = false;
  // Where in the arguments the values of --password and --pass stand, so that the program can
  // wipe them from its argument vector. Empty when no password was given.
  std::vector<std::size_t> passwordArguments;
  // The connect and the command time-out alike; zero: none.
  std::chrono::milliseconds timeout{0};
  // --history-file: where the lines typed on a terminal are kept across runs; empty: nowhere.
  std::string historyFile;
  // --reconnect: a broken connection is made again before the next command line is sent.
  bool reconnect = false;
  // --raw: command mode shows the values of replies instead of their text.
  bool raw = false;
};

// What the scan of the options found.
struct ScannedOptions {
  enum class Outcome {
    Run,      // run with the settings
    Help,     // --help or -? asks for the usage text
    Invalid,  // an option of the console's own has a wrong value or none
  };
  Outcome outcome = Outcome::Run;
  // Filled as far as the scan went: whole for Run; for the others what stood before the end
  // (passwordArguments and commandMode matter there).
  ConnectionSettings settings;
  // Invalid: what is wrong, naming the option and its value, to be shown after "Error: ".
  std::string error;
};

// Scans the command-line options (without the program name) from first to last. Options are
// matched exactly and case-sensitively; anything else is passed over.
//
// The options of the interactive console (--host/-h, --port/-p, --password/--pass) keep their
// lenient scan: a value option takes the next argument whatever it is, a port that does not
// read is passed over and examined as an option itself, and an option in last place changes
// nothing. The console's own options say what is wrong instead: --command/-c, --timeout and
// --history-file without a value, and a --timeout that is not ASCII digits with an optional
// point and more digits (seconds, rounded up to whole milliseconds, at most 2000000; 0: none),
// and --raw without --command give Invalid. --help or -? gives Help wherever it stands, the values
// of these options included (but not the values of --host and --password), and wins over an earlier
// wrong value.
ScannedOptions ScanOptions(std::span<const std::string_view> args);

}  // namespace tarvish::cli
