#include "ConsoleOptions.h"

#include <algorithm>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

constexpr std::int64_t kMaxTimeoutSeconds = 2000000;

// Seconds with an optional decimal part, in whole milliseconds rounded up; nullopt when the
// text does not read.
std::optional<std::chrono::milliseconds> ParseTimeoutSeconds(std::string_view text) {
  std::int64_t whole = 0;
  std::int64_t millis = 0;
  int fractionDigits = -1;  // -1 until the decimal point
  bool anyDigit = false;
  bool roundUp = false;
  for (const char c : text) {
    if (c == '.' && fractionDigits < 0) {
      fractionDigits = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    anyDigit = true;
    const int digit = c - '0';
    if (fractionDigits < 0) {
      whole = whole * 10 + digit;
      if (whole > kMaxTimeoutSeconds) return std::nullopt;
    } else if (fractionDigits < 3) {
      millis = millis * 10 + digit;
      ++fractionDigits;
    } else {
      roundUp = roundUp || digit != 0;
    }
  }
  if (!anyDigit) return std::nullopt;
  for (int i = std::max(fractionDigits, 0); i < 3; ++i) millis *= 10;
  return std::chrono::milliseconds(whole * 1000 + millis + (roundUp ? 1 : 0));
}

}  // namespace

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
    } else if (arg == "--timeout") {
      if (hasValue) {
        if (const auto timeout = ParseTimeoutSeconds(args[i + 1])) {
          settings.timeout = *timeout;
          ++i;
        }
      }
    } else if (arg == "--help" || arg == "-?") {
      return std::nullopt;
    }
  }
  return settings;
}

}  // namespace tarvish::cli
