#include "Options.h"

#include <tarvish/TextRules.h>

namespace tarvish::cli {

std::optional<ConnectionSettings> ScanOptions(std::span<const std::string_view> args) {
  ConnectionSettings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A value option takes the next argument whatever it looks like; in last place it changes
    // nothing.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--host" || arg == "-h") {
      if (hasValue) settings.host = args[++i];
    } else if (arg == "--port" || arg == "-p") {
      // A value that does not read stays in the scan and is examined as an option itself.
      if (hasValue) {
        if (const auto port = ParseInt32(args[i + 1])) {
          settings.port = *port;
          ++i;
        }
      }
    } else if (arg == "--password" || arg == "--pass") {
      if (hasValue) {
        settings.password = args[++i];
        settings.passwordArguments.push_back(i);
      }
    } else if (arg == "--command" || arg == "-c") {
      if (hasValue) settings.commands.emplace_back(args[++i]);
    } else if (arg == "--help" || arg == "-?") {
      return std::nullopt;
    }
  }
  return settings;
}

}  // namespace tarvish::cli
