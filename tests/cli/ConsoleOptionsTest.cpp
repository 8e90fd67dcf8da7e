#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "ConsoleOptions.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

struct ScanCase {
  const char* name;
  std::vector<std::string_view> args;
  // nullopt: the usage text is asked for.
  std::optional<ConnectionSettings> settings;
};

ConnectionSettings Settings(std::string host, std::int32_t port, std::string password = "",
                            std::vector<std::string> commands = {}) {
  ConnectionSettings settings;
  settings.host = std::move(host);
  settings.port = port;
  settings.password = std::move(password);
  settings.commands = std::move(commands);
  return settings;
}

ConnectionSettings WithTimeout(ConnectionSettings settings, std::int64_t milliseconds) {
  settings.timeout = std::chrono::milliseconds(milliseconds);
  return settings;
}

ConnectionSettings Timeout(std::int64_t milliseconds) {
  return WithTimeout(Settings("127.0.0.1", 6379), milliseconds);
}

const ConnectionSettings kDefaults = Settings("127.0.0.1", 6379);

class ScanOptionsTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanOptionsTest, GivesTheSettings) {
  const std::optional<ConnectionSettings> scanned = ScanOptions(GetParam().args);
  const std::optional<ConnectionSettings>& expected = GetParam().settings;
  ASSERT_EQ(scanned.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(scanned->host, expected->host);
  EXPECT_EQ(scanned->port, expected->port);
  EXPECT_EQ(scanned->password, expected->password);
  EXPECT_EQ(scanned->commands, expected->commands);
  EXPECT_EQ(scanned->timeout, expected->timeout);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"NoArguments", {}, kDefaults},
        ScanCase{"LongNames",
                 {"--host", "db", "--port", "6380", "--password", "pw"},
                 Settings("db", 6380, "pw")},
        ScanCase{
            "ShortNames", {"-h", "db", "-p", "6380", "--pass", "pw"}, Settings("db", 6380, "pw")},
        ScanCase{"ValueTakenWhateverItLooksLike",
                 {"-h", "-p", "--password", "--host"},
                 Settings("-p", 6379, "--host")},
        ScanCase{"HostAfterHostIsTheValue", {"--host", "--help"}, Settings("--help", 6379)},
        ScanCase{
            "LaterOccurrenceOverrides",
            {"--host", "a", "-p", "1", "--pass", "x", "-h", "b", "--port", "2", "--password", "y"},
            Settings("b", 2, "y")},
        ScanCase{"UnknownArgumentsIgnored", {"db", "6380", "--verbose", "-x"}, kDefaults},
        ScanCase{"OtherLetterCaseIgnored",
                 {"-H", "db", "--Host", "db", "-P", "1", "--PORT", "1", "--Password", "x", "--PASS",
                  "x", "--Help", "--HELP"},
                 kDefaults}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    LastPlace, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"Host", {"--port", "6380", "--host"}, Settings("127.0.0.1", 6380)},
        ScanCase{"ShortHost", {"-h"}, kDefaults},
        ScanCase{"Port", {"--host", "db", "--port"}, Settings("db", 6379)},
        ScanCase{"ShortPort", {"-p", "6380", "-p"}, Settings("127.0.0.1", 6380)},
        ScanCase{"Password", {"--pass", "pw", "--password"}, Settings("127.0.0.1", 6379, "pw")},
        ScanCase{"ShortPassword", {"--pass"}, kDefaults}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    PortText, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"Digits", {"--port", "6380"}, Settings("127.0.0.1", 6380)},
        ScanCase{"BlanksAround", {"--port", " 6380 "}, Settings("127.0.0.1", 6380)},
        ScanCase{"OtherAsciiWhiteSpace", {"--port", "\t\n6380\r\v\f"}, Settings("127.0.0.1", 6380)},
        ScanCase{"PlusSign", {"--port", "+6380"}, Settings("127.0.0.1", 6380)},
        ScanCase{"Negative", {"--port", "-5"}, Settings("127.0.0.1", -5)},
        ScanCase{
            "OutsideThePortRangeStillReads", {"--port", "70000"}, Settings("127.0.0.1", 70000)},
        ScanCase{"Int32Limits", {"-p", "2147483647", "-h", "x"}, Settings("x", 2147483647)},
        ScanCase{"LeadingZeros", {"--port", "006380"}, Settings("127.0.0.1", 6380)},
        ScanCase{"Letters", {"--port", "abc"}, kDefaults},
        ScanCase{"Empty", {"--port", ""}, kDefaults},
        ScanCase{"OverflowDoesNotRead", {"--port", "2147483648"}, kDefaults},
        ScanCase{"TrailingText", {"--port", "6380x"}, kDefaults},
        ScanCase{"BlankInside", {"--port", "63 80"}, kDefaults},
        ScanCase{"TwoSigns", {"--port", "+-6380"}, kDefaults},
        ScanCase{"SignAlone", {"--port", "+"}, kDefaults},
        ScanCase{"DecimalPoint", {"--port", "6380.0"}, kDefaults},
        ScanCase{"NonAsciiDigits", {"--port", "\xD9\xA6\xD9\xA3\xD9\xA8\xD9\xA0"}, kDefaults},
        ScanCase{"NonAsciiSpace",
                 {"--port",
                  "\xC2\xA0"
                  "6380"},
                 kDefaults},
        // An argument that does not read is not skipped: the scan examines it as an option.
        ScanCase{"UnreadValueIsExaminedAsOption", {"--port", "-h", "db"}, Settings("db", 6379)},
        ScanCase{"PortAfterPort", {"--port", "--port", "6380"}, Settings("127.0.0.1", 6380)},
        ScanCase{"UnreadValueThenPort",
                 {"--port", "abc", "--port", "6380"},
                 Settings("127.0.0.1", 6380)}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    TimeoutText, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"WholeSeconds", {"--timeout", "5"}, Timeout(5000)},
        ScanCase{"Decimal", {"--timeout", "2.5"}, Timeout(2500)},
        ScanCase{"LeadingPoint", {"--timeout", ".25"}, Timeout(250)},
        ScanCase{"TrailingPoint", {"--timeout", "3."}, Timeout(3000)},
        ScanCase{"BelowAMillisecondRoundsUp", {"--timeout", "0.0001"}, Timeout(1)},
        ScanCase{"MillisecondsKept", {"--timeout", "1.0010"}, Timeout(1001)},
        ScanCase{"ZeroIsNone", {"--timeout", "0"}, Timeout(0)},
        ScanCase{"Largest", {"--timeout", "2000000"}, Timeout(2000000000)},
        ScanCase{"TooLargeDoesNotRead", {"--timeout", "2000001"}, kDefaults},
        ScanCase{"NegativeDoesNotRead", {"--timeout", "-1"}, kDefaults},
        ScanCase{"PointAloneDoesNotRead", {"--timeout", "."}, kDefaults},
        ScanCase{"TwoPointsDoNotRead", {"--timeout", "1.2.3"}, kDefaults},
        ScanCase{"CommaDoesNotRead", {"--timeout", "1,5"}, kDefaults},
        ScanCase{"UnitDoesNotRead", {"--timeout", "5s"}, kDefaults},
        ScanCase{"UnreadValueIsExaminedAsOption", {"--timeout", "-h", "db"}, Settings("db", 6379)},
        ScanCase{"LastPlace", {"--timeout", "1", "--timeout"}, Timeout(1000)},
        ScanCase{"WithTheOthers",
                 {"-h", "db", "--timeout", "0.5", "-p", "1", "--pass", "x"},
                 WithTimeout(Settings("db", 1, "x"), 500)}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Help, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"Long", {"--help"}, std::nullopt}, ScanCase{"Short", {"-?"}, std::nullopt},
        ScanCase{"AfterOtherOptions", {"--host", "db", "-p", "1", "-?"}, std::nullopt},
        ScanCase{"BeforeABrokenOption", {"--help", "--port"}, std::nullopt},
        ScanCase{"PortValueThatDoesNotRead", {"--port", "--help"}, std::nullopt},
        ScanCase{"PasswordValueIsNoHelp", {"--pass", "-?"}, Settings("127.0.0.1", 6379, "-?")},
        ScanCase{"HelpAfterACommand", {"-c", "PING", "--help"}, std::nullopt}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Commands, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"InOrderBothNames",
                 {"-c", "SET k v", "--port", "1", "--command", "GET k"},
                 Settings("127.0.0.1", 1, "", {"SET k v", "GET k"})},
        ScanCase{"ValueTakenWhateverItLooksLike",
                 {"--command", "--help", "-c", "-c"},
                 Settings("127.0.0.1", 6379, "", {"--help", "-c"})},
        ScanCase{"EmptyLineIsACommand", {"-c", ""}, Settings("127.0.0.1", 6379, "", {""})},
        ScanCase{"LastPlaceChangesNothing", {"-p", "1", "--command"}, Settings("127.0.0.1", 1)},
        ScanCase{"OtherLetterCaseIgnored", {"-C", "PING", "--Command", "PING"}, kDefaults}),
    tarvish::testing::CaseName());

// The program wipes these arguments, so every value of --password and --pass must be named,
// and nothing else.
TEST(ScanOptions, NamesWherePasswordValuesStand) {
  const std::vector<std::string_view> args = {"--pass", "a",          "-h",         "--password",
                                              "-c",     "--password", "--password", "b"};
  const std::optional<ConnectionSettings> scanned = ScanOptions(args);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(scanned->passwordArguments, (std::vector<std::size_t>{1, 7}));
  EXPECT_EQ(scanned->password, "b");
  EXPECT_EQ(scanned->host, "--password");
  EXPECT_EQ(scanned->commands, std::vector<std::string>{"--password"});
}

}  // namespace
}  // namespace tarvish::cli
