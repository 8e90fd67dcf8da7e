#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <tarvish/Export.h>

namespace tarvish {

// TCP keepalive of a connection: after `idle` without traffic the system sends a probe every
// `interval`, and gives the connection up after `count` probes without an answer. The same
// bound is set as the connection's user time-out (TCP_USER_TIMEOUT: idle + interval * count),
// so that data sent to a peer that went away fails within it too, instead of being retried for
// many minutes. Off unless `idle` is above zero; then no socket option is changed at all.
struct KeepaliveSettings {
  std::chrono::seconds idle{0};       // 0: keepalive off; otherwise 1 to 32767 seconds
  std::chrono::seconds interval{10};  // 1 to 32767 seconds
  std::int32_t count = 3;             // 1 to 127 probes

  bool Enabled() const noexcept { return idle.count() > 0; }
  bool operator==(const KeepaliveSettings&) const = default;
};

// TLS of a connection (TCP only). Off by default. When on, the handshake follows the TCP
// connect within the same connect time-out, and the server's certificate is verified: its
// chain against caFile and/or caFolder when either is set, else against the system's store, and
// its names against serverName, or the host when serverName is empty (an IP address is checked
// as an address). The name checked is also sent as SNI (an IP address is not sent).
struct TlsSettings {
  bool enabled = false;
  std::string caFile;      // PEM file of trusted CA certificates
  std::string caFolder;    // folder of hashed PEM CA certificates (as openssl rehash makes)
  std::string certFile;    // the client's certificate chain (PEM), for servers that ask
  std::string keyFile;     // its private key (PEM); given together with certFile
  std::string serverName;  // the name sent as SNI and checked; empty: the host
  // Turns every check of the server's certificate off: anyone between the client and the
  // server can then read and change the traffic. For tests against throw-away certificates.
  bool insecureSkipVerify = false;

  bool operator==(const TlsSettings&) const = default;
};

// Everything a TarvishClient needs to connect and to set its session up: where the server is,
// how to log in, which database and name the connection takes, and how long to wait.
//
// Every field has a default that gives the behaviour of the plain constructor
// TarvishClient(host, port): 127.0.0.1 port 6379 over TCP, no login, database 0, no name, no
// time-outs, no socket option changed. Later versions add fields (in groups of their own, as
// `keepalive` is: TLS, reconnecting, the liveness of subscribers), each with a default that
// keeps this behaviour, so code that sets the fields it needs by name, or with designated
// initializers, keeps compiling and keeps its meaning:
//
//   tarvish::ConnectionSettings settings;
//   settings.host = "db.example.com";
//   settings.user = "reports";
//   settings.password = secret;
//   settings.database = 2;
//   tarvish::TarvishClient client(settings);
//
// or from a URI, as configuration files hold it (see FromUri):
//
//   tarvish::TarvishClient client(tarvish::ConnectionSettings::FromUri(
//       "tarvish://reports:s3cret@db.example.com:6380/2?timeout=5&name=reports"));
struct TARVISH_CLIENT_API ConnectionSettings {
  // ---- Where ----
  // The server's host name or numeric IPv4/IPv6 address (no brackets) and TCP port (0 to
  // 65535). Not used when unixPath is set.
  std::string host = "127.0.0.1";
  std::int32_t port = 6379;
  // When not empty: the path of the server's Unix domain socket, used instead of host and port
  // (at most 107 bytes, as the system's socket address holds).
  std::string unixPath;

  // ---- Session ----
  // With a password, the connection logs in first: "AUTH password", or "AUTH user password"
  // when a user is set (a user without a password is refused). Never shown in any message.
  std::string user;
  std::string password;
  // The database selected after the login ("SELECT database"; nothing is sent for 0).
  std::int32_t database = 0;
  // The connection's name, set after the database ("CLIENT SETNAME clientName"; nothing is
  // sent when empty). Printable ASCII without blanks, at most 255 bytes.
  std::string clientName;

  // ---- Time ----
  // One budget for resolving the host and connecting (zero: no limit), and the command
  // time-out of every exchange, the set-up's included (zero: none). Neither may be negative.
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds commandTimeout{0};

  // ---- Socket options (TCP only) ----
  KeepaliveSettings keepalive;

  // ---- TLS (TCP only) ----
  TlsSettings tls;

  // Reads a URI into settings; every field the URI does not give keeps its default:
  //
  //   tarvish://[user[:password]@]host[:port][/database][?parameters]
  //   tarvishs://...                 the same over TLS (tls.enabled)
  //   unix://[user[:password]@]/path/to/socket[?parameters]
  //
  // The scheme's letters may be of either case. user, password, host, the socket path and the
  // parameters' values may hold percent-escapes (%40 for '@', %2F for '/', %25 for '%'), which
  // are decoded; an IPv6 address goes in brackets ([::1]:6380), an empty port is refused and a
  // missing one is 6379. The database is the path of a tarvish URI ("/2") and the parameter
  // db of a unix one ("?db=2"). Parameters, each at most once, joined by '&':
  //   timeout=SECONDS          connect and command time-out (5, 0.5; 0: none)
  //   connect_timeout=SECONDS  connect time-out alone (wins over timeout)
  //   name=NAME                the connection's name (clientName)
  //   keepalive=IDLE[,INTERVAL,COUNT]  TCP keepalive, seconds and a count (tarvish URIs only)
  //   db=N                     the database (unix URIs only)
  // and for tarvishs URIs only (TlsSettings):
  //   cacert=PATH  cacertdir=PATH  cert=PATH  key=PATH  sni=NAME  insecure=1
  // Throws std::invalid_argument, before anything is dialled, for a URI that is malformed or
  // that gives an unknown parameter; its message begins "Invalid URI: " and says what is wrong,
  // and never holds the password (nor, so, the URI itself). The result is checked as the
  // constructor checks it, so values out of range are refused here too; only a user without a
  // password is read as it is (for a program that asks for the password), and then refused by
  // the constructor unless a password is set.
  static ConnectionSettings FromUri(std::string_view uri);

  // Throws std::invalid_argument, saying which field is wrong, when the settings cannot be
  // used: a port outside 0 to 65535, a socket path that is too long or holds NUL, a negative
  // database or time-out, a user without a password, a client name that is not printable ASCII
  // without blanks, keepalive values out of range or keepalive with a Unix socket, CR, LF or
  // NUL in a user, a password or a TLS field, TLS fields without TLS on, TLS with a Unix
  // socket, a client certificate without its key or a key without it, and TLS in a build
  // without it ("TLS support not built"). TarvishClient's constructor calls it before it dials.
  void Check() const;

  // Field by field.
  bool operator==(const ConnectionSettings&) const = default;
};

}  // namespace tarvish
