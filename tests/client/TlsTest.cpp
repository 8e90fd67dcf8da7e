// TLS against the development server, through the C++ class: the table of cases every face
// shares (a good chain, a wrong name, an expired certificate, an unknown CA, a missing client
// certificate, plain and TLS clients on each other's ports), each refused with what failed and
// the good ones round-tripping; and the TLS fields that Check refuses.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "TlsCases.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

#if TARVISH_TLS_BUILT

class TlsTest : public ::testing::TestWithParam<TlsCase> {
 protected:
  static void SetUpTestSuite() { servers_ = std::make_unique<TlsServers>(); }
  static void TearDownTestSuite() { servers_.reset(); }
  static std::unique_ptr<TlsServers> servers_;
};
std::unique_ptr<TlsServers> TlsTest::servers_;

TEST_P(TlsTest, RefusedWithWhatFailedOrRoundTrips) {
  const TlsCase& c = GetParam();
  const std::uint16_t port = PortOf(*servers_, c);
  ConnectionSettings settings;
  settings.port = port;
  settings.tls.enabled = c.tls;
  if (c.trustCa) settings.tls.caFile = servers_->certificates.Path("ca.pem");
  if (c.clientCertificate) {
    settings.tls.certFile = servers_->certificates.Path("client.pem");
    settings.tls.keyFile = servers_->certificates.Path("client.key");
  }
  settings.tls.serverName = c.serverName;
  settings.tls.insecureSkipVerify = c.insecure;
  std::string outcome;
  try {
    TarvishClient client(settings);
    const std::string reply = client.ExecuteCommand("PING");
    outcome = reply.substr(1, reply.size() - 3);
    if (!c.fails && c.expected == std::string("PONG")) {
      client.ExecuteCommand("SET", {"tls-key", "over TLS"});
      EXPECT_EQ(client.TryStringGet("tls-key"), "over TLS");
    }
  } catch (const TlsError& error) {
    outcome = error.what();
    EXPECT_EQ(ErrorCodeOf(error), ErrorCode::kTls);
  } catch (const std::exception& error) {
    outcome = std::string("not a TlsError: ") + error.what();
  }
  EXPECT_EQ(outcome, Expected(c, port));
}

INSTANTIATE_TEST_SUITE_P(Tls, TlsTest, ::testing::ValuesIn(TlsTable()), CaseName());

// A server that takes the connection but never answers the handshake: the connect time-out
// bounds the handshake too.
TEST(TlsTimeouts, AHandshakeNeverAnsweredEndsWithTheConnectTimeout) {
  FakeServer server({Step::Silent()});
  ConnectionSettings settings;
  settings.port = server.Port();
  settings.tls.enabled = true;
  settings.connectTimeout = std::chrono::milliseconds(200);
  try {
    TarvishClient client(settings);
    ADD_FAILURE() << "connected";
  } catch (const TimeoutError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Timed out in the TLS handshake with 127.0.0.1:" + std::to_string(server.Port()) +
                  ": " + std::system_category().message(ETIMEDOUT));
  }
}

#else

TEST(TlsNotBuilt, TlsSettingsAreRefusedBeforeAnythingIsDialled) {
  ConnectionSettings settings;
  settings.port = 1;  // nothing listens there: a dial would fail otherwise
  settings.tls.enabled = true;
  try {
    TarvishClient client(settings);
    ADD_FAILURE() << "connected";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "TLS support not built");
  }
  try {
    ConnectionSettings::FromUri("tarvishs://127.0.0.1:1");
    ADD_FAILURE() << "read";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Invalid URI: TLS support not built");
  }
}

#endif

TEST(TlsSettingsCheck, RefusesWhatCannotBeMeant) {
  struct Case {
    const char* name;
    void (*set)(ConnectionSettings&);
    const char* message;
  };
  const Case cases[] = {
      {"FilesWithoutTls", [](ConnectionSettings& s) { s.tls.caFile = "ca.pem"; },
       "TLS options were given but TLS is not on"},
      {"InsecureWithoutTls", [](ConnectionSettings& s) { s.tls.insecureSkipVerify = true; },
       "TLS options were given but TLS is not on"},
      {"CertificateWithoutKey",
       [](ConnectionSettings& s) {
         s.tls.enabled = true;
         s.tls.certFile = "client.pem";
       },
       "A client certificate needs its key, and a key its certificate"},
      {"UnixSocket",
       [](ConnectionSettings& s) {
         s.tls.enabled = true;
         s.unixPath = "/tmp/x.sock";
       },
       "TLS applies to TCP connections, not to a Unix socket"},
      {"NewLineInName",
       [](ConnectionSettings& s) {
         s.tls.enabled = true;
         s.tls.serverName = "a\nb";
       },
       "The TLS server name must not hold CR, LF or NUL"},
  };
  for (const Case& c : cases) {
    ConnectionSettings settings;
    c.set(settings);
    try {
      settings.Check();
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvish::testing
