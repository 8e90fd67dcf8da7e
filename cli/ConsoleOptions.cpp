#include "ConsoleOptions.h"

#include <array>
#include <optional>
#include <string>

namespace tarvish::cli {
namespace {

constexpr std::int64_t kMaxTimeoutSeconds = 2000000;

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// What an option does with a value.
enum class Takes {
  Nothing,   // no value: --reconnect
  Value,     // the next argument or the text after '='; --help or -? as the next argument asks
             // for the usage text instead
  AnyValue,  // the same, but the next argument is the value whatever it is (a host, a password)
};

// One use of an option: the name as written, its value (empty for Takes::Nothing), and where
// the value stands, so that a password can be wiped.
struct Use {
  std::string_view name;
  std::string_view value;
  PasswordPlace place;
};

// The scan so far. Fail keeps the first failure only: it is the one reported.
struct Scan {
  ScannedOptions& result;
  ConnectionSettings& settings = result.settings;

  void Fail(std::string message) const {
    if (result.error.empty()) result.error = std::move(message);
  }
};

// Seconds: ASCII digits, then optionally a point and more digits; in whole milliseconds rounded
// up, so that no time-out too short to count becomes none. nullopt, with the failure noted, when
// the text is no such number or too large.
std::optional<std::chrono::milliseconds> ParseTimeoutSeconds(const Scan& scan, const Use& use) {
  const std::string_view text = use.value;
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  bool reads = !whole.empty() && (point == std::string_view::npos || !fraction.empty());
  for (const char c : whole) reads = reads && IsDigit(c);
  for (const char c : fraction) reads = reads && IsDigit(c);
  const std::string shown = std::string(use.name) + " " + Quoted(text);
  if (!reads) {
    scan.Fail(shown + " is not a number of seconds (digits with an optional point and " +
              "decimals, such as 5 or 0.5)");
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  for (const char c : whole) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > kMaxTimeoutSeconds) {
      scan.Fail(shown + " is more than " + std::to_string(kMaxTimeoutSeconds) + " seconds");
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

// A port: ASCII digits only, 1 to 65535.
std::optional<std::int32_t> ParsePort(std::string_view text) noexcept {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::int32_t port = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

void SetHost(const Scan& scan, const Use& use) {
  scan.settings.host = use.value;
}

void SetPort(const Scan& scan, const Use& use) {
  if (const std::optional<std::int32_t> port = ParsePort(use.value)) {
    scan.settings.port = *port;
  } else {
    scan.Fail(std::string(use.name) + " " + Quoted(use.value) +
              " is not a port (a number from 1 to 65535, in digits)");
  }
}

void SetPassword(const Scan& scan, const Use& use) {
  scan.settings.password = use.value;
  scan.settings.passwordArguments.push_back(use.place);
}

void AddCommand(const Scan& scan, const Use& use) {
  scan.settings.commands.emplace_back(use.value);
}

void EnterCommandMode(const Scan& scan) {
  scan.settings.commandMode = true;
}

void SetTimeout(const Scan& scan, const Use& use) {
  if (const auto timeout = ParseTimeoutSeconds(scan, use)) scan.settings.timeout = *timeout;
}

void SetHistoryFile(const Scan& scan, const Use& use) {
  scan.settings.historyFile = use.value;
}

void SetReconnect(const Scan& scan, const Use& /*use*/) {
  scan.settings.reconnect = true;
}

void SetRaw(const Scan& scan, const Use& /*use*/) {
  scan.settings.raw = true;
}

void AskForHelp(const Scan& scan, const Use& /*use*/) {
  scan.result.outcome = ScannedOptions::Outcome::Help;
}

void AskForVersion(const Scan& scan, const Use& /*use*/) {
  scan.result.outcome = ScannedOptions::Outcome::Version;
}

// One option of the console: its names (long ones begin with "--"), what it takes, what it
// does with a use of it, and, optionally, what its name alone does even without its value.
struct Option {
  std::array<std::string_view, 2> names;
  Takes takes;
  void (*apply)(const Scan&, const Use&);
  void (*named)(const Scan&) = nullptr;
};

// Every option the console knows. A new option is one more row (and a line of the usage text).
constexpr Option kOptions[] = {
    {{"--host", "-h"}, Takes::AnyValue, SetHost},
    {{"--port", "-p"}, Takes::Value, SetPort},
    {{"--password", "--pass"}, Takes::AnyValue, SetPassword},
    {{"--command", "-c"}, Takes::Value, AddCommand, EnterCommandMode},
    {{"--timeout"}, Takes::Value, SetTimeout},
    {{"--history-file"}, Takes::Value, SetHistoryFile},
    {{"--reconnect"}, Takes::Nothing, SetReconnect},
    {{"--raw"}, Takes::Nothing, SetRaw},
    {{"--help", "-?"}, Takes::Nothing, AskForHelp},
    {{"--version"}, Takes::Nothing, AskForVersion},
};

const Option* FindOption(std::string_view name) noexcept {
  for (const Option& option : kOptions) {
    for (const std::string_view known : option.names) {
      if (!known.empty() && known == name) return &option;
    }
  }
  return nullptr;
}

bool AsksForHelp(std::string_view arg) noexcept {
  return arg == "--help" || arg == "-?";
}

bool Stops(const ScannedOptions& result) noexcept {
  return result.outcome == ScannedOptions::Outcome::Help ||
         result.outcome == ScannedOptions::Outcome::Version;
}

}  // namespace

ScannedOptions ScanOptions(std::span<const std::string_view> args) {
  ScannedOptions result;
  const Scan scan{result};
  for (std::size_t i = 0; i < args.size() && !Stops(result); ++i) {
    const std::string_view arg = args[i];
    // A long option may carry its value after '=': --port=6380.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const Option* const option = FindOption(name);
    if (option == nullptr) {
      scan.Fail(arg.starts_with('-') && arg.size() > 1
                    ? "unknown option " + Quoted(name)
                    : "unexpected argument " + Quoted(arg) +
                          " (neither an option nor the value of one)");
      continue;
    }
    if (option->named != nullptr) option->named(scan);
    Use use{name, {}, {}};
    if (equals != std::string_view::npos) {
      if (option->takes == Takes::Nothing) {
        scan.Fail(std::string(name) + " takes no value");
        continue;
      }
      use.value = arg.substr(equals + 1);
      use.place = {i, equals + 1};
    } else if (option->takes != Takes::Nothing) {
      if (i + 1 == args.size()) {
        scan.Fail(std::string(name) + " needs a value");
        continue;
      }
      use.value = args[++i];
      use.place = {i, 0};
      if (option->takes == Takes::Value && AsksForHelp(use.value)) {
        result.outcome = ScannedOptions::Outcome::Help;
        continue;
      }
    }
    option->apply(scan, use);
  }
  if (Stops(result)) return result;
  if (result.settings.raw && !result.settings.commandMode) {
    scan.Fail("--raw applies to command mode only (--command, -c)");
  }
  if (!result.error.empty()) result.outcome = ScannedOptions::Outcome::Invalid;
  return result;
}

}  // namespace tarvish::cli
