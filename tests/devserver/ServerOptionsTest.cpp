// The development server's command-line options.
#include "ServerOptions.h"
#include "TlsChannel.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tarvish::devserver {
namespace {

ParsedOptions Parse(std::vector<const char*> args) {
  // Leaves out the second argument, the password from the environment, so tests using this helper
  // see the command line alone. The list holds the options without a program name.
  return ParseOptions(args);
}

TEST(DevServerOptions, DefaultsToLoopbackPort6379WithoutPassword) {
  const ParsedOptions parsed = Parse({});
  EXPECT_EQ(parsed.action, ParsedOptions::Action::Run);
  EXPECT_EQ(parsed.server.bindAddress, "127.0.0.1");
  EXPECT_EQ(parsed.server.port, 6379);
  EXPECT_EQ(parsed.server.requirePass, "");
  // The limits are in bytes: 64 MiB is 67,108,864 and the total of 256 MiB is four times that.
  EXPECT_EQ(parsed.server.outputLimit, 64U * 1024 * 1024);
  EXPECT_EQ(parsed.server.maxOutputTotal, 256U * 1024 * 1024);
  EXPECT_EQ(parsed.server.maxClients, 10000U);
  EXPECT_EQ(parsed.server.valueForm, ValueForm::kSimple);
}

// The password may come from the environment, so that it never stands on a command line; an
// option given wins.
TEST(DevServerOptions, PasswordFromTheEnvironmentUnlessGiven) {
  const std::vector<const char*> none;
  const std::vector<const char*> given = {"--requirepass", "option"};
  EXPECT_EQ(ParseOptions(none, "from env").server.requirePass, "from env");
  EXPECT_EQ(ParseOptions(given, "from env").server.requirePass, "option");
  // A variable that is set but empty and one that is absent, passed as null, must give the same
  // result.
  EXPECT_EQ(ParseOptions(none, "").server.requirePass, "");
  EXPECT_EQ(ParseOptions(none, nullptr).server.requirePass, "");
}

TEST(DevServerOptions, BulkRepliesIsAFlagWithoutValue) {
  const ParsedOptions parsed = Parse({"--port", "0", "--bulk-replies"});
  EXPECT_EQ(parsed.action, ParsedOptions::Action::Run);
  EXPECT_EQ(parsed.server.valueForm, ValueForm::kBulk);
  EXPECT_EQ(parsed.server.port, 0);
  // A value attached to the flag is refused rather than ignored.
  EXPECT_EQ(Parse({"--bulk-replies=yes"}).action, ParsedOptions::Action::Fail);
}

TEST(DevServerOptions, ReadsEachOptionWithItsValueApartOrAfterAnEqualsSign) {
  // Both spellings must give identical results, so one set of checks runs over the two lists. The
  // blank in "p w" shows that a value is taken whole.
  for (const auto& args :
       {std::vector<const char*>{"--port", "0", "--bind", "::1", "--requirepass", "p w",
                                 "--output-limit", "4096", "--max-output-total", "8192",
                                 "--max-clients", "7"},
        std::vector<const char*>{"--port=0", "--bind=::1", "--requirepass=p w",
                                 "--output-limit=4096", "--max-output-total=8192",
                                 "--max-clients=7"}}) {
    const ParsedOptions parsed = Parse(args);
    EXPECT_EQ(parsed.action, ParsedOptions::Action::Run);
    EXPECT_EQ(parsed.server.port, 0);
    EXPECT_EQ(parsed.server.bindAddress, "::1");
    EXPECT_EQ(parsed.server.requirePass, "p w");
    EXPECT_EQ(parsed.server.outputLimit, 4096U);
    EXPECT_EQ(parsed.server.maxOutputTotal, 8192U);
    EXPECT_EQ(parsed.server.maxClients, 7U);
  }
  // The highest port that fits 16 bits; 65536 is among the refused values in the next test.
  EXPECT_EQ(Parse({"--port", "65535"}).server.port, 65535);
  // Zero is a valid value for both output limits, unlike for --max-clients, where it is refused.
  EXPECT_EQ(Parse({"--output-limit", "0"}).server.outputLimit, 0U);
  EXPECT_EQ(Parse({"--max-output-total", "0"}).server.maxOutputTotal, 0U);
  // Help wins over the run even when a valid option stands before it.
  EXPECT_EQ(Parse({"--port", "1", "--help"}).action, ParsedOptions::Action::ShowHelp);
}

TEST(DevServerOptions, RefusesUnknownOptionsBadPortsAndMissingValues) {
  // The first entry spells out its type so that the loop can deduce it for the other braced lists.
  // Numbers must be read to their end, hence "80x" and "64M" fail, and a bare "6379" is refused
  // because a port needs its option name.
  for (const auto& args : {std::vector<const char*>{"--frob"},
                           {"--port"},
                           {"--port", "65536"},
                           {"--port", "-1"},
                           {"--port", "80x"},
                           {"--port", ""},
                           {"--bind"},
                           {"--output-limit", "-1"},
                           {"--output-limit", "64M"},
                           {"--output-limit", ""},
                           {"--max-output-total", "-1"},
                           {"--max-output-total"},
                           {"--max-clients", "0"},
                           {"--max-clients", "many"},
                           {"6379"}}) {
    const ParsedOptions parsed = Parse(args);
    // The message shows just the first argument, so the cases sharing an option name print alike.
    EXPECT_EQ(parsed.action, ParsedOptions::Action::Fail) << args.front();
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(DevServerOptions, TlsPortNeedsItsCertificateAndKeyAndABuildWithTls) {
  // The test creates none of these files, so the options are expected to parse from the names
  // alone. The last one uses the equals form to mix both spellings in one command line.
  const ParsedOptions full =
      Parse({"--tls-port", "0", "--tls-cert", "s.pem", "--tls-key", "s.key", "--tls-ca=ca.pem"});
  // The same command line has to run or fail depending on the build, so the test holds with and
  // without TLS.
  if (TlsBuilt()) {
    ASSERT_EQ(full.action, ParsedOptions::Action::Run) << full.error;
    EXPECT_EQ(full.server.tlsPort, 0);
    EXPECT_EQ(full.server.tlsCert, "s.pem");
    EXPECT_EQ(full.server.tlsKey, "s.key");
    EXPECT_EQ(full.server.tlsCa, "ca.pem");
  } else {
    EXPECT_EQ(full.error, "TLS support not built");
  }
  // Here the exact text is compared, not just that there is one, because each message tells the
  // user which option is missing or wrong.
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--tls-port", "0", "--tls-cert", "s.pem"}, "--tls-port needs --tls-cert and --tls-key"},
      {{"--tls-cert", "s.pem", "--tls-key", "s.key"},
       "--tls-cert, --tls-key and --tls-ca need --tls-port"},
      {{"--tls-port", "x"}, "invalid TLS port 'x'"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.args);
    EXPECT_EQ(parsed.action, ParsedOptions::Action::Fail);
    // Without TLS in the build, a readable --tls-port is answered with the build error before the
    // missing key is noticed. The other two cases expect the same message in either build: a port
    // that does not read, and certificate options without a port, are reported first.
    const bool needsBuild = std::string_view(c.error).starts_with("--tls-port needs");
    EXPECT_EQ(parsed.error, !TlsBuilt() && needsBuild ? "TLS support not built" : c.error);
  }
}

}  // namespace
}  // namespace tarvish::devserver
