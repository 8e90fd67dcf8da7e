#include <tarvish/ConnectionSettings.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "ClientName.h"
#include "Socket.h"
#include "TlsStream.h"

namespace tarvish {
namespace {

constexpr std::size_t kMaxClientNameBytes = 255;
constexpr std::int64_t kMaxKeepaliveSeconds = 32767;  // what the system takes for idle and interval
constexpr std::int32_t kMaxKeepaliveCount = 127;

[[noreturn]] void Refuse(const std::string& what) {
  throw std::invalid_argument(what);
}

// A text that goes into a command line or a system call as it is: CR or LF would end the line,
// NUL the C string. The field is named, its value never shown (it may be a password).
void CheckLineText(std::string_view text, const char* field) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    Refuse(std::string("The ") + field + " must not hold CR, LF or NUL");
  }
}

// The TLS part of ConnectionSettings::Check.
void CheckTls(const ConnectionSettings& settings) {
  const TlsSettings& tls = settings.tls;
  if (!tls.enabled) {
    // Files or a name given without TLS on would leave the connection in the clear unnoticed.
    if (tls != TlsSettings{}) Refuse("TLS options were given but TLS is not on");
    return;
  }
  if (!settings.unixPath.empty()) Refuse("TLS applies to TCP connections, not to a Unix socket");
  if (tls.certFile.empty() != tls.keyFile.empty()) {
    Refuse("A client certificate needs its key, and a key its certificate");
  }
  for (const auto& [text, field] :
       {std::pair{&tls.caFile, "CA file"}, std::pair{&tls.caFolder, "CA folder"},
        std::pair{&tls.certFile, "certificate file"}, std::pair{&tls.keyFile, "key file"},
        std::pair{&tls.serverName, "TLS server name"}}) {
    CheckLineText(*text, field);
  }
  // Last, so that settings that could never work say why in every build.
  if (!TlsBuilt()) Refuse("TLS support not built");
}

}  // namespace

void CheckClientName(std::string_view name) {
  // Printable ASCII without blanks: what a server takes as a connection's name.
  bool printable = name.size() <= kMaxClientNameBytes;
  for (const char c : name) printable = printable && c > ' ' && c <= '~';
  if (!printable) {
    Refuse("The client name must be printable ASCII without blanks, at most 255 bytes");
  }
}

void ConnectionSettings::Check() const {
  if (unixPath.empty()) {
    if (port < 0 || port > 65535) Refuse("Port must be between 0 and 65535");
  } else {
    CheckUnixSocketPath(unixPath);
    if (keepalive.Enabled()) Refuse("Keepalive applies to TCP connections, not to a Unix socket");
  }
  CheckLineText(user, "user");
  CheckLineText(password, "password");
  if (!user.empty() && password.empty()) Refuse("A user needs a password to log in with");
  if (database < 0) Refuse("The database must not be negative");
  CheckClientName(clientName);
  if (connectTimeout.count() < 0 || commandTimeout.count() < 0) {
    Refuse("Time-out must not be negative");
  }
  CheckTls(*this);
  if (keepalive.idle.count() < 0) Refuse("The keepalive idle time must not be negative");
  if (keepalive.Enabled()) {
    if (keepalive.idle.count() > kMaxKeepaliveSeconds) {
      Refuse("The keepalive idle time must be at most 32767 seconds");
    }
    if (keepalive.interval.count() < 1 || keepalive.interval.count() > kMaxKeepaliveSeconds) {
      Refuse("The keepalive interval must be from 1 to 32767 seconds");
    }
    if (keepalive.count < 1 || keepalive.count > kMaxKeepaliveCount) {
      Refuse("The keepalive count must be from 1 to 127");
    }
  }
}

}  // namespace tarvish
