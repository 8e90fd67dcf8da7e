#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DevServer.h"
#include "TestCertificates.h"

namespace tarvish::testing {

// Development servers for the TLS tests, each on its own ports, all with certificates made at
// run time: `good` shows a certificate of the trusted CA, `expired` an expired one, `stranger`
// one of a CA nobody trusts, and `mutual` the good one while requiring a client certificate.
struct TlsServers {
  TestCertificates certificates;
  DevServer good{Args("server.pem", false)};
  DevServer expired{Args("expired.pem", false)};
  DevServer stranger{Args("stranger.pem", false)};
  DevServer mutual{Args("server.pem", true)};

  DevServerOptions Args(const std::string& certificate, bool requireClient) const {
    DevServerOptions options;
    options.extraArgs = {"--tls-port", "0",
                         "--tls-cert", certificates.Path(certificate),
                         "--tls-key",  certificates.Path("server.key")};
    if (requireClient) {
      options.extraArgs.push_back("--tls-ca");
      options.extraArgs.push_back(certificates.Path("ca.pem"));
    }
    options.captureStandardError = true;  // its reports of failed handshakes stay out of the log
    return options;
  }
};

// One case of the table the C++, C and console tests share: which server and port, what the
// client is given, and what must come of a PING. `expected` is the reply, or the message of the
// failure with {where} for "127.0.0.1:<the port dialled>".
struct TlsCase {
  enum class Server { kGood, kExpired, kStranger, kMutual };
  const char* name;
  Server server;
  bool tlsPort;  // dial the server's TLS port (else its plain one)
  bool tls;      // the client speaks TLS
  bool trustCa;  // the client trusts ca.pem (else the system's store)
  bool clientCertificate;
  const char* serverName;  // SNI and the name checked; empty: the host
  bool insecure;
  bool fails;
  const char* expected;
};

inline const std::vector<TlsCase>& TlsTable() {
  using S = TlsCase::Server;
  static const std::vector<TlsCase> table = {
      {"GoodChain", S::kGood, true, true, true, false, "", false, false, "PONG"},
      {"GoodChainByName", S::kGood, true, true, true, false, "localhost", false, false, "PONG"},
      {"ClientCertificateShown", S::kMutual, true, true, true, true, "", false, false, "PONG"},
      {"InsecureTakesAnyCertificate", S::kStranger, true, true, false, false, "", true, false,
       "PONG"},
      {"WrongHostName", S::kGood, true, true, true, false, "wrong.test", false, true,
       "TLS handshake with {where} failed: name mismatch: the server's certificate is not for "
       "wrong.test (hostname mismatch)"},
      {"ExpiredCertificate", S::kExpired, true, true, true, false, "", false, true,
       "TLS handshake with {where} failed: expired: the server's certificate has expired "
       "(certificate has expired)"},
      {"UnknownCa", S::kStranger, true, true, true, false, "", false, true,
       "TLS handshake with {where} failed: unknown CA: the server's certificate is not signed "
       "by a trusted CA (unable to get local issuer certificate)"},
      {"SystemStoreDoesNotKnowTheTestCa", S::kGood, true, true, false, false, "", false, true,
       "TLS handshake with {where} failed: unknown CA: the server's certificate is not signed "
       "by a trusted CA (unable to get local issuer certificate)"},
      {"ClientCertificateMissing", S::kMutual, true, true, true, false, "", false, true,
       "TLS session with {where} failed: no client certificate: the server requires one "
       "(tlsv13 alert certificate required)"},
      {"PlainClientOnTlsPort", S::kGood, true, false, false, false, "", false, false,
       "ERR this port takes TLS connections only"},
      {"TlsClientOnPlainPort", S::kGood, false, true, true, false, "", false, true,
       "TLS handshake with {where} failed: the server does not speak TLS on this port "
       "(wrong version number)"},
  };
  return table;
}

inline const DevServer& ServerOf(const TlsServers& servers, TlsCase::Server which) {
  switch (which) {
    case TlsCase::Server::kGood:
      return servers.good;
    case TlsCase::Server::kExpired:
      return servers.expired;
    case TlsCase::Server::kStranger:
      return servers.stranger;
    case TlsCase::Server::kMutual:
      break;
  }
  return servers.mutual;
}

inline std::uint16_t PortOf(const TlsServers& servers, const TlsCase& c) {
  const DevServer& server = ServerOf(servers, c.server);
  return c.tlsPort ? server.TlsPort() : server.Port();
}

// The expected text of a case, {where} filled in.
inline std::string Expected(const TlsCase& c, std::uint16_t port) {
  std::string text = c.expected;
  if (const auto at = text.find("{where}"); at != std::string::npos) {
    text.replace(at, 7, "127.0.0.1:" + std::to_string(port));
  }
  return text;
}

}  // namespace tarvish::testing
