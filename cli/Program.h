#pragma once

#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::cli {

// The interactive console: banner, option scan, connection, password, the command loop and
// the display of replies. Every routine writes to standard output (or the stream it is given)
// and the whole program runs on one thread.
class Program {
 public:
  Program() = delete;

  // Writes the banner, scans the options and runs the console. Every error that escapes is
  // written as "Error: " and its message; the caller exits with status 0 in every case.
  static void Main(std::span<const std::string_view> args);
  // argv[0] is the program name and is not an option.
  static void Main(int argc, char** argv);

  // The usage text.
  static void PrintClientHelp(std::ostream& out = std::cout);

  // Connects, asks for a password when none is given, authenticates, runs the command loop and
  // disconnects. The client is disposed of on every way out; errors outside the command
  // handler (connecting, reading the console, the AUTH exchange) reach the caller.
  static void RunInteractiveClientAsync(std::string_view host, std::int32_t port,
                                        std::string_view password);

  // Splits a typed line into words: blanks separate words, double quotes switch a quoted
  // stretch on and off and are dropped. A closed quoted stretch with nothing in it still makes a
  // word, so `SET k ""` gives the empty value as its third word; a quote left open with nothing
  // after it makes none, so `SET k "` gives two words.
  static std::vector<std::string> SplitCommandLine(std::string_view line);

  // Writes one response text: as one line with its end trimmed, or, for an array reply, as
  // numbered lines. The text must be valid UTF-8 (the client's responses always are).
  static void FormatAndPrintResponse(std::string_view response, std::ostream& out = std::cout);

  // The built-in command reference, 34 lines.
  static void PrintBasicCommands(std::ostream& out = std::cout);

 private:
  static void PrintBanner(std::ostream& out);
};

}  // namespace tarvish::cli
