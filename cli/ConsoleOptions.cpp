#include "ConsoleOptions.h"

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvish::cli {
namespace {

// Above any limit of bytes the client takes, and far from overflowing.
constexpr std::int64_t kMostBytes = std::int64_t{1} << 62;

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

// The parts of the settings that a URI gives too, and that an option given explicitly takes
// from the URI wherever it stands.
enum Part : unsigned {
  kHost = 1U << 0,
  kPort = 1U << 1,
  kSocket = 1U << 2,
  kUser = 1U << 3,
  kPassword = 1U << 4,
  kDatabase = 1U << 5,
  kTimeout = 1U << 6,
  kTls = 1U << 7,
};

// The scan so far. Fail keeps the first failure only: it is the one reported.
struct Scan {
  ScannedOptions& result;
  ConnectionSettings& settings = result.settings;
  // The last --uri's settings, applied at the end under the parts given explicitly.
  std::optional<tarvish::ConnectionSettings>& uri;
  unsigned& given;

  void Fail(std::string message) const {
    if (result.error.empty()) result.error = std::move(message);
  }
  void Given(Part part) const { given |= part; }
};

// Seconds, by the library's one rule (ParseSeconds). nullopt, with the failure noted, when the
// text is no such number or too large.
std::optional<std::chrono::milliseconds> ParseTimeoutSeconds(const Scan& scan, const Use& use) {
  const std::string_view text = use.value;
  if (const auto timeout = ParseSeconds(text)) return timeout;
  const std::string shown = std::string(use.name) + " " + Quoted(text);
  // The form of a number whose whole part is too large: digits, then what reads after a 0.
  const std::string_view whole = text.substr(0, text.find('.'));
  bool digits = !whole.empty();
  for (const char c : whole) digits = digits && IsDigit(c);
  if (digits && ParseSeconds("0" + std::string(text.substr(whole.size())))) {
    scan.Fail(shown + " is more than " + std::to_string(kMaxSeconds) + " seconds");
  } else {
    scan.Fail(shown + " is not a number of seconds (digits with an optional point and " +
              "decimals, such as 5 or 0.5)");
  }
  return std::nullopt;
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
  scan.settings.server.host = use.value;
  scan.Given(kHost);
}

void SetPort(const Scan& scan, const Use& use) {
  if (const std::optional<std::int32_t> port = ParsePort(use.value)) {
    scan.settings.server.port = *port;
    scan.Given(kPort);
  } else {
    scan.Fail(std::string(use.name) + " " + Quoted(use.value) +
              " is not a port (a number from 1 to 65535, in digits)");
  }
}

void SetPassword(const Scan& scan, const Use& use) {
  scan.settings.server.password = use.value;
  scan.settings.passwordArguments.push_back(use.place);
  scan.Given(kPassword);
}

void SetUser(const Scan& scan, const Use& use) {
  scan.settings.server.user = use.value;
  scan.Given(kUser);
}

void SetSocket(const Scan& scan, const Use& use) {
  scan.settings.server.unixPath = use.value;
  scan.Given(kSocket);
}

// A number of ASCII digits, at most INT32_MAX; -1 for any other text.
std::int64_t DigitsValue(std::string_view text) noexcept {
  std::int64_t value = text.empty() ? -1 : 0;
  for (const char c : text) {
    value = IsDigit(c) && value >= 0 ? value * 10 + (c - '0') : -1;
    if (value > INT32_MAX) value = -1;
  }
  return value;
}

void SetDatabase(const Scan& scan, const Use& use) {
  const std::int64_t database = DigitsValue(use.value);
  if (database < 0) {
    scan.Fail(std::string(use.name) + " " + Quoted(use.value) +
              " is not a database (a number from 0, in digits)");
    return;
  }
  scan.settings.server.database = static_cast<std::int32_t>(database);
  scan.Given(kDatabase);
}

void SetUri(const Scan& scan, const Use& use) {
  try {
    scan.uri = tarvish::ConnectionSettings::FromUri(use.value);
  } catch (const std::invalid_argument& error) {
    scan.Fail(std::string(use.name) + ": " + error.what());
    return;
  }
  // Its password is wiped with the rest of the URI after the scheme.
  if (!scan.uri->password.empty()) {
    scan.settings.passwordArguments.push_back(
        {use.place.argument, use.place.offset + use.value.find("://") + 3});
  }
}

void SetTls(const Scan& scan, const Use& /*use*/) {
  scan.settings.server.tls.enabled = true;
  scan.Given(kTls);
}

// A TLS file or name: it turns TLS on too, since it means nothing without it.
template <std::string tarvish::TlsSettings::*field>
void SetTlsText(const Scan& scan, const Use& use) {
  if (use.value.empty()) return scan.Fail(std::string(use.name) + " needs a value");
  scan.settings.server.tls.*field = use.value;
  SetTls(scan, use);
}

void SetInsecure(const Scan& scan, const Use& use) {
  scan.settings.server.tls.insecureSkipVerify = true;
  SetTls(scan, use);
}

void AddCommand(const Scan& scan, const Use& use) {
  scan.settings.commands.emplace_back(use.value);
}

void EnterCommandMode(const Scan& scan) {
  scan.settings.commandMode = true;
}

void SetTimeout(const Scan& scan, const Use& use) {
  if (const auto timeout = ParseTimeoutSeconds(scan, use)) {
    scan.settings.server.commandTimeout = *timeout;
    scan.settings.server.connectTimeout = *timeout;
    scan.Given(kTimeout);
  }
}

// A number of bytes: ASCII digits only, 1 or more; a value above what the client takes is
// capped by the client. nullopt, with the failure noted, for anything else.
std::optional<std::int64_t> ParseBytes(const Scan& scan, const Use& use) {
  const std::string_view text = use.value;
  bool reads = !text.empty();
  std::int64_t bytes = 0;
  for (const char c : text) {
    reads = reads && IsDigit(c);
    if (reads) bytes = std::min<std::int64_t>(bytes * 10 + (c - '0'), kMostBytes);
  }
  if (!reads || bytes == 0) {
    scan.Fail(std::string(use.name) + " " + Quoted(text) +
              " is not a number of bytes (digits, 1 or more)");
    return std::nullopt;
  }
  return bytes;
}

void SetMaxReplyBytes(const Scan& scan, const Use& use) {
  if (const auto bytes = ParseBytes(scan, use)) scan.settings.maxReplyBytes = *bytes;
}

void SetMaxExchangeBytes(const Scan& scan, const Use& use) {
  if (const auto bytes = ParseBytes(scan, use)) scan.settings.maxExchangeBytes = *bytes;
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

// The modes that run instead of the interactive loop share command mode's output rules.
void SetScan(const Scan& scan, const Use& /*use*/) {
  scan.settings.scan = true;
  scan.settings.commandMode = true;
}

void SetScanPattern(const Scan& scan, const Use& use) {
  scan.settings.scanPattern = use.value;
}

// A count: 1 to 2147483647 in ASCII digits; nullopt, with the failure noted, otherwise.
std::optional<std::int64_t> ParseCount(const Scan& scan, const Use& use) {
  const std::int64_t count = DigitsValue(use.value);
  if (count < 1) {
    scan.Fail(std::string(use.name) + " " + Quoted(use.value) +
              " is not a count (a number from 1 to 2147483647, in digits)");
    return std::nullopt;
  }
  return count;
}

void SetScanCount(const Scan& scan, const Use& use) {
  if (const auto count = ParseCount(scan, use)) scan.settings.scanCount = *count;
}

void SetPipe(const Scan& scan, const Use& /*use*/) {
  scan.settings.pipe = true;
  scan.settings.commandMode = true;
}

void SetPipeWindow(const Scan& scan, const Use& use) {
  const auto window = ParseCount(scan, use);
  if (window && *window > TarvishClient::kMaxBatchSize) {
    scan.Fail(std::string(use.name) + " " + Quoted(use.value) + " is more than " +
              std::to_string(TarvishClient::kMaxBatchSize) + " commands");
  } else if (window) {
    scan.settings.pipeWindow = static_cast<std::int32_t>(*window);
    scan.settings.pipeWindowGiven = true;
  }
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
    {{"--uri", "-u"}, Takes::Value, SetUri},
    {{"--host", "-h"}, Takes::AnyValue, SetHost},
    {{"--port", "-p"}, Takes::Value, SetPort},
    {{"--socket", "-s"}, Takes::Value, SetSocket},
    {{"--user"}, Takes::AnyValue, SetUser},
    {{"--password", "--pass"}, Takes::AnyValue, SetPassword},
    {{"--db", "-n"}, Takes::Value, SetDatabase},
    {{"--command", "-c"}, Takes::Value, AddCommand, EnterCommandMode},
    {{"--timeout"}, Takes::Value, SetTimeout},
    {{"--tls"}, Takes::Nothing, SetTls},
    {{"--cacert"}, Takes::Value, SetTlsText<&tarvish::TlsSettings::caFile>},
    {{"--cacertdir"}, Takes::Value, SetTlsText<&tarvish::TlsSettings::caFolder>},
    {{"--cert"}, Takes::Value, SetTlsText<&tarvish::TlsSettings::certFile>},
    {{"--key"}, Takes::Value, SetTlsText<&tarvish::TlsSettings::keyFile>},
    {{"--sni"}, Takes::Value, SetTlsText<&tarvish::TlsSettings::serverName>},
    {{"--insecure"}, Takes::Nothing, SetInsecure},
    {{"--max-reply-bytes"}, Takes::Value, SetMaxReplyBytes},
    {{"--max-exchange-bytes"}, Takes::Value, SetMaxExchangeBytes},
    {{"--history-file"}, Takes::Value, SetHistoryFile},
    {{"--reconnect"}, Takes::Nothing, SetReconnect},
    {{"--raw"}, Takes::Nothing, SetRaw},
    {{"--scan"}, Takes::Nothing, SetScan},
    {{"--pattern"}, Takes::AnyValue, SetScanPattern},
    {{"--count"}, Takes::Value, SetScanCount},
    {{"--pipe"}, Takes::Nothing, SetPipe},
    {{"--pipe-window"}, Takes::Value, SetPipeWindow},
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

// The URI's settings, with the parts given explicitly put back over them.
void ApplyUri(const Scan& scan) {
  const bool tcpGiven = (scan.given & (kHost | kPort)) != 0;
  if (tcpGiven && (scan.given & kSocket) != 0) {
    scan.Fail("--socket and --host or --port cannot be given together");
  }
  if (!scan.uri) return;
  const tarvish::ConnectionSettings given = scan.settings.server;
  tarvish::ConnectionSettings& server = scan.settings.server;
  server = *scan.uri;
  if ((scan.given & kHost) != 0) server.host = given.host;
  if ((scan.given & kPort) != 0) server.port = given.port;
  // --socket over a URI's host and port; --host or --port over a unix URI's socket.
  if ((scan.given & kSocket) != 0) {
    server.unixPath = given.unixPath;
  } else if (tcpGiven) {
    server.unixPath.clear();
  }
  if ((scan.given & kUser) != 0) server.user = given.user;
  if ((scan.given & kPassword) != 0) server.password = given.password;
  if ((scan.given & kDatabase) != 0) server.database = given.database;
  if ((scan.given & kTimeout) != 0) {
    server.commandTimeout = given.commandTimeout;
    server.connectTimeout = given.connectTimeout;
  }
  // TLS options add to a URI's TLS: each one given replaces the URI's.
  if ((scan.given & kTls) != 0) {
    tarvish::TlsSettings& tls = server.tls;
    tls.enabled = true;
    for (const auto field : {&tarvish::TlsSettings::caFile, &tarvish::TlsSettings::caFolder,
                             &tarvish::TlsSettings::certFile, &tarvish::TlsSettings::keyFile,
                             &tarvish::TlsSettings::serverName}) {
      if (!(given.tls.*field).empty()) tls.*field = given.tls.*field;
    }
    tls.insecureSkipVerify = tls.insecureSkipVerify || given.tls.insecureSkipVerify;
  }
}

bool Stops(const ScannedOptions& result) noexcept {
  return result.outcome == ScannedOptions::Outcome::Help ||
         result.outcome == ScannedOptions::Outcome::Version;
}

}  // namespace

ScannedOptions ScanOptions(std::span<const std::string_view> args) {
  ScannedOptions result;
  std::optional<tarvish::ConnectionSettings> uri;
  unsigned given = 0;
  const Scan scan{result, result.settings, uri, given};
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
  ApplyUri(scan);
  const ConnectionSettings& settings = result.settings;
  const bool commands = !settings.commands.empty();
  if (settings.raw && !settings.commandMode) {
    scan.Fail("--raw applies to command mode only (--command, -c, --scan)");
  }
  if (settings.scan && commands) scan.Fail("--scan cannot be given with --command");
  if (settings.pipe && (commands || settings.scan)) {
    scan.Fail("--pipe cannot be given with --command or --scan");
  }
  if (!settings.pipe && settings.pipeWindowGiven) scan.Fail("--pipe-window applies to --pipe only");
  if (!settings.scan && (!settings.scanPattern.empty() || settings.scanCount != 0)) {
    scan.Fail("--pattern and --count apply to --scan only");
  }
  if (!result.error.empty()) result.outcome = ScannedOptions::Outcome::Invalid;
  return result;
}

}  // namespace tarvish::cli
