// The console as a process, from its start to the interactive loop: banner and usage text, the
// option scan, the connection lines, the password and AUTH, and the connection failures.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "ConsoleArgs.h"
#include "ConsoleProcess.h"
#include "ConsoleTexts.h"
#include "FakeServer.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

using namespace console;

struct HelpCase {
  const char* name;
  std::vector<std::string> args;
};

class UsageTextTest : public ::testing::TestWithParam<HelpCase> {};

// A server that would record any connection: --help must not connect, whatever came before.
TEST_P(UsageTextTest, BannerThenUsageAndNoConnection) {
  FakeServer server({});
  const ConsoleRun run = RunConsole(WithPort(GetParam().args, server.Port()), "PING\n");
  EXPECT_EQ(run.output, std::string(kBanner) + std::string(kUsage));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageTextTest,
    ::testing::Values(HelpCase{"Long", {"--help"}}, HelpCase{"Short", {"-?"}},
                      HelpCase{"AfterOptions", {"--port", "{port}", "--password", "pw", "--help"}},
                      HelpCase{"BetweenOptions", {"--port", "{port}", "-?", "--host"}},
                      HelpCase{"AsAPortValueThatDoesNotRead", {"-p", "--help", "{port}"}},
                      HelpCase{"AfterWrongArguments", {"x", "-H", "-?", "y"}},
                      // The console's own options never take it as their value.
                      HelpCase{"AsTheValueOfCommand", {"--port", "{port}", "-c", "--help"}},
                      HelpCase{"AsTheValueOfTimeout", {"--port", "{port}", "--timeout", "-?"}},
                      HelpCase{"AfterAWrongValue", {"--port", "{port}", "--timeout", "5s", "-?"}}),
    tarvish::testing::CaseName());

struct WrongValueCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the fake server's port
  std::string error;              // the one "Error: " line ("{port}" as in args)
  bool commandMode;               // the line and the usage text go to standard error
};

class WrongOptionValueTest : public ::testing::TestWithParam<WrongValueCase> {};

// One line that says what is wrong, then the usage text, exit status 1, and no connection.
TEST_P(WrongOptionValueTest, SaysWhatIsWrongAndDoesNotConnect) {
  const WrongValueCase& c = GetParam();
  FakeServer server({});
  const ConsoleRun run = RunConsoleCapturingErrors(WithPort(c.args, server.Port()), "PING\n");
  const std::string report =
      "Error: " + WithPort({c.error}, server.Port()).front() + "\n" + std::string(kUsage);
  EXPECT_EQ(run.output, c.commandMode ? "" : std::string(kBanner) + report);
  EXPECT_EQ(run.errors, c.commandMode ? report : "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(server.Connections(), 0);
}

std::string NotSeconds(std::string_view value) {
  return "--timeout \"" + std::string(value) +
         "\" is not a number of seconds (digits with an optional point and decimals, such as 5 "
         "or 0.5)";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongOptionValueTest,
    ::testing::Values(
        WrongValueCase{
            "TimeoutWithUnit", {"-p", "{port}", "--timeout", "5s"}, NotSeconds("5s"), false},
        WrongValueCase{
            "TimeoutNegative", {"-p", "{port}", "--timeout", "-1"}, NotSeconds("-1"), false},
        WrongValueCase{
            "TimeoutLetters", {"-p", "{port}", "--timeout", "abc"}, NotSeconds("abc"), false},
        WrongValueCase{
            "TimeoutNan", {"--timeout", "nan", "-p", "{port}"}, NotSeconds("nan"), false},
        WrongValueCase{"TimeoutTooLarge",
                       {"-p", "{port}", "--timeout", "2000001"},
                       "--timeout \"2000001\" is more than 2000000 seconds",
                       false},
        WrongValueCase{
            "TimeoutWithoutValue", {"-p", "{port}", "--timeout"}, "--timeout needs a value", false},
        WrongValueCase{"HistoryFileWithoutValue",
                       {"-p", "{port}", "--history-file"},
                       "--history-file needs a value",
                       false},
        WrongValueCase{"CommandWithoutValue", {"-p", "{port}", "-c"}, "-c needs a value", true},
        WrongValueCase{"LongCommandWithoutValue",
                       {"-p", "{port}", "-c", "PING", "--command"},
                       "--command needs a value",
                       true},
        WrongValueCase{"TimeoutInCommandMode",
                       {"-p", "{port}", "-c", "PING", "--timeout", "1s"},
                       NotSeconds("1s"),
                       true},
        // A mistyped option must not leave the console to dial the default port, or the port
        // given before it.
        WrongValueCase{
            "MistypedPortOption", {"--prot", "{port}"}, "unknown option \"--prot\"", false},
        WrongValueCase{"PortWithALetter",
                       {"-p", "638O"},
                       "-p \"638O\" is not a port (a number from 1 to 65535, in digits)",
                       false},
        WrongValueCase{"PortOutsideTheRange",
                       {"-p", "{port}", "--port", "70000"},
                       "--port \"70000\" is not a port (a number from 1 to 65535, in digits)",
                       false},
        WrongValueCase{
            "OptionInOtherLetterCase", {"-p", "{port}", "-H", "x"}, "unknown option \"-H\"", false},
        WrongValueCase{"BareWord",
                       {"-p", "{port}", "{port}"},
                       "unexpected argument \"{port}\" (neither an option nor the value of one)",
                       false},
        WrongValueCase{
            "HostWithoutValue", {"-p", "{port}", "--host"}, "--host needs a value", false},
        WrongValueCase{"ValueForAnOptionWithout",
                       {"-p", "{port}", "--reconnect=yes"},
                       "--reconnect takes no value",
                       false},
        // The first wrong argument is reported, not the last.
        WrongValueCase{"FirstOfSeveral",
                       {"-p", "{port}", "--prot", "1", "-p", "x", "--timeout"},
                       "unknown option \"--prot\"",
                       false},
        WrongValueCase{"FirstOfSeveralInCommandMode",
                       {"-c", "PING", "-p", "{port}", "-x", "--timeout", "y"},
                       "unknown option \"-x\"",
                       true}),
    tarvish::testing::CaseName());

struct OptionCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the fake server's port
};

class OptionScanTest : public ::testing::TestWithParam<OptionCase> {};

// Every case must end up at 127.0.0.1 on the fake server's port with no password: the console
// asks for one, the empty answer sends no AUTH, and the end of input ends the session.
TEST_P(OptionScanTest, ConnectsToTheScannedHostAndPort) {
  FakeServer server(Session({}));
  const ConsoleRun run = RunConsole(WithPort(GetParam().args, server.Port()), "\n");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) +
                            std::string(kPasswordPrompt) + std::string(kPrompt) +
                            std::string(kQuitOk));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.WaitForClose(), kQuitQuit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionScanTest,
    ::testing::Values(OptionCase{"Port", {"--port", "{port}"}},
                      OptionCase{"ShortNames", {"-p", "{port}", "-h", "127.0.0.1"}},
                      OptionCase{"ValuesAfterEquals", {"--port={port}", "--host=127.0.0.1"}},
                      OptionCase{"LaterPortOverrides", {"--port", "1", "--port", "{port}"}}),
    tarvish::testing::CaseName());

// --version writes one line and nothing else, and connects nowhere.
TEST(Version, OneLineAndNoConnection) {
  FakeServer server({});
  const ConsoleRun run = RunConsoleCapturingErrors(
      WithPort({"-p", "{port}", "--version", "--bogus"}, server.Port()), "PING\n");
  EXPECT_EQ(run.output, "TarvishClient " TARVISH_VERSION "\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(server.Connections(), 0);
}

TEST(ConsoleConnection, ShowsTheHostTextAsGiven) {
  std::unique_ptr<FakeServer> server;
  try {
    server = std::make_unique<FakeServer>(Session({}), "::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback";
  }
  const ConsoleRun run =
      RunConsole({"--host", "::1", "--port", std::to_string(server->Port())}, "");
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("::1", server->Port()) +
                            std::string(kPasswordPrompt) + std::string(kPrompt) +
                            std::string(kQuitOk));
  EXPECT_EQ(server->WaitForClose(), kQuitQuit);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for a port that refuses connections
  std::string host;
  std::optional<std::int32_t> port;  // the port dialled; nullopt: the refusing port
};

class ConnectionFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Only the banner and the error line: no connection lines, no prompt, exit status 1.
TEST_P(ConnectionFailureTest, BannerThenTheErrorLine) {
  const RefusingPort refusing;
  const std::int32_t port = GetParam().port.value_or(refusing.Port());
  const std::string failure = ConnectFailure(GetParam().host, port);
  if (failure.empty()) GTEST_SKIP() << "something listens on " << GetParam().host << ":" << port;
  const ConsoleRun run = RunConsole(WithPort(GetParam().args, refusing.Port()), "\nPING\n");
  EXPECT_EQ(run.output, std::string(kBanner) + "Error: " + failure + "\n");
  EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionFailureTest,
    ::testing::Values(FailureCase{"Refused", {"--port", "{port}"}, "127.0.0.1", std::nullopt},
                      FailureCase{
                          "RefusedOnIpv6", {"--host", "::1", "-p", "{port}"}, "::1", std::nullopt}),
    tarvish::testing::CaseName());

TEST(ConnectionFailure, DefaultPortErrorNamesIt) {
  const std::string failure = ConnectFailure("127.0.0.1", 6379);
  if (failure.empty()) GTEST_SKIP() << "something listens on 127.0.0.1:6379";
  EXPECT_NE(failure.find("127.0.0.1:6379"), std::string::npos) << failure;
}

struct AuthCase {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the fake server's port
  std::string input;
  std::string authReply;  // empty: no AUTH expected
  std::string output;     // after the connection lines
  std::string wire;
};

const std::string kAuthFailed = "Authentication failed. Disconnecting.\n";

class AuthenticationTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthenticationTest, SendsAuthOnlyForAPassword) {
  const AuthCase& c = GetParam();
  std::vector<Step> script;
  if (!c.authReply.empty()) script = Exchange(1, c.authReply);
  for (Step& step : Session({})) script.push_back(std::move(step));
  FakeServer server(std::move(script));
  const ConsoleRun run = RunConsole(WithPort(c.args, server.Port()), c.input);
  EXPECT_EQ(run.output, std::string(kBanner) + Connected("127.0.0.1", server.Port()) + c.output);
  // A refused password is a failure of the session.
  EXPECT_EQ(run.exitStatus, c.output.find(kAuthFailed) != std::string::npos ? 1 : 0);
  EXPECT_EQ(server.WaitForClose(), c.wire);
}

const std::string kPromptThenQuit = std::string(kPrompt) + std::string(kQuitOk);

INSTANTIATE_TEST_SUITE_P(
    Table, AuthenticationTest,
    ::testing::Values(
        AuthCase{"PasswordOption",
                 {"--port", "{port}", "--password", "walnut482"},
                 "EXIT\n",
                 "+OK\r\n",
                 kPromptThenQuit,
                 "AUTH walnut482\r\nQUIT\r\nQUIT\r\n"},
        AuthCase{"PassOption",
                 {"--pass", "walnut482", "--port", "{port}"},
                 "EXIT\n",
                 "+OK\r\n",
                 kPromptThenQuit,
                 "AUTH walnut482\r\nQUIT\r\nQUIT\r\n"},
        AuthCase{"TypedPassword",
                 {"--port", "{port}"},
                 "walnut482\nEXIT\n",
                 "+OK\r\n",
                 std::string(kPasswordPrompt) + kPromptThenQuit,
                 "AUTH walnut482\r\nQUIT\r\nQUIT\r\n"},
        // The typed line is the password as it is: never split into words.
        AuthCase{"TypedPasswordWithBlanks",
                 {"--port", "{port}"},
                 "my \"secret\" pw\r\nEXIT\r\n",
                 "+OK\r\n",
                 std::string(kPasswordPrompt) + kPromptThenQuit,
                 "AUTH \"my \\\"secret\\\" pw\"\r\nQUIT\r\nQUIT\r\n"},
        AuthCase{"EmptyAnswerSendsNoAuth",
                 {"--port", "{port}"},
                 "\nEXIT\n",
                 "",
                 std::string(kPasswordPrompt) + kPromptThenQuit,
                 "QUIT\r\nQUIT\r\n"},
        AuthCase{"EndOfInputIsTheEmptyPassword",
                 {"--port", "{port}"},
                 "",
                 "",
                 std::string(kPasswordPrompt) + kPromptThenQuit,
                 "QUIT\r\nQUIT\r\n"},
        // A failed AUTH ends the session: no prompt, no closing QUIT of the loop, only the
        // QUIT of disposing of the client. The console reads no further input.
        AuthCase{"RefusedPasswordOption",
                 {"--port", "{port}", "--password", "wrong"},
                 "GET k\nEXIT\n",
                 "-ERR invalid password\r\n",
                 kAuthFailed + "-ERR invalid password\n",
                 "AUTH wrong\r\nQUIT\r\n"},
        AuthCase{"RefusedTypedPassword",
                 {"--port", "{port}"},
                 "wrong\nGET k\n",
                 "-WRONGPASS invalid username-password pair\r\n",
                 std::string(kPasswordPrompt) + kAuthFailed +
                     "-WRONGPASS invalid username-password pair\n",
                 "AUTH wrong\r\nQUIT\r\n"},
        AuthCase{"OkMustBeTheStart",
                 {"--port", "{port}", "--password", "pw"},
                 "",
                 " +OK\r\n",
                 kAuthFailed + " +OK\n",
                 "AUTH pw\r\nQUIT\r\n"}),
    tarvish::testing::CaseName());

}  // namespace
}  // namespace tarvish::testing
