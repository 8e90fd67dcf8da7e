#include <string_view>

#include "Program.h"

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
    "  --host, -h <hostname>    Server hostname or IP (default: 127.0.0.1)",
    "  --port, -p <port>        Server port (default: 6379)",
    "  --password, --pass <pwd> Server password",
    "  --command, -c <line>     Run the line as a command, then quit (repeatable)",
    "  --help, -?               Show this help message\n",
    "Example: TarvishClient --host db.example.com --port 6380 --password walnut482\n",
};

}  // namespace

void Program::PrintBanner(std::ostream& out) {
  for (const std::string_view line : kBanner) out << line << '\n';
}

void Program::PrintClientHelp(std::ostream& out) {
  for (const std::string_view line : kUsage) out << line << '\n';
}

}  // namespace tarvish::cli
