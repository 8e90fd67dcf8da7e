#pragma once

#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"
#include "VisibleControls.h"

namespace tarvish::cli {

// The interactive console: banner, option scan, connection, password, the command loop and
// the display of replies. Every routine writes to standard output (or the stream it is given)
// and the whole program runs on one thread.
class Program {
 public:
  Program() = delete;

  // Scans the options, writes the banner and runs the console, or with --command runs the given
  // lines without banner or prompts. Every error that escapes is written as "Error: " and its
  // message. Returns the exit status: 1 when a failure was reported (an "Error: ..." or "Error
  // while quitting: ..." line, a refused password; in command mode also an error reply), else 0.
  static int Main(std::span<const std::string_view> args);
  // argv[0] is the program name and is not an option. Ignores SIGPIPE, and overwrites the
  // password values in argv once they are scanned, so the process list does not show them.
  static int Main(int argc, char** argv);

  // The usage text.
  static void PrintClientHelp(std::ostream& out = std::cout);

  // Connects, asks for a password when none is given, authenticates, runs the command loop and
  // disconnects. The client is disposed of on every way out; errors outside the command
  // handler (connecting, reading or writing the console, the AUTH exchange) reach the caller.
  // Returns false when it wrote a line that reports a failure.
  static bool RunInteractiveClientAsync(std::string_view host, std::int32_t port,
                                        std::string_view password);

  // Command mode: connects, authenticates with the given password only, runs each command line
  // as the loop's command handler does (loop words are not special), sends QUIT silently and
  // disconnects. Replies go to standard output, failures to standard error. Returns false when
  // anything failed or a reply was an error reply.
  static bool RunCommandMode(const ConnectionSettings& settings);

  // Splits a typed line into words: blanks separate words, double quotes switch a quoted
  // stretch on and off and are dropped. A closed quoted stretch with nothing in it still makes a
  // word, so `SET k ""` gives the empty value as its third word; a quote left open with nothing
  // after it makes none, so `SET k "` gives two words.
  static std::vector<std::string> SplitCommandLine(std::string_view line);

  // Writes one response text: as one line with its end trimmed, or, for an array reply, as
  // numbered lines. The text must be valid UTF-8 (the client's responses always are). With
  // Controls::Visible (for a terminal) its control characters are shown as text.
  static void FormatAndPrintResponse(std::string_view response, std::ostream& out = std::cout,
                                     Controls controls = Controls::Raw);

  // The built-in command reference, 34 lines.
  static void PrintBasicCommands(std::ostream& out = std::cout);

  // The names of the commands in the reference, in its order (for completing the command
  // word): SET, GET, ..., CLS, CLEAR, EXIT.
  static std::vector<std::string_view> ReferenceCommandNames();

 private:
  // Main with the argument vector to wipe the passwords from (nullptr: none).
  static int Run(std::span<const std::string_view> args, char** argv);
  static void PrintBanner(std::ostream& out);
};

}  // namespace tarvish::cli
