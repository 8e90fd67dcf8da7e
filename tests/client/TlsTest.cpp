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
#include <string_view>
#include <system_error>
#include <vector>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include <tarvish.h>

#include "CaseName.h"
#include "ConsoleProcess.h"
#include "FakeServer.h"
#include "NativeRender.h"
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

// The same case through the C interface, by a tarvishs:// URI (or tarvish:// for a plain
// client): the reply, or the thread's last error after a NULL handle or a NULL reply.
TEST_P(TlsTest, CInterfaceByUri) {
  const TlsCase& c = GetParam();
  const std::uint16_t port = PortOf(*servers_, c);
  std::string uri =
      std::string(c.tls ? "tarvishs" : "tarvish") + "://127.0.0.1:" + std::to_string(port) + "?";
  if (c.trustCa) uri += "cacert=" + servers_->certificates.Path("ca.pem") + "&";
  if (c.clientCertificate) {
    uri += "cert=" + servers_->certificates.Path("client.pem") +
           "&key=" + servers_->certificates.Path("client.key") + "&";
  }
  if (*c.serverName != '\0') uri += std::string("sni=") + c.serverName + "&";
  if (c.insecure) uri += "insecure=1&";
  uri.pop_back();
  std::string outcome;
  void* const handle = NativeCreateClientFromUri(uri.c_str());
  if (handle == nullptr) {
    outcome = LastErrorText();
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_TLS);
  } else {
    char* const reply = NativeExecuteCommand(handle, "PING", "");
    if (reply == nullptr) {
      outcome = LastErrorText();
      EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_TLS);
    } else {
      const std::string text = reply;
      NativeFreeString(reply);
      outcome = text.substr(1, text.size() - 3);
    }
    DestroyClient(handle);
  }
  EXPECT_EQ(outcome, Expected(c, port));
}

// The same case through the console's options: the reply printed, or an Error: line and
// exit status 1.
TEST_P(TlsTest, ConsoleOptions) {
  const TlsCase& c = GetParam();
  const std::uint16_t port = PortOf(*servers_, c);
  std::vector<std::string> args = {"-h", "127.0.0.1", "-p", std::to_string(port)};
  if (c.tls) args.emplace_back("--tls");
  if (c.trustCa) args.insert(args.end(), {"--cacert", servers_->certificates.Path("ca.pem")});
  if (c.clientCertificate) {
    args.insert(args.end(), {"--cert", servers_->certificates.Path("client.pem"), "--key",
                             servers_->certificates.Path("client.key")});
  }
  if (*c.serverName != '\0') args.insert(args.end(), {"--sni", c.serverName});
  if (c.insecure) args.emplace_back("--insecure");
  args.insert(args.end(), {"-c", "PING"});
  const ConsoleRun run = RunConsoleCapturingErrors(args, "", ConsoleEnvironment());
  if (c.fails) {
    // A session that broke after the handshake fails the command; the QUIT after it finds
    // the connection gone too.
    const bool afterHandshake = std::string_view(c.expected).starts_with("TLS session");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "Error: " + Expected(c, port) + "\n" +
                  (afterHandshake ? "Error while quitting: Not connected to server\n" : ""));
    EXPECT_EQ(run.exitStatus, 1);
  } else {
    // The reply as sent: a status line, or the error reply of a plain client on the TLS port.
    const bool errorReply = c.expected != std::string("PONG");
    EXPECT_EQ(run.output, (errorReply ? "-" : "+") + Expected(c, port) + "\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, errorReply ? 1 : 0);  // an error reply fails the command
  }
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
