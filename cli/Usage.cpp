#include "Usage.h"

#include <algorithm>
#include <string_view>

namespace tarvish::cli {
namespace {

constexpr std::string_view kBanner[] = {
    "Tarvish Client",
    "Enter commands (type EXIT to quit)",
    "Use double quotes for values with spaces: HSET email:1 subject \"Hello World\"",
    "Type HELP for basic commands or HELP EMAIL for email examples",
};

// Options padded to 27 columns, so every description begins in column 28. A text that begins or
// ends with LF adds an empty line.
constexpr std::string_view kUsage[] = {
    "\nTarvish Client Usage:",
    "  --uri, -u <uri>          Server, login and database as a URI (options given win):",
    "                           tarvish://[user[:pwd]@]host[:port][/db] or unix:///path",
    "                           (tarvishs:// for TLS)",
    "  --host, -h <hostname>    Server hostname or IP (default: 127.0.0.1)",
    "  --port, -p <port>        Server port (default: 6379)",
    "  --socket, -s <path>      Server's Unix socket, instead of host and port",
    "  --user <name>            User to log in as (AUTH user password)",
    "  --password, --pass <pwd> Server password",
    "  --db, -n <number>        Database to select after logging in (default: 0)",
    "  --command, -c <line>     Run the line as a command, then quit (repeatable)",
    "  --command, -c -          Run the lines of standard input as commands",
    "  --raw                    With --command: print values, not replies as sent",
    "  --scan                   Print every key, walked with SCAN, then quit",
    "  --pattern <pattern>      With --scan: only the keys matching the pattern",
    "  --count <number>         With --scan: keys the server looks at per step",
    "  --pipe                   Send the commands of standard input, count replies",
    "  --pipe-window <number>   With --pipe: most replies outstanding (default: 1000)",
    "  --timeout <seconds>      Connect and command time-out (default: none)",
    "  --tls                    Connect over TLS, verifying the server's certificate",
    "  --cacert <file>          CA certificates to trust (PEM; default: the system's)",
    "  --cacertdir <folder>     Folder of hashed CA certificates to trust",
    "  --cert <file>            Client certificate (PEM), with --key",
    "  --key <file>             Private key of the client certificate (PEM)",
    "  --sni <name>             Server name to send and verify (default: the host)",
    "  --insecure               Do not verify the server (unsafe: for tests only)",
    "  --max-reply-bytes <n>    Largest reply taken (default: 1073741824)",
    "  --max-exchange-bytes <n> Largest replies of one batch (default: 4294967296)",
    "  --reconnect              Connect again when the connection was lost",
    "  --history-file <path>    Keep the lines typed on a terminal in a file",
    "  --version                Show the version",
    "  --help, -?               Show this help message\n",
    "Environment:",
    "  TARVISH_PASSWORD         Server password when --password is not given\n",
    "Example: TarvishClient --host db.example.com --port 6380 --password walnut482\n",
};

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

}  // namespace

void PrintBanner(std::ostream& out) {
  for (const std::string_view line : kBanner) out << line << '\n';
}

void PrintClientHelp(std::ostream& out) {
  for (const std::string_view line : kUsage) out << line << '\n';
}

void PrintVersion(std::ostream& out) {
  out << "TarvishClient " << TARVISH_VERSION << '\n';
}

void PrintBasicCommands(std::ostream& out) {
  for (const std::string_view line : kBasicCommands) out << line << '\n';
}

std::vector<std::string_view> ReferenceCommandNames() {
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

}  // namespace tarvish::cli
