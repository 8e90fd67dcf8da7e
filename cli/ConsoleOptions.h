#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/ConnectionSettings.h>

namespace tarvish::cli {

// The value of --command that stands for the lines of standard input.
inline constexpr std::string_view kCommandsFromStandardInput = "-";

// Where a password value stands among the arguments: argument `argument`, from byte `offset`
// on (after the '=' of --password=value; 0 for a value of its own).
struct PasswordPlace {
  std::size_t argument = 0;
  std::size_t offset = 0;
  bool operator==(const PasswordPlace&) const = default;
};

// Where the console connects to, how it logs in and how long it waits, and the command lines to
// run instead of the interactive loop.
struct ConnectionSettings {
  // The server (--host, --port, --socket), the login (--user, --password), the database (--db),
  // the time-outs (--timeout sets both) and what only a --uri gives (its name= and keepalive=),
  // with the library's defaults. The console connects with the place, time-outs and keepalive
  // alone, and logs in, selects and names the session itself, in its own order.
  tarvish::ConnectionSettings server;
  // The values of --command and -c, in order ("-": the lines of standard input).
  std::vector<std::string> commands;
  // A --command or -c option was given, with a value or without: command mode's output rules
  // apply, to the report of a wrong option too.
  bool commandMode = false;
  // Where the values of --password and --pass stand, and the part after "://" of a --uri that
  // holds a password, so that the program can wipe them from its argument vector. Empty when no
  // password was given.
  std::vector<PasswordPlace> passwordArguments;
  // --max-reply-bytes and --max-exchange-bytes: the client's limits of bytes per reply and per
  // exchange; zero: the client's defaults.
  std::int64_t maxReplyBytes = 0;
  std::int64_t maxExchangeBytes = 0;
  // --history-file: where the lines typed on a terminal are kept across runs; empty: nowhere.
  std::string historyFile;
  // --reconnect: a broken connection is made again before the next command line is sent.
  bool reconnect = false;
  // --raw: command mode shows the values of replies instead of their text.
  bool raw = false;
  // --scan: walk the keys with SCAN and print each on a line of its own instead of running
  // commands; with --pattern its MATCH (empty: none) and with --count its COUNT (0: none).
  bool scan = false;
  std::string scanPattern;
  std::int64_t scanCount = 0;
  // --pipe: send the commands of standard input, at most pipeWindow (--pipe-window) of them
  // unanswered at a time, and count their replies.
  bool pipe = false;
  std::int32_t pipeWindow = 1000;
  bool pipeWindowGiven = false;
};

// What the scan of the options found.
struct ScannedOptions {
  enum class Outcome {
    Run,      // run with the settings
    Help,     // --help or -? asks for the usage text
    Version,  // --version asks for the version line
    Invalid,  // an argument is wrong
  };
  Outcome outcome = Outcome::Run;
  // Filled as far as the scan went: whole for Run; for the others what stood before the end
  // (passwordArguments and commandMode matter there).
  ConnectionSettings settings;
  // Invalid: what is wrong with the first wrong argument, naming it, to be shown after "Error: ".
  std::string error;
};

// Scans the command-line options (without the program name) from first to last, strictly:
// every argument must be an option of the table in ConsoleOptions.cpp, matched exactly and
// case-sensitively, or the value of the option before it. A long option takes its value as the
// next argument or after '=' (--port=6380); a short one as the next argument. A value option
// takes the next argument whatever it looks like (-c -p runs the line "-p").
//
// Invalid, with the first of these found: an unknown option, an argument that is neither an
// option nor a value (a bare word), an option in last place that needs a value, a value given
// after '=' to an option that takes none, a port that is not 1 to 65535 in ASCII digits, a
// --timeout that is not ASCII digits with an optional point and more digits (seconds, rounded
// up to whole milliseconds, at most 2000000; 0: none), a --max-reply-bytes or
// --max-exchange-bytes that is not ASCII digits or is 0, --raw without --command or --scan,
// --scan with --command, --pattern or --count without --scan, a --count that is not a
// number from 1 to 2147483647 in ASCII digits, --pipe with --command or --scan, --pipe-window
// without --pipe or not 1 to 10000 in ASCII digits. Later
// occurrences of an option override earlier ones (--command adds a line).
//
// --uri gives the settings of a URI (ConnectionSettings::FromUri; a URI that does not read is
// Invalid with its reason), and every option given explicitly wins over the URI's part,
// wherever it stands: --host and --port over a URI's host, port or socket, --socket over its
// host and port, --user, --password, --db and --timeout over theirs. --socket with --host or
// --port is Invalid, as is a --db that is not a number from 0 in ASCII digits.
//
// --help or -? gives Help wherever it stands, as a value of its own too (but not as the value of
// --host or --password), and wins over an earlier wrong argument; --version gives Version in the
// same way, unless --help came first.
ScannedOptions ScanOptions(std::span<const std::string_view> args);

}  // namespace tarvish::cli
