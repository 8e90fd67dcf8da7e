#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Connection.h"
#include "Reply.h"

namespace tarvish::devserver {

// What the server is started with.
struct ServerOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 6379;  // 0 picks a free port
  std::string requirePass;    // empty: no AUTH needed
  std::string usersFile;      // --users-file: "name password" lines; empty: none
  std::string unixSocket;     // --unix-socket: also listen on this Unix socket; empty: not
  // --tls-port: also listen for TLS clients on this port (0 picks a free one), with the
  // certificate chain and key of --tls-cert and --tls-key; --tls-ca: clients must show a
  // certificate of this CA.
  std::optional<std::uint16_t> tlsPort;
  std::string tlsCert;
  std::string tlsKey;
  std::string tlsCa;
  // A client whose unsent replies pass this many bytes is closed; 0 is no limit.
  std::size_t outputLimit = OutputLimits::kDefaultCloseAbove;
  // When the replies held for all clients together pass this many bytes, the clients holding
  // the most are closed until the rest is within it; 0 is no bound.
  std::size_t maxOutputTotal = std::size_t{256} * 1024 * 1024;
  // At most this many clients are served at once; one more gets an error reply and is closed.
  std::size_t maxClients = 10000;
  // How values, elements and keys go out (--bulk-replies: as bulk strings).
  ValueForm valueForm = ValueForm::kSimple;
};

struct ParsedOptions {
  enum class Action { Run, ShowHelp, Fail };
  Action action = Action::Run;
  ServerOptions server;
  std::string error;  // for Fail: what was wrong
};

// The environment variable that holds the password when --requirepass is not given, so that a
// script can hand it over without putting it on a command line, which other users can read.
inline constexpr const char* kRequirePassVariable = "TARVISH_DEVSERVER_PASSWORD";

// Reads --port N, --bind ADDR, --requirepass P, --users-file PATH, --unix-socket PATH,
// --output-limit BYTES,
// --max-output-total BYTES, --max-clients N (each also as --name=value), --bulk-replies and --help.
// Without
// --requirepass, `environmentPassword` (the value of kRequirePassVariable, nullptr when it is
// not set) is the password when not empty.
ParsedOptions ParseOptions(std::span<const char* const> args,
                           const char* environmentPassword = nullptr);

std::string_view UsageText();

}  // namespace tarvish::devserver
