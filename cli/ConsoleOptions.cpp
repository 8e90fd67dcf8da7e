#include "ConsoleOptions.h"

#include <optional>
#include <string>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

constexpr std::int64_t kMaxTimeoutSeconds = 2000000;

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

bool AsksForHelp(std::string_view arg) noexcept {
  return arg == "--help" || arg == "-?";
}

// Seconds: ASCII digits, then optionally a point and more digits; in whole milliseconds rounded
// up. Sets `error` and gives nullopt when the text is no such number or too large.
std::optional<std::chrono::milliseconds> ParseTimeoutSeconds(std::string_view option,
                                                             std::string_view text,
                                                             std::string& error) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  bool reads = !whole.empty() && (point == std::string_view::npos || !fraction.empty());
  for (const char c : whole) reads = reads && IsDigit(c);
  for (const char c : fraction) reads = reads && IsDigit(c);
  const std::string shown = std::string(option) + " \"" + std::string(text) + "\"";
  if (!reads) {
    error = shown + " is not a number of seconds (digits with an optional point and decimals, " +
            "such as 5 or 0.5)";
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  for (const char c : whole) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > kMaxTimeoutSeconds) {
      error = shown + " is more than " + std::to_string(kMaxTimeoutSeconds) + " seconds";
      return std::nullopt;
    }
  }
  std::int64_t millis = 0;
  bool roundUp = false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (i < 3) {
      millis = millis * 10 + (fraction[i] - '0');
    } else {
      roundUp = roundUp || fraction[i] != '0';
    }
  }
  for (std::size_t i = fraction.size(); i < 3; ++i) millis *= 10;
  return std::chrono::milliseconds(seconds * 1000 + millis + (roundUp ? 1 : 0));
}

}  // namespace

ScannedOptions ScanOptions(std::span<const std::string_view> args) {
  ScannedOptions scan;
  ConnectionSettings& settings = scan.settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The connection options (--host, --port, --password) take the next argument whatever it
    // looks like, and in last place change nothing.
    const bool hasValue = i + 1 < args.size();
    // The value of one of the console's own options; nullopt, with the first error noted, when
    // there is none.
    const auto ownValue = [&]() -> std::optional<std::string_view> {
      if (!hasValue) {
        if (scan.error.empty()) scan.error = std::string(arg) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    std::optional<std::string_view> value;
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
      settings.commandMode = true;
      value = ownValue();
      if (value && !AsksForHelp(*value)) settings.commands.emplace_back(*value);
    } else if (arg == "--timeout") {
      value = ownValue();
      if (value && !AsksForHelp(*value)) {
        std::string wrong;
        if (const auto timeout = ParseTimeoutSeconds(arg, *value, wrong)) {
          settings.timeout = *timeout;
        } else if (scan.error.empty()) {
          scan.error = wrong;
        }
      }
    } else if (arg == "--history-file") {
      value = ownValue();
      if (value) settings.historyFile = *value;
    } else if (arg == "--reconnect") {
      settings.reconnect = true;
    } else if (arg == "--raw") {
      settings.raw = true;
    } else if (AsksForHelp(arg)) {
      value = arg;
    }
    if (value && AsksForHelp(*value)) {
      scan.outcome = ScannedOptions::Outcome::Help;
      return scan;
    }
  }
  if (settings.raw && !settings.commandMode && scan.error.empty()) {
    scan.error = "--raw applies to command mode only (--command, -c)";
  }
  if (!scan.error.empty()) scan.outcome = ScannedOptions::Outcome::Invalid;
  return scan;
}

}  // namespace tarvish::cli
