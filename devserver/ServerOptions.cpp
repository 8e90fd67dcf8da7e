/*
 * Turns the command line into a ParsedOptions that says whether to run, show the help or fail with
 * a message. ParseOptions walks the arguments once, filling a ServerOptions that starts out with
 * its defaults, and the two number parsers reject anything that is not wholly a number. Rules that
 * involve several options, which here are the TLS ones, are checked after the walk, so the order
 * of options on the command line does not matter to them. No file is opened here: paths are only
 * stored.
 */
#include "ServerOptions.h"

#include <charconv>
#include <optional>

#include "TlsChannel.h"

namespace tarvish::devserver {
namespace {

// from_chars skips no blanks and takes no sign here, and stopping short of the end counts as
// failure, so " 80", "+80" and "80x" are all refused. 65536 fits an unsigned but not a port, hence
// the last test, which must come before the narrowing cast.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Bounded only by what size_t holds; a larger number fails with an error from from_chars. Units
// are not understood: "64M" stops at the M and is refused. Zero passes, and the caller decides
// whether it makes sense.
std::optional<std::size_t> ParseCount(std::string_view text) {
  std::size_t value = 0;
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// The defaults are spelled out in this text, so a changed initializer in ServerOptions needs the
// same change here. The view refers to a string literal and stays valid for the whole run.
std::string_view UsageText() {
  return "Usage: tarvish-devserver [--port N] [--bind ADDR] [--requirepass PASSWORD]\n"
         "                        [--users-file PATH] [--unix-socket PATH]\n"
         "                        [--output-limit BYTES] [--max-output-total BYTES]\n"
         "                        [--max-clients N] [--bulk-replies]\n"
         "                        [--tls-port N --tls-cert PATH --tls-key PATH [--tls-ca PATH]]\n"
         "\n"
         "A development stand-in for the Tarvish server: strings, hashes and lists in memory,\n"
         "inline RESP commands over TCP. Prints the port it listens on as its first line.\n"
         "\n"
         "  --port N              port to listen on (default 6379; 0 picks a free port)\n"
         "  --bind ADDR           numeric address to listen on (default 127.0.0.1; ::1 for IPv6)\n"
         "  --requirepass PASS    clients must AUTH with this password first\n"
         "                        (default: $TARVISH_DEVSERVER_PASSWORD, if set)\n"
         "  --users-file PATH     users who may log in (AUTH name password): one 'name\n"
         "                        password' a line; the file must have mode 0600\n"
         "  --unix-socket PATH    also listen on a Unix socket at PATH (mode 0700, removed\n"
         "                        on exit; a file there that is no socket is never replaced)\n"
         "  --output-limit BYTES  close a client whose unsent replies pass BYTES\n"
         "                        (default 67108864, 64 MiB; 0: no limit)\n"
         "  --max-output-total BYTES\n"
         "                        when the unsent replies of all clients together pass\n"
         "                        BYTES, close the clients holding the most first\n"
         "                        (default 268435456, 256 MiB; 0: no limit)\n"
         "  --max-clients N       serve at most N clients at once; one more gets an error\n"
         "                        reply and is closed (default 10000)\n"
         "  --tls-port N          also listen for TLS clients on port N (0 picks a free port,\n"
         "                        printed as the second line)\n"
         "  --tls-cert PATH       the server's certificate chain (PEM) for --tls-port\n"
         "  --tls-key PATH        its private key (PEM)\n"
         "  --tls-ca PATH         clients on --tls-port must show a certificate of this CA\n"
         "  --bulk-replies        answer values and list and hash elements as bulk strings\n"
         "                        ($ and a length) and KEYS as an array of them\n"
         "  --help                show this text\n"
         "\n"
         "Stops on SIGINT or SIGTERM.\n";
}

// The arguments must come without the program name, since the first one is already read as an
// option. When an option is repeated, the last one wins.
ParsedOptions ParseOptions(std::span<const char* const> args, const char* environmentPassword) {
  ParsedOptions parsed;
  // Stored before the walk, so that --requirepass can overwrite it. The null test is needed
  // because a std::string must not be built from a null pointer.
  if (environmentPassword != nullptr) parsed.server.requirePass = environmentPassword;
  // Returns a copy of what was parsed so far with the action set to Fail, so the server part may
  // be half filled and the caller has to look at action first.
  auto fail = [&](std::string message) {
    parsed.action = ParsedOptions::Action::Fail;
    parsed.error = std::move(message);
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    // Ends the walk at once: "--help --port x" shows the help, while "--port x --help" fails on
    // the port before getting here.
    if (name == "--help" || name == "-h") {
      parsed.action = ParsedOptions::Action::ShowHelp;
      return parsed;
    }
    // Tested before the split at '=', as this flag takes no value; "--bulk-replies=1" ends up as
    // an unknown option.
    if (name == "--bulk-replies") {
      parsed.server.valueForm = ValueForm::kBulk;
      continue;
    }
    std::optional<std::string_view> value;
    // Splits at the first '=' only, so "--requirepass=a=b" gives the value "a=b". The value has to
    // be cut out before name is shortened. "--port=" yields an empty value, which still counts as
    // given and does not draw in the next argument.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // This list must match the chain of branches below, whose last else takes whatever name is
    // left as --requirepass: an option added here without its own branch would have its value
    // stored as the password. Checking the name before fetching a value also lets a mistyped last
    // option be reported as unknown, not as lacking a value.
    if (name != "--port" && name != "--bind" && name != "--requirepass" && name != "--users-file" &&
        name != "--unix-socket" && name != "--output-limit" && name != "--max-output-total" &&
        name != "--max-clients" && name != "--tls-port" && name != "--tls-cert" &&
        name != "--tls-key" && name != "--tls-ca") {
      return fail("unknown option '" + std::string(args[i]) + "'");
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + std::string(name) + " needs a value");
      // The next argument is taken whatever it looks like, so "--port --help" fails with the
      // invalid port '--help'. The increment keeps the walk from reading the value as an option.
      value = args[++i];
    }
    if (name == "--port") {
      const auto port = ParsePort(*value);
      if (!port) return fail("invalid port '" + std::string(*value) + "'");
      parsed.server.port = *port;
    } else if (name == "--output-limit") {
      const auto limit = ParseCount(*value);
      if (!limit) return fail("invalid output limit '" + std::string(*value) + "'");
      parsed.server.outputLimit = *limit;
    } else if (name == "--max-output-total") {
      const auto bound = ParseCount(*value);
      if (!bound) return fail("invalid output total '" + std::string(*value) + "'");
      parsed.server.maxOutputTotal = *bound;
    } else if (name == "--max-clients") {
      const auto cap = ParseCount(*value);
      // Zero is refused here, whereas for the two output limits it means no limit.
      if (!cap || *cap == 0) return fail("invalid client cap '" + std::string(*value) + "'");
      parsed.server.maxClients = *cap;
    } else if (name == "--tls-port") {
      const auto port = ParsePort(*value);
      if (!port) return fail("invalid TLS port '" + std::string(*value) + "'");
      // tlsPort is an optional, so port 0 still counts as set; the checks below ask whether it is
      // present, not whether it is nonzero.
      parsed.server.tlsPort = *port;
    } else if (name == "--tls-cert") {
      parsed.server.tlsCert = std::string(*value);
    } else if (name == "--tls-key") {
      parsed.server.tlsKey = std::string(*value);
    } else if (name == "--tls-ca") {
      parsed.server.tlsCa = std::string(*value);
    } else if (name == "--bind") {
      parsed.server.bindAddress = std::string(*value);
    } else if (name == "--users-file") {
      parsed.server.usersFile = std::string(*value);
    } else if (name == "--unix-socket") {
      parsed.server.unixSocket = std::string(*value);
    } else {
      parsed.server.requirePass = std::string(*value);
    }
  }
  const ServerOptions& server = parsed.server;
  // Asked before the files are, so a build without TLS says so instead of demanding a certificate
  // first.
  if (server.tlsPort && !TlsBuilt()) return fail("TLS support not built");
  if (server.tlsPort && (server.tlsCert.empty() || server.tlsKey.empty())) {
    return fail("--tls-port needs --tls-cert and --tls-key");
  }
  // Without a TLS port these files would have no effect, so giving them alone is reported as an
  // error.
  if (!server.tlsPort &&
      (!server.tlsCert.empty() || !server.tlsKey.empty() || !server.tlsCa.empty())) {
    return fail("--tls-cert, --tls-key and --tls-ca need --tls-port");
  }
  return parsed;
}

}  // namespace tarvish::devserver
