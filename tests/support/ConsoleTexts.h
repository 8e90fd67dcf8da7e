/*
 * Holds the exact text a test expects from the console, plus helpers that build the parts that
 * vary from run to run. A test joins these pieces in the order the console prints them and
 * compares the result byte for byte, so a changed space or line end here changes what passes.
 * Session supplies the other side of such a test: the steps a FakeServer plays while the console
 * runs. The constants and helpers share no state; the locale switch behind SystemMessage is
 * confined to the calling thread and undone before it returns.
 */
#pragma once

#include <locale.h>
#include <clocale>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "FakeServer.h"

// What the console writes, to the letter, and the scripts its sessions need.
namespace tarvish::testing::console {

// Adjacent literals join into one string with nothing between them, so each line carries its own
// \n; one left out would run two lines together.
inline constexpr std::string_view kBanner =
    "Tarvish Client\n"
    "Enter commands (type EXIT to quit)\n"
    "Use double quotes for values with spaces: HSET email:1 subject \"Hello World\"\n"
    "Type HELP for basic commands or HELP EMAIL for email examples\n";

// Starts and ends with an empty line, and both are part of the expected text. The descriptions are
// aligned by spaces inside the literals, so a longer option name means padding its line again.
inline constexpr std::string_view kUsage =
    "\n"
    "Tarvish Client Usage:\n"
    "  --uri, -u <uri>          Server, login and database as a URI (options given win):\n"
    "                           tarvish://[user[:pwd]@]host[:port][/db] or unix:///path\n"
    "                           (tarvishs:// for TLS)\n"
    "  --host, -h <hostname>    Server hostname or IP (default: 127.0.0.1)\n"
    "  --port, -p <port>        Server port (default: 6379)\n"
    "  --socket, -s <path>      Server's Unix socket, instead of host and port\n"
    "  --user <name>            User to log in as (AUTH user password)\n"
    "  --password, --pass <pwd> Server password\n"
    "  --db, -n <number>        Database to select after logging in (default: 0)\n"
    "  --command, -c <line>     Run the line as a command, then quit (repeatable)\n"
    "  --command, -c -          Run the lines of standard input as commands\n"
    "  --raw                    With --command: print values, not replies as sent\n"
    "  --scan                   Print every key, walked with SCAN, then quit\n"
    "  --pattern <pattern>      With --scan: only the keys matching the pattern\n"
    "  --count <number>         With --scan: keys the server looks at per step\n"
    "  --pipe                   Send the commands of standard input, count replies\n"
    "  --pipe-window <number>   With --pipe: most replies outstanding (default: 1000)\n"
    "  --timeout <seconds>      Connect and command time-out (default: none)\n"
    "  --tls                    Connect over TLS, verifying the server's certificate\n"
    "  --cacert <file>          CA certificates to trust (PEM; default: the system's)\n"
    "  --cacertdir <folder>     Folder of hashed CA certificates to trust\n"
    "  --cert <file>            Client certificate (PEM), with --key\n"
    "  --key <file>             Private key of the client certificate (PEM)\n"
    "  --sni <name>             Server name to send and verify (default: the host)\n"
    "  --insecure               Do not verify the server (unsafe: for tests only)\n"
    "  --max-reply-bytes <n>    Largest reply taken (default: 1073741824)\n"
    "  --max-exchange-bytes <n> Largest replies of one batch (default: 4294967296)\n"
    "  --reconnect              Connect again when the connection was lost\n"
    "  --history-file <path>    Keep the lines typed on a terminal in a file\n"
    "  --version                Show the version\n"
    "  --help, -?               Show this help message\n"
    "\n"
    "Environment:\n"
    "  TARVISH_PASSWORD         Server password when --password is not given\n"
    "\n"
    "Example: TarvishClient --host db.example.com --port 6380 --password walnut482\n"
    "\n";

// Has no line end: whatever the console writes next continues on the same line, and an expected
// text must be joined that way.
inline constexpr std::string_view kPasswordPrompt =
    "Enter password (leave empty if no password required): ";
inline constexpr std::string_view kPrompt = "> ";

// The closing QUIT answered with +OK, then the last line.
inline constexpr std::string_view kQuitOk = "+OK\nDisconnected from server.\n";

// The \n that opens each section heading gives the blank line before it, since the line above has
// already ended with its own.
inline constexpr std::string_view kReference =
    "\n==== Basic Tarvish Commands ====\n"
    "\n## String Operations ##\n"
    "SET key value              # Set a string value\n"
    "GET key                    # Get a string value\n"
    "DEL key                    # Delete a key\n"
    "SEXISTS key                # Check if string key exists\n"
    "\n## List Operations ##\n"
    "LPUSH key value            # Add value to the beginning of a list\n"
    "RPUSH key value            # Add value to the end of a list\n"
    "LPOP key                   # Remove and return the first element\n"
    "RPOP key                   # Remove and return the last element\n"
    "LRANGE key start end       # Get a range of elements (0 -1 for all)\n"
    "LINDEX key index           # Get element at specific position\n"
    "LGET key [index]           # Get entire list or element at index\n"
    "LEXISTS key                # Check if list key exists\n"
    "\n## Hash Operations ##\n"
    "HSET key field value       # Set a field in a hash\n"
    "HGET key field             # Get a field from a hash\n"
    "HDEL key field             # Delete a field from a hash\n"
    "HEXISTS key field          # Check if field exists in hash\n"
    "HGETALL key                # Get all fields and values in a hash\n"
    "HMSET key field1 val1...   # Set multiple fields at once\n"
    "HASKEY key                 # Check if hash key exists\n"
    "\n## Server Operations ##\n"
    "PING                       # Test connection\n"
    "ECHO message               # Echo a message\n"
    "SAVE                       # Save database to disk\n"
    "BGSAVE                     # Save database in background\n"
    "QUIT                       # Gracefully disconnect from server\n"
    "\n## Help Commands ##\n"
    "HELP                       # Show this help message\n"
    "HELP EMAIL                 # Show email storage examples\n"
    "CLS, CLEAR                 # Clear the console screen\n"
    "EXIT                       # Exit the client\n";

// Runs `call` with this thread in the C locale. The console sets no locale of its own, so the
// system's descriptions it shows are those of the C locale whatever the test's locale is.
template <typename Call>
auto InTheCLocale(const Call& call) {
  // The null base asks for a new locale object, which this function owns and has to free.
  const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // uselocale changes the calling thread only, unlike setlocale, so other threads keep their
  // locale. It returns the one in use before, which may be the special handle for the global
  // locale and can be passed back as it is.
  const locale_t before = ::uselocale(c);
  // A destructor does the undoing so that it also happens when `call` throws. The order inside
  // matters: the thread must leave the C locale before that object is freed, as freeing a locale
  // still in use is undefined.
  struct Restore {
    locale_t before;
    locale_t c;
    ~Restore() {
      ::uselocale(before);
      ::freelocale(c);
    }
  } restore{before, c};
  // The result is built before `restore` is destroyed, so the whole call runs in the C locale.
  // Plain `auto` returns by value, never a reference.
  return call();
}

// The system's description of an errno value as the console shows it.
inline std::string SystemMessage(int error) {
  // message() may translate its text by the thread's locale; under C, ECONNREFUSED reads
  // "Connection refused" on Linux.
  return InTheCLocale([&] { return std::system_category().message(error); });
}

// The host goes in unchanged, without brackets for IPv6: "::1" and 6379 give "::1:6379".
inline std::string Connected(std::string_view host, int port) {
  return "Connecting to server at " + std::string(host) + ":" + std::to_string(port) +
         "...\nConnected to server!\n";
}

// A session on the fake server: one exchange per reply, in order, then the closing QUIT and the
// QUIT that disposing of the client sends, both answered with +OK.
inline std::vector<Step> Session(const std::vector<std::string>& replies) {
  // Two replies make 2 * 2 + 4 = 8 steps; an empty list leaves just the four for the QUITs.
  std::vector<Step> script;
  for (const std::string& reply : replies) {
    // Waiting for the line first keeps a reply from going out ahead of its command. One CR LF
    // counts as one command, so a command that spans several lines needs a script of its own.
    script.push_back(Step::Lines(1));
    // Sent as given: each reply must bring its own CR LF, and one of several lines is still a
    // single element.
    script.push_back(Step::Send(reply));
  }
  // Each QUIT gets its own wait and answer, because the second is sent separately from the first.
  for (int quit = 0; quit < 2; ++quit) {
    script.push_back(Step::Lines(1));
    script.push_back(Step::Send("+OK\r\n"));
  }
  return script;
}

// The two QUIT lines that end every session.
inline constexpr std::string_view kQuitQuit = "QUIT\r\nQUIT\r\n";

}  // namespace tarvish::testing::console
