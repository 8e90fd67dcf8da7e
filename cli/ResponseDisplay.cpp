#include <algorithm>
#include <string_view>
#include <vector>

#include <tarvish/TextRules.h>

#include "Program.h"

namespace tarvish::cli {
namespace {

// The reference, one text per line; a leading LF shows as an empty line before a heading.
// Each syntax is padded to 27 columns so every '#' stands in column 28.
constexpr std::string_view kBasicCommands[] = {
    "\n==== Basic Tarvish Commands ====",
    "\n## String Operations ##",
    "SET key value              # Set a string value",
    "GET key                    # Get a string value",
    "DEL key                    # Delete a key",
    "SEXISTS key                # Check if string key exists",
    "\n## List Operations ##",
    "LPUSH key value            # Add value to the beginning of a list",
    "RPUSH key value            # Add value to the end of a list",
    "LPOP key                   # Remove and return the first element",
    "RPOP key                   # Remove and return the last element",
    "LRANGE key start end       # Get a range of elements (0 -1 for all)",
    "LINDEX key index           # Get element at specific position",
    "LGET key [index]           # Get entire list or element at index",
    "LEXISTS key                # Check if list key exists",
    "\n## Hash Operations ##",
    "HSET key field value       # Set a field in a hash",
    "HGET key field             # Get a field from a hash",
    "HDEL key field             # Delete a field from a hash",
    "HEXISTS key field          # Check if field exists in hash",
    "HGETALL key                # Get all fields and values in a hash",
    "HMSET key field1 val1...   # Set multiple fields at once",
    "HASKEY key                 # Check if hash key exists",
    "\n## Server Operations ##",
    "PING                       # Test connection",
    "ECHO message               # Echo a message",
    "SAVE                       # Save database to disk",
    "BGSAVE                     # Save database in background",
    "QUIT                       # Gracefully disconnect from server",
    "\n## Help Commands ##",
    "HELP                       # Show this help message",
    "HELP EMAIL                 # Show email storage examples",
    "CLS, CLEAR                 # Clear the console screen",
    "EXIT                       # Exit the client",
};

// An array reply starts with '*' and holds at least one CR LF pair to cut it at.
bool IsArrayReply(std::string_view trimmed) noexcept {
  return !trimmed.empty() && trimmed.front() == '*' &&
         trimmed.find("\r\n") != std::string_view::npos;
}

// Piece `number` of an array reply. Empty pieces and nested array headers write nothing but
// still use up their number.
void WriteArrayPiece(std::ostream& out, std::size_t number, std::string_view piece,
                     Controls controls) {
  if (piece.empty() || piece.front() == '*') return;
  if (piece.front() == '+' || piece.front() == '$') piece.remove_prefix(1);
  out << number << ") " << Shown(piece, controls) << '\n';
}

}  // namespace

void Program::FormatAndPrintResponse(std::string_view response, std::ostream& out,
                                     Controls controls) {
  const std::string_view trimmed = TrimUnicodeWhiteSpaceEnd(response);
  if (!IsArrayReply(trimmed)) {
    // Line breaks inside the text are written as they are, so each line of the reply shows.
    out << Shown(trimmed, controls) << '\n';
    return;
  }
  // Piece 0 is the array header and is never written; its count is not read.
  std::size_t number = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = trimmed.find("\r\n", start);
    if (number > 0) {
      WriteArrayPiece(out, number,
                      trimmed.substr(start, end == std::string_view::npos ? end : end - start),
                      controls);
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
    ++number;
  }
}

std::vector<std::string_view> Program::ReferenceCommandNames() {
  // A command line of the reference starts with its syntax, padded to 27 columns; the syntax
  // starts with the command's name, or names several separated by ", " (CLS, CLEAR).
  std::vector<std::string_view> names;
  for (const std::string_view line : kBasicCommands) {
    if (line.size() < 27 || line.substr(26, 3) != " # ") continue;
    std::string_view syntax = line.substr(0, 27);
    while (!syntax.empty()) {
      const std::string_view name = syntax.substr(0, syntax.find_first_of(" ,"));
      if (name.empty()) break;
      // HELP and HELP EMAIL are one command.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      if (!syntax.substr(name.size()).starts_with(", ")) break;
      syntax.remove_prefix(name.size() + 2);
    }
  }
  return names;
}

void Program::PrintBasicCommands(std::ostream& out) {
  for (const std::string_view line : kBasicCommands) out << line << '\n';
}

}  // namespace tarvish::cli
