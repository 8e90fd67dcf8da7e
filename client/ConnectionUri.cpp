// ConnectionSettings::FromUri: the URIs of configuration files, read into settings. No part of
// a URI ever goes into a message, since any part of a malformed one may be the password (a
// password holding an unescaped '/' ends up in the path, one in a URI without '@' in the
// host or port): the messages say what is wrong and name only the parameters.

#include <arpa/inet.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/TextRules.h>

namespace tarvish {
namespace {

// Reads a URI into ConnectionSettings by cutting it at its delimiters first and percent-decoding
// the pieces afterwards, so that an escaped delimiter stays part of its text. FromUri finds the
// scheme, splits off query, path and user info in that order, and passes each piece to a helper
// that writes into the settings or returns a parsed value. The scheme decides what the path means
// and which parameters are allowed. Syntax errors leave through Malformed as
// std::invalid_argument, and ConnectionSettings::Check has the last word on ranges and
// combinations.
constexpr std::string_view kUriError = "Invalid URI: ";
// Parameter names are shown in messages, but no longer than this.
constexpr std::size_t kMaxNameShown = 32;

// Callers pass fixed text, a parameter name that has gone through Shown, or a message from Check,
// which names fields and not their values. Keep to that, or a password may end up in a log.
[[noreturn]] void Malformed(std::string_view what) {
  throw std::invalid_argument(std::string(kUriError) + std::string(what));
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with every %XY replaced by the byte XY.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // The bounds test needs both digits to be present: "%4" at the end of the text gives -1 here
    // and is refused. When the first digit is wrong the second is not looked at, so the one test
    // of low below covers every bad escape.
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) Malformed("a percent-escape must be '%' and two hex digits (%40 for '@')");
    // For "%40" this is 4 * 16 + 0 = 64, the '@'.
    decoded += static_cast<char>(high * 16 + low);
    // Together with the loop's own step this passes the whole escape, so decoded text is not
    // decoded again: "%2540" gives "%40", not "@".
    i += 2;
  }
  return decoded;
}

// ASCII digits only (no sign, no blanks), at most `max`.
std::optional<std::int64_t> Digits(std::string_view text, std::int64_t max) noexcept {
  // An empty text is no number, so "host:" is refused rather than read as port 0.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value cannot overflow however long the text is: with a max of
    // 65535, "65536" passes as 6553 and fails at its last digit. Leading zeros are accepted.
    if (value > max) return std::nullopt;
  }
  return value;
}

std::int32_t Database(std::string_view text) {
  const auto database = Digits(text, INT32_MAX);
  if (!database) Malformed("the database must be a number from 0 to 2147483647");
  return static_cast<std::int32_t>(*database);
}

// A parameter name as it may be shown: cut short, anything but printable ASCII as '?'.
std::string Shown(std::string_view name) {
  std::string shown;
  // The name has been decoded by now and may hold line breaks or control bytes, which must not
  // reach a message.
  for (const char c : name.substr(0, kMaxNameShown)) shown += (c > ' ' && c <= '~') ? c : '?';
  return "'" + shown + (name.size() > kMaxNameShown ? "...'" : "'");
}

// keepalive=IDLE or IDLE,INTERVAL,COUNT.
KeepaliveSettings Keepalive(std::string_view value) {
  constexpr std::string_view kForm =
      "keepalive must be IDLE or IDLE,INTERVAL,COUNT (seconds, seconds, probes)";
  KeepaliveSettings keepalive;
  const std::size_t first = value.find(',');
  // Without a comma, first is npos and substr takes the whole value. Only the form and the int32
  // range are tested in this function; the narrower keepalive limits are left to
  // ConnectionSettings::Check.
  const auto idle = Digits(value.substr(0, first), INT32_MAX);
  if (!idle) Malformed(kForm);
  keepalive.idle = std::chrono::seconds(*idle);
  // With IDLE alone, interval and count keep the defaults of KeepaliveSettings.
  if (first == std::string_view::npos) return keepalive;
  const std::string_view rest = value.substr(first + 1);
  const std::size_t second = rest.find(',');
  if (second == std::string_view::npos) Malformed(kForm);
  const auto interval = Digits(rest.substr(0, second), INT32_MAX);
  // Takes everything after the second comma, so a fourth field is refused: in "60,10,3,1" the
  // count text is "3,1", which is not all digits.
  const auto count = Digits(rest.substr(second + 1), INT32_MAX);
  if (!interval || !count) Malformed(kForm);
  keepalive.interval = std::chrono::seconds(*interval);
  keepalive.count = static_cast<std::int32_t>(*count);
  return keepalive;
}

enum class Scheme { kTcp, kTls, kUnix };

// What the query gave. An empty optional means that the parameter was absent, which lets
// ReadParameters notice a repeated one and FromUri leave defaults alone.
struct Parameters {
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connectTimeout;
  std::optional<std::string> name;
  std::optional<KeepaliveSettings> keepalive;
  std::optional<std::int32_t> database;
  std::optional<std::string> caFile, caFolder, certFile, keyFile, serverName;
  std::optional<bool> insecure;
};

std::chrono::milliseconds Seconds(std::string_view name, std::string_view value) {
  const auto seconds = ParseSeconds(value);
  if (!seconds) {
    Malformed(std::string(name) + " must be a number of seconds (5, 0.5; 0: none), at most " +
              std::to_string(kMaxSeconds));
  }
  return *seconds;
}

// The query after '?': name=value pairs joined by '&', each name at most once.
Parameters ReadParameters(std::string_view query, Scheme scheme) {
  Parameters parameters;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // Empty pieces are skipped, so "a=1&&b=2" and a trailing '&' are accepted.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Decoded only after the cuts at '&' and '=', so %26 and %3D can stand inside a name or value.
    // The first '=' ends the name; later ones belong to the value.
    const std::string name = PercentDecoded(pair.substr(0, equals));
    if (equals == std::string_view::npos)
      Malformed("the parameter " + Shown(name) + " needs =value");
    const std::string value = PercentDecoded(pair.substr(equals + 1));
    // The value is parsed before this runs, so a repeated parameter with a bad value is reported
    // for the value, not for the repetition.
    const auto once = [&](auto& slot, auto parsed) {
      if (slot) Malformed("the parameter " + Shown(name) + " is given twice");
      slot = std::move(parsed);
    };
    if (name == "timeout") {
      once(parameters.timeout, Seconds(name, value));
    } else if (name == "connect_timeout") {
      once(parameters.connectTimeout, Seconds(name, value));
    } else if (name == "name") {
      once(parameters.name, value);
    } else if (name == "keepalive") {
      if (scheme == Scheme::kUnix) Malformed("keepalive applies to TCP, not to a unix socket");
      once(parameters.keepalive, Keepalive(value));
    } else if (name == "cacert" || name == "cacertdir" || name == "cert" || name == "key" ||
               name == "sni" || name == "insecure") {
      if (scheme != Scheme::kTls) Malformed("the parameter " + Shown(name) + " needs tarvishs://");
      if (name == "insecure") {
        if (value != "1") Malformed("insecure takes only the value 1");
        once(parameters.insecure, true);
      } else {
        // All five slots have the same type, so the conditional yields a reference to the member
        // itself and once() writes into parameters. The last branch is sni, since insecure was
        // handled above.
        auto& slot = name == "cacert"      ? parameters.caFile
                     : name == "cacertdir" ? parameters.caFolder
                     : name == "cert"      ? parameters.certFile
                     : name == "key"       ? parameters.keyFile
                                           : parameters.serverName;
        if (value.empty()) Malformed("the parameter " + Shown(name) + " needs a value");
        once(slot, value);
      }
    } else if (name == "db") {
      // A unix URI uses its path for the socket, so only there does the database need a parameter.
      if (scheme != Scheme::kUnix) {
        Malformed("the database of a tarvish URI is its path (tarvish://host/2), not db=");
      }
      once(parameters.database, Database(value));
    } else {
      Malformed("the parameter " + Shown(name) +
                " is unknown (known: timeout, connect_timeout, name, keepalive, db, cacert, "
                "cacertdir, cert, key, sni, insecure)");
    }
  }
  return parameters;
}

// A host between brackets must be an IPv6 address, with an optional zone after '%'.
void CheckBracketedHost(const std::string& host) {
  // inet_pton takes no zone, so it is cut off for the test only; settings.host keeps it. The host
  // is already decoded here, so the zone's '%' is written %25 in the URI: [fe80::1%25eth0].
  const std::string address = host.substr(0, host.find('%'));
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
    Malformed("the host in brackets must be an IPv6 address ([::1])");
  }
}

// A host name or IPv4 address: no blanks, controls or delimiters.
void CheckPlainHost(const std::string& host) {
  if (host.empty()) Malformed("the host is missing (tarvish://host)");
  for (const char c : host) {
    // An IPv6 address without brackets ends up here, because the caller cuts at the last ':':
    // "::1" leaves the host ":", which still holds a colon.
    if (c == ':') Malformed("an IPv6 address must be written in brackets (tarvish://[::1]:6379)");
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed; without
    // it they would be refused as controls.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f ||
        std::string_view("/?#@[]").find(c) != std::string_view::npos) {
      Malformed("the host holds a character that no host name holds");
    }
  }
}

// host, [v6], host:port or [v6]:port.
void ReadHostAndPort(std::string_view hostPort, ConnectionSettings& settings) {
  std::string_view portText;
  bool hasPort = false;
  if (hostPort.starts_with('[')) {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) Malformed("an IPv6 address in brackets lacks its ']'");
    // For "[::1]:7000" close is 4, so this takes the 3 characters "::1".
    settings.host = PercentDecoded(hostPort.substr(1, close - 1));
    CheckBracketedHost(settings.host);
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') Malformed("only ':' and a port may follow the ']' of the host");
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    const std::size_t colon = hostPort.rfind(':');
    settings.host = PercentDecoded(hostPort.substr(0, colon));
    CheckPlainHost(settings.host);
    if (colon != std::string_view::npos) {
      portText = hostPort.substr(colon + 1);
      hasPort = true;
    }
  }
  // Without a port the default in settings stays. hasPort, not an empty portText, decides this, so
  // that a ':' with nothing after it is an error.
  if (!hasPort) return;
  const auto port = Digits(portText, 65535);
  if (!port) Malformed("the port must be a number from 0 to 65535 (none: 6379)");
  settings.port = static_cast<std::int32_t>(*port);
}

// user[:password], both optional.
void ReadUserInfo(std::string_view userInfo, ConnectionSettings& settings) {
  // The first ':' ends the user, so a password may hold more of them: "u:a:b" is user "u" and
  // password "a:b". A ':' in the user must be written %3A.
  const std::size_t colon = userInfo.find(':');
  settings.user = PercentDecoded(userInfo.substr(0, colon));
  if (colon != std::string_view::npos)
    settings.password = PercentDecoded(userInfo.substr(colon + 1));
}

}  // namespace

ConnectionSettings ConnectionSettings::FromUri(std::string_view uri) {
  ConnectionSettings settings;
  const std::size_t schemeEnd = uri.find("://");
  const std::string_view schemeText =
      schemeEnd == std::string_view::npos ? std::string_view() : uri.substr(0, schemeEnd);
  Scheme scheme = Scheme::kTcp;
  if (EqualsIgnoringAsciiCase(schemeText, "tarvish")) {
    scheme = Scheme::kTcp;
  } else if (EqualsIgnoringAsciiCase(schemeText, "unix")) {
    scheme = Scheme::kUnix;
  } else if (EqualsIgnoringAsciiCase(schemeText, "tarvishs")) {
    scheme = Scheme::kTls;
    settings.tls.enabled = true;
  } else {
    Malformed("it must begin with tarvish://, tarvishs:// or unix://");
  }
  // schemeEnd is a real position here: without "://" schemeText is empty, matches no scheme, and
  // Malformed has already thrown.
  std::string_view rest = uri.substr(schemeEnd + 3);
  if (rest.find('#') != std::string_view::npos) {
    Malformed("'#' must be written %23 (a URI here has no fragment)");
  }
  const std::size_t queryStart = rest.find('?');
  const std::string_view query =
      queryStart == std::string_view::npos ? std::string_view() : rest.substr(queryStart + 1);
  rest = rest.substr(0, queryStart);

  const std::size_t pathStart = rest.find('/');
  const std::string_view authority = rest.substr(0, pathStart);
  const std::string_view path =
      pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  // The last '@' ends the user and password, so that one holding '@' unescaped still reads.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) ReadUserInfo(authority.substr(0, at), settings);
  const std::string_view hostPort =
      at == std::string_view::npos ? authority : authority.substr(at + 1);

  if (scheme != Scheme::kUnix) {
    ReadHostAndPort(hostPort, settings);
    // No path and a bare "/" both leave the default database. Anything longer must be digits after
    // the slash, so "/2/3" is refused.
    if (path.size() > 1) {
      settings.database = Database(path.substr(1));
    }
  } else {
    if (!hostPort.empty()) {
      Malformed("a unix URI has no host: unix:///path/to/socket, with three slashes");
    }
    if (path.empty()) Malformed("the socket path is missing (unix:///path/to/socket)");
    settings.unixPath = PercentDecoded(path);
  }

  const Parameters parameters = ReadParameters(query, scheme);
  if (parameters.timeout) {
    settings.connectTimeout = *parameters.timeout;
    settings.commandTimeout = *parameters.timeout;
  }
  // Comes after timeout, which sets both limits, so the narrower parameter wins in whichever order
  // the URI gives them: "connect_timeout=1&timeout=5" means 1 second to connect and 5 for
  // commands.
  if (parameters.connectTimeout) settings.connectTimeout = *parameters.connectTimeout;
  if (parameters.name) settings.clientName = *parameters.name;
  if (parameters.keepalive) settings.keepalive = *parameters.keepalive;
  if (parameters.database) settings.database = *parameters.database;
  settings.tls.caFile = parameters.caFile.value_or("");
  settings.tls.caFolder = parameters.caFolder.value_or("");
  settings.tls.certFile = parameters.certFile.value_or("");
  settings.tls.keyFile = parameters.keyFile.value_or("");
  settings.tls.serverName = parameters.serverName.value_or("");
  settings.tls.insecureSkipVerify = parameters.insecure.value_or(false);

  // Only Check runs in this block. The errors thrown above already begin with kUriError and would
  // get it twice if they were caught here.
  try {
    // A user without a password is read: a program may ask for the password (the console
    // does); the constructor refuses the settings without one.
    ConnectionSettings checked = settings;
    if (checked.password.empty()) checked.user.clear();
    checked.Check();
  } catch (const std::invalid_argument& wrong) {
    std::string what = wrong.what();
    // "The port ..." reads on as "the port ...", while a word in capitals (TLS) stays.
    if (what.size() > 1 && what[0] >= 'A' && what[0] <= 'Z' && (what[1] < 'A' || what[1] > 'Z'))
      what[0] = static_cast<char>(what[0] + 32);
    // Check's "The client name must be..." thus becomes "Invalid URI: the client name must be...".
    Malformed(what);
  }
  // Returns settings and not the checked copy, whose user may have been cleared, so a user given
  // without a password reaches the caller.
  return settings;
}

}  // namespace tarvish
