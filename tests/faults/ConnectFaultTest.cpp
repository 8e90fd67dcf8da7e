// Connecting when nothing listens or the name does not resolve, and the three loopback spellings
// of the host, through the C++ class and the C interface.

#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <string>

#include <tarvish.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "Outcome.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

struct HostCase {
  const char* name;
  const char* bind;   // where the server side lives
  const char* host;   // what the caller passes
  const char* shown;  // how the host appears in a connection error
};

const HostCase kHosts[] = {
    {"Ipv4Literal", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    {"Ipv6Literal", "::1", "::1", "[::1]"},
    {"Localhost", "127.0.0.1", "localhost", "localhost"},
};

class EachLoopbackHost : public ::testing::TestWithParam<HostCase> {};

// Nothing listens: std::system_error with ECONNREFUSED whose message names host and port; no
// client exists. The C interface gives the handle 0.
TEST_P(EachLoopbackHost, RefusedConnectionNamesHostAndPort) {
  const HostCase& c = GetParam();
  const RefusingPort refusing(c.bind);
  const Outcome outcome = Observe([&] {
    TarvishClient client(c.host, refusing.Port());
    return std::string("connected");
  });
  EXPECT_EQ(outcome.code, std::error_code(ECONNREFUSED, std::system_category())) << outcome;
  EXPECT_EQ(outcome.text, "Failed to connect to " + std::string(c.shown) + ":" +
                              std::to_string(refusing.Port()) + ": " +
                              std::system_category().message(ECONNREFUSED));
  EXPECT_EQ(CreateClient(c.host, refusing.Port()), nullptr);
}

// A round trip on each spelling, through both faces: every byte arrives, in order.
TEST_P(EachLoopbackHost, BothFacesReachTheServer) {
  const HostCase& c = GetParam();
  const std::vector<Step> script = {Step::Lines(1), Step::Send("+v\r\n"), Step::Lines(1),
                                    Step::Send("+OK\r\n")};
  {
    FakeServer server(script, c.bind);
    TarvishClient client(c.host, server.Port());
    EXPECT_EQ(client.ExecuteCommand("get", {"k"}), "+v\r\n");
    client.Dispose();
    EXPECT_EQ(server.WaitForClose(), "GET k\r\nQUIT\r\n");
  }
  {
    FakeServer server(script, c.bind);
    void* handle = CreateClient(c.host, server.Port());
    ASSERT_NE(handle, nullptr);
    char* value = NativeStringGet(handle, "k");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "v");
    NativeFreeString(value);
    DestroyClient(handle);
    EXPECT_EQ(server.WaitForClose(), "GET k\r\nQUIT\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EachLoopbackHost, ::testing::ValuesIn(kHosts),
                         [](const auto& row) { return std::string(row.param.name); });

// The resolver's own error and text, with the name that failed.
TEST(UnresolvableName, ResolverErrorNamesTheHost) {
  const Outcome outcome = Observe([&] {
    TarvishClient client(kUnresolvableHost, 6379);
    return std::string("connected");
  });
  ASSERT_EQ(outcome.kind, Outcome::Kind::SystemError) << outcome;
  EXPECT_EQ(outcome.code, std::error_code(EAI_NONAME, ResolverCategory())) << outcome;
  EXPECT_EQ(outcome.text, std::string("Failed to resolve host ") + kUnresolvableHost + ": " +
                              gai_strerror(EAI_NONAME));
  EXPECT_EQ(CreateClient(kUnresolvableHost, 6379), nullptr);
}

// A connect given an abandon flag that is set gives up before it dials; one that stays clear
// connects as the plain constructor does.
TEST(ConnectAbandon, SetFlagGivesUpBeforeDialling) {
  FakeServer server(Exchange(1, "+OK\r\n"));
  ConnectionSettings settings;
  settings.port = server.Port();
  std::atomic<bool> abandon{true};
  try {
    TarvishClient client(settings, abandon);
    client.Dispose();
    FAIL() << "connected although the flag was set";
  } catch (const InterruptedError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Interrupted while connecting to 127.0.0.1:" + std::to_string(server.Port()) + ": " +
                  std::generic_category().message(EINTR));
  }
  abandon = false;
  TarvishClient client(settings, abandon);
  client.Dispose();
  EXPECT_EQ(server.WaitForClose(), "QUIT\r\n");
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
}  // namespace tarvish::testing
