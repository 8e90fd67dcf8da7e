/*
 * Table-driven checks of how ScanOptions turns a command line into an outcome, connection settings
 * and an error text. Most tests take rows of arguments, build the expected result with small
 * helper functions that start from default settings, and compare it with what the scan returns.
 * One parameterised test covers command lines that run or ask for help, a second the exact error
 * texts, and a third the server settings when a URI and single options are mixed. Plain tests at
 * the end pin the places of password arguments, given as an index into the arguments and an offset
 * in the text. The rows share only constant defaults, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "ConsoleOptions.h"
#include "SettingsPrinter.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

// One accepted command line with the settings it must give. ScanOptionsTest compares chosen
// fields, so a field it does not look at, such as the connect timeout, could differ from the
// expectation unnoticed.
struct ScanCase {
  const char* name;
  // These are views, not copies: the rows point at string literals, which live as long as the
  // program. A row built from a temporary std::string would dangle by the time the test runs.
  std::vector<std::string_view> args;
  // nullopt: the usage text is asked for.
  std::optional<ConnectionSettings> settings;
};

// Builds an expectation from the fields that vary most; the rest keep the values of a default
// ConnectionSettings. It leaves commandMode alone even when commands are passed, because the test
// derives the expected mode from the command list instead.
ConnectionSettings Settings(std::string host, std::int32_t port, std::string password = "",
                            std::vector<std::string> commands = {}) {
  ConnectionSettings settings;
  settings.server.host = std::move(host);
  settings.server.port = port;
  settings.server.password = std::move(password);
  settings.commands = std::move(commands);
  return settings;
}

// Takes the settings by value, so the caller's object stays as it was and calls can be nested.
// Only the command timeout is set here; that --timeout reaches the connect timeout as well shows
// in ConnectionOptionsTest.
ConnectionSettings WithTimeout(ConnectionSettings settings, std::int64_t milliseconds) {
  settings.server.commandTimeout = std::chrono::milliseconds(milliseconds);
  return settings;
}

ConnectionSettings Timeout(std::int64_t milliseconds) {
  return WithTimeout(Settings("127.0.0.1", 6379), milliseconds);
}

// The helpers below and the first table copy this object. Objects at namespace scope in one source
// file are initialised in the order of their definitions, so it stays ahead of whatever uses it.
const ConnectionSettings kDefaults = Settings("127.0.0.1", 6379);

// Adds nothing to the GoogleTest base and only ties the ScanCase rows to the test below. Several
// tables instantiate it, and each needs its own prefix, such as Values or PortText, for the test
// names to stay distinct.
class ScanOptionsTest : public ::testing::TestWithParam<ScanCase> {};

// A row without settings must end in Help and one with settings in Run. Fields that a row does not
// mention are compared as well, against their defaults, so an option that changes a setting it
// should not touch is caught for the fields listed here.
TEST_P(ScanOptionsTest, GivesTheSettings) {
  const ScannedOptions scanned = ScanOptions(GetParam().args);
  const std::optional<ConnectionSettings>& expected = GetParam().settings;
  if (!expected) {
    // On help only the outcome counts: the other settings are not compared, since the arguments
    // around --help may be wrong or incomplete.
    EXPECT_EQ(scanned.outcome, ScannedOptions::Outcome::Help) << scanned.error;
    return;
  }
  // ASSERT rather than EXPECT: after any other outcome the comparisons below would only add noise,
  // and the scan's own error text explains the failure better.
  ASSERT_EQ(scanned.outcome, ScannedOptions::Outcome::Run) << scanned.error;
  EXPECT_EQ(scanned.settings.server.host, expected->server.host);
  EXPECT_EQ(scanned.settings.server.port, expected->server.port);
  EXPECT_EQ(scanned.settings.server.password, expected->server.password);
  EXPECT_EQ(scanned.settings.commands, expected->commands);
  // The mode follows from whether there are commands, not from their text. With -c "" the list
  // holds one empty string, so it is not empty and command mode is expected.
  EXPECT_EQ(scanned.settings.commandMode, !expected->commands.empty());
  EXPECT_EQ(scanned.settings.server.commandTimeout, expected->server.commandTimeout);
  EXPECT_EQ(scanned.settings.historyFile, expected->historyFile);
  EXPECT_EQ(scanned.settings.reconnect, expected->reconnect);
  EXPECT_EQ(scanned.settings.raw, expected->raw);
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
        ScanCase{"ValuesAfterEquals",
                 {"--host=db", "--port=6380", "--password=p=w"},
                 Settings("db", 6380, "p=w")},
        ScanCase{"EmptyValuesAfterEquals", {"--host=", "--pass="}, Settings("", 6379, "")},
        // The host and the password are taken whatever they look like, --help included.
        ScanCase{"ValueTakenWhateverItLooksLike",
                 {"-h", "-p", "--password", "--host"},
                 Settings("-p", 6379, "--host")},
        ScanCase{"HostAfterHostIsTheValue", {"--host", "--help"}, Settings("--help", 6379)},
        ScanCase{
            "LaterOccurrenceOverrides",
            {"--host", "a", "-p", "1", "--pass", "x", "-h", "b", "--port", "2", "--password", "y"},
            Settings("b", 2, "y")}),
    tarvish::testing::CaseName());

// Covers both ends of the range, 1 and 65535, with the first refused number on each side in the
// Port table further down. A leading zero is read as decimal, so 06380 is 6380, but the length is
// not unlimited: that table refuses ten digits.
INSTANTIATE_TEST_SUITE_P(
    PortText, ScanOptionsTest,
    ::testing::Values(ScanCase{"Digits", {"--port", "6380"}, Settings("127.0.0.1", 6380)},
                      ScanCase{"Lowest", {"-p", "1"}, Settings("127.0.0.1", 1)},
                      ScanCase{"Highest", {"-p", "65535"}, Settings("127.0.0.1", 65535)},
                      ScanCase{"LeadingZeros", {"--port", "06380"}, Settings("127.0.0.1", 6380)},
                      ScanCase{"AfterEquals", {"--port=1"}, Settings("127.0.0.1", 1)}),
    tarvish::testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    TimeoutText, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"WholeSeconds", {"--timeout", "5"}, Timeout(5000)},
        ScanCase{"Decimal", {"--timeout", "2.5"}, Timeout(2500)},
        ScanCase{"BelowAMillisecondRoundsUp", {"--timeout", "0.0001"}, Timeout(1)},
        // Each digit below the millisecond counts, not only the fourth or the last one.
        ScanCase{"BelowAMillisecondWithTrailingZero", {"--timeout", "0.00010"}, Timeout(1)},
        ScanCase{"FarBelowAMillisecond", {"--timeout", "0.0000001"}, Timeout(1)},
        ScanCase{"AfterEquals", {"--timeout=0.25"}, Timeout(250)},
        ScanCase{"MillisecondsKept", {"--timeout", "1.0010"}, Timeout(1001)},
        ScanCase{"ZeroIsNone", {"--timeout", "0"}, Timeout(0)},
        ScanCase{"LeadingZeros", {"--timeout", "007"}, Timeout(7000)},
        ScanCase{"Largest", {"--timeout", "2000000"}, Timeout(2000000000)},
        ScanCase{"LargestWithDecimals", {"--timeout", "2000000.999"}, Timeout(2000000999)},
        ScanCase{"LaterOccurrenceOverrides", {"--timeout", "1", "--timeout", "2"}, Timeout(2000)},
        ScanCase{"WithTheOthers",
                 {"-h", "db", "--timeout", "0.5", "-p", "1", "--pass", "x"},
                 WithTimeout(Settings("db", 1, "x"), 500)}),
    tarvish::testing::CaseName());

// Help wins over errors before it, such as --timeout 5s or an unknown --prot, and over errors
// after it, such as a --port without a value. The exception is an option that takes any text:
// --pass -? sets the password to "-?", as --host --help sets the host in the first table. Before
// --version, help wins as the earlier of the two.
INSTANTIATE_TEST_SUITE_P(
    Help, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"Long", {"--help"}, std::nullopt}, ScanCase{"Short", {"-?"}, std::nullopt},
        ScanCase{"AfterOtherOptions", {"--host", "db", "-p", "1", "-?"}, std::nullopt},
        ScanCase{"BeforeABrokenOption", {"--help", "--port"}, std::nullopt},
        ScanCase{"PortValueThatDoesNotRead", {"--port", "--help"}, std::nullopt},
        ScanCase{"PasswordValueIsNoHelp", {"--pass", "-?"}, Settings("127.0.0.1", 6379, "-?")},
        ScanCase{"HelpAfterACommand", {"-c", "PING", "--help"}, std::nullopt},
        // The console's own options never take --help as their value.
        ScanCase{"AsTheValueOfCommand", {"-c", "--help", "-p", "1"}, std::nullopt},
        ScanCase{"AsTheValueOfLongCommand", {"--command", "-?"}, std::nullopt},
        ScanCase{"AsTheValueOfTimeout", {"--timeout", "--help"}, std::nullopt},
        ScanCase{"AsTheValueOfHistoryFile", {"--history-file", "-?"}, std::nullopt},
        ScanCase{"AfterAWrongValue", {"--timeout", "5s", "-c", "PING", "--help"}, std::nullopt},
        ScanCase{"AsTheValueOfPort", {"-p", "-?"}, std::nullopt},
        ScanCase{"AfterAMissingValue", {"--history-file", "--help"}, std::nullopt},
        ScanCase{"AfterAnUnknownOption", {"--prot", "1", "--help"}, std::nullopt},
        ScanCase{"BeforeVersion", {"--help", "--version"}, std::nullopt}),
    tarvish::testing::CaseName());

// Wraps another expectation so that a row can add the flag to any settings. Its row also has a
// command, since --raw without command mode is an error, as the table of wrong options shows.
ConnectionSettings Raw(ConnectionSettings settings) {
  settings.raw = true;
  return settings;
}

// Starts from the defaults and leaves the commands empty, so these rows also expect that neither
// option switches on command mode.
ConnectionSettings WithHistory(std::string path, bool reconnect = false) {
  ConnectionSettings settings = kDefaults;
  settings.historyFile = std::move(path);
  settings.reconnect = reconnect;
  return settings;
}

// Commands are collected in the order given, across both names, and do not override one another as
// the host or port does. Each takes the next argument as it stands: in --command -p -c -c the
// values are "-p" and "-c", and the port is untouched. A lone "-" is kept as text in its place in
// the list, and an empty value counts as a command.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"InOrderBothNames",
                 {"-c", "SET k v", "--port", "1", "--command", "GET k"},
                 Settings("127.0.0.1", 1, "", {"SET k v", "GET k"})},
        ScanCase{"ValueTakenWhateverItLooksLike",
                 {"--command", "-p", "-c", "-c"},
                 Settings("127.0.0.1", 6379, "", {"-p", "-c"})},
        ScanCase{"EmptyLineIsACommand", {"-c", ""}, Settings("127.0.0.1", 6379, "", {""})},
        ScanCase{"StandardInputAmongTheOthers",
                 {"-c", "PING", "-c", "-", "--command", "GET k"},
                 Settings("127.0.0.1", 6379, "", {"PING", "-", "GET k"})},
        ScanCase{"AfterEquals",
                 {"--command=SET k a=b", "--command="},
                 Settings("127.0.0.1", 6379, "", {"SET k a=b", ""})},
        ScanCase{"Raw", {"--raw", "-c", "GET k"}, Raw(Settings("127.0.0.1", 6379, "", {"GET k"}))}),
    tarvish::testing::CaseName());

// A history file may be named like an option, so "-p" is a path here; only the help and version
// arguments are not swallowed that way, as the help rows show for -?. The flag and the path are
// independent and can come in either order.
INSTANTIATE_TEST_SUITE_P(
    SessionOptions, ScanOptionsTest,
    ::testing::Values(
        ScanCase{"HistoryFile", {"--history-file", "/tmp/h"}, WithHistory("/tmp/h")},
        ScanCase{"HistoryFileTakesAnyValue", {"--history-file", "-p"}, WithHistory("-p")},
        ScanCase{"Reconnect", {"--reconnect"}, WithHistory("", true)},
        ScanCase{"HistoryFileAfterEquals", {"--history-file=h"}, WithHistory("h")},
        ScanCase{"Both", {"--reconnect", "--history-file", "h"}, WithHistory("h", true)}),
    tarvish::testing::CaseName());

// --version is answered before anything is checked, as --help is; the first of the two wins.
TEST(ScanOptions, VersionWinsLikeHelp) {
  // The rows put --version alone, ahead of a port that does not read, behind an unknown option and
  // ahead of --help. The opposite order, --help first, is the BeforeVersion row of the Help table.
  for (const std::vector<std::string_view>& args :
       std::vector<std::vector<std::string_view>>{{"--version"},
                                                  {"-p", "1", "--version", "-p", "x"},
                                                  {"--prot", "--version"},
                                                  {"--version", "--help"}}) {
    // The last argument labels a failure, so a row must not be empty: back() on an empty vector is
    // undefined.
    EXPECT_EQ(ScanOptions(args).outcome, ScannedOptions::Outcome::Version) << args.back();
  }
}

// One refused command line with the exact text of its error and the command mode that must be
// reported along with it.
struct WrongCase {
  const char* name;
  std::vector<std::string_view> args;
  std::string error;  // after "Error: "
  // True as soon as -c, --command, --scan or --pipe appears, even if the option lacks its value or
  // stands behind the wrong argument. In --timeout x -c PING the error is about x, yet the mode is
  // true, so the scan has to go on after its first error.
  bool commandMode;
};

// Shares its rows' checks among the tables Table, Port, Arguments and Connection; as above, the
// prefixes must differ within the fixture.
class WrongOptionTest : public ::testing::TestWithParam<WrongCase> {};

// The error is compared as a whole, so any change of wording in ScanOptions has to be made in
// these tables too. The settings are looked at only for the command mode, which must be right even
// though the scan failed.
TEST_P(WrongOptionTest, SaysWhatIsWrong) {
  const ScannedOptions scanned = ScanOptions(GetParam().args);
  EXPECT_EQ(scanned.outcome, ScannedOptions::Outcome::Invalid);
  EXPECT_EQ(scanned.error, GetParam().error);
  EXPECT_EQ(scanned.settings.commandMode, GetParam().commandMode);
}

// Repeats the refused text between the quotes exactly as it was given, blanks and signs included,
// so " 5" appears with its leading blank.
std::string NotSeconds(std::string_view text) {
  return "--timeout \"" + std::string(text) +
         "\" is not a number of seconds (digits with an optional point and decimals, such as 5 "
         "or 0.5)";
}

// The numeric rows sit one past their limits: 2000001 seconds, a count of 2147483648 (2^31) and a
// window of 10001. A number out of range gets a message of its own for the timeout and the window,
// while a count uses one message for both. An option that only makes sense beside another, such as
// --pattern without --scan, is refused and not ignored. In --raw=1 -x the first fault is reported,
// ahead of the unknown -x and of the missing command mode.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongOptionTest,
    ::testing::Values(
        WrongCase{"TimeoutWithUnit", {"--timeout", "5s"}, NotSeconds("5s"), false},
        WrongCase{"TimeoutNegative", {"--timeout", "-1"}, NotSeconds("-1"), false},
        WrongCase{"TimeoutLetters", {"--timeout", "abc"}, NotSeconds("abc"), false},
        WrongCase{"TimeoutNan", {"--timeout", "nan"}, NotSeconds("nan"), false},
        WrongCase{"TimeoutEmpty", {"--timeout", ""}, NotSeconds(""), false},
        WrongCase{"TimeoutLeadingPoint", {"--timeout", ".25"}, NotSeconds(".25"), false},
        WrongCase{"TimeoutTrailingPoint", {"--timeout", "3."}, NotSeconds("3."), false},
        WrongCase{"TimeoutTwoPoints", {"--timeout", "1.2.3"}, NotSeconds("1.2.3"), false},
        WrongCase{"TimeoutComma", {"--timeout", "1,5"}, NotSeconds("1,5"), false},
        WrongCase{"TimeoutPlusSign", {"--timeout", "+5"}, NotSeconds("+5"), false},
        WrongCase{"TimeoutBlanks", {"--timeout", " 5"}, NotSeconds(" 5"), false},
        WrongCase{"TimeoutOptionAsValue", {"--timeout", "-h", "db"}, NotSeconds("-h"), false},
        WrongCase{"TimeoutTooLarge",
                  {"--timeout", "2000001"},
                  "--timeout \"2000001\" is more than 2000000 seconds",
                  false},
        WrongCase{"TimeoutInLastPlace",
                  {"--timeout", "1", "--timeout"},
                  "--timeout needs a value",
                  false},
        WrongCase{"CommandInLastPlace", {"-p", "1", "--command"}, "--command needs a value", true},
        WrongCase{"ShortCommandInLastPlace", {"-c"}, "-c needs a value", true},
        WrongCase{"RawWithoutCommand",
                  {"--raw", "-p", "1"},
                  "--raw applies to command mode only (--command, -c, --scan)",
                  false},
        WrongCase{"ScanWithCommand",
                  {"--scan", "-c", "PING"},
                  "--scan cannot be given with --command",
                  true},
        WrongCase{"PatternWithoutScan",
                  {"--pattern", "k*"},
                  "--pattern and --count apply to --scan only",
                  false},
        WrongCase{"CountZero",
                  {"--scan", "--count", "0"},
                  "--count \"0\" is not a count (a number from 1 to 2147483647, in digits)",
                  true},
        WrongCase{"CountTooLarge",
                  {"--scan", "--count=2147483648"},
                  "--count \"2147483648\" is not a count (a number from 1 to 2147483647, in "
                  "digits)",
                  true},
        WrongCase{"PipeWithScan",
                  {"--pipe", "--scan"},
                  "--pipe cannot be given with --command or --scan",
                  true},
        WrongCase{"PipeWindowWithoutPipe",
                  {"--pipe-window", "10"},
                  "--pipe-window applies to --pipe only",
                  false},
        WrongCase{"PipeWindowTooLarge",
                  {"--pipe", "--pipe-window", "10001"},
                  "--pipe-window \"10001\" is more than 10000 commands",
                  true},
        WrongCase{
            "HistoryFileInLastPlace", {"--history-file"}, "--history-file needs a value", false},
        // The first wrong argument is the one reported.
        WrongCase{"FirstOfTwo",
                  {"--timeout", "x", "-c", "PING", "--timeout", "y"},
                  NotSeconds("x"),
                  true},
        WrongCase{"UnknownBeforeAWrongPort",
                  {"--prot", "1", "-p", "x"},
                  "unknown option \"--prot\"",
                  false},
        WrongCase{"WrongPortBeforeAnUnknownOption",
                  {"-p", "x", "--prot", "1"},
                  "-p \"x\" is not a port (a number from 1 to 65535, in digits)",
                  false},
        WrongCase{"BareWordBeforeAMissingValue",
                  {"db", "--host"},
                  "unexpected argument \"db\" (neither an option nor the value of one)",
                  false},
        WrongCase{
            "RawBeforeALaterWrongArgument", {"--raw=1", "-x"}, "--raw takes no value", false}),
    tarvish::testing::CaseName());

// The option is named the way the user wrote it, -p or --port. With --port= the name ends before
// the '=' and the quoted text is empty.
std::string NotAPort(std::string_view option, std::string_view text) {
  return std::string(option) + " \"" + std::string(text) +
         "\" is not a port (a number from 1 to 65535, in digits)";
}

// For a long option the name stops at '=', so --prot=1234 is reported as "--prot". A short one is
// not split, so -p=6380 is reported whole.
std::string Unknown(std::string_view option) {
  return "unknown option \"" + std::string(option) + "\"";
}

// For arguments that do not look like an option at all: bare words, a single "-" and the empty
// string, which shows as a pair of quotes with nothing between them.
std::string Unexpected(std::string_view arg) {
  return "unexpected argument \"" + std::string(arg) +
         "\" (neither an option nor the value of one)";
}

// A port is plain ASCII digits with a value from 1 to 65535; signs, blanks, a decimal point and
// other bytes are refused rather than skipped. 2147483648 does not fit std::int32_t and must give
// this error, not a wrapped number. Ten digits are refused even where leading zeros leave the
// value at 6380. In --port -h db the -h is taken as the port's value, so it is what the message
// quotes.
INSTANTIATE_TEST_SUITE_P(
    Port, WrongOptionTest,
    ::testing::Values(
        WrongCase{"Zero", {"--port", "0"}, NotAPort("--port", "0"), false},
        WrongCase{"AboveTheRange", {"--port", "65536"}, NotAPort("--port", "65536"), false},
        WrongCase{"Negative", {"-p", "-5"}, NotAPort("-p", "-5"), false},
        WrongCase{"PlusSign", {"-p", "+6380"}, NotAPort("-p", "+6380"), false},
        WrongCase{"BlanksAround", {"-p", " 6380 "}, NotAPort("-p", " 6380 "), false},
        WrongCase{"LetterO", {"-p", "638O"}, NotAPort("-p", "638O"), false},
        WrongCase{"Empty", {"--port", ""}, NotAPort("--port", ""), false},
        WrongCase{"EmptyAfterEquals", {"--port="}, NotAPort("--port", ""), false},
        WrongCase{"Int32Overflow", {"-p", "2147483648"}, NotAPort("-p", "2147483648"), false},
        WrongCase{"ManyZeros", {"-p", "0000006380"}, NotAPort("-p", "0000006380"), false},
        WrongCase{"DecimalPoint", {"-p", "6380.0"}, NotAPort("-p", "6380.0"), false},
        WrongCase{"NonAsciiDigits",
                  {"-p", "\xD9\xA6\xD9\xA3\xD9\xA8\xD9\xA0"},
                  NotAPort("-p", "\xD9\xA6\xD9\xA3\xD9\xA8\xD9\xA0"),
                  false},
        WrongCase{"AnOptionAsTheValue", {"--port", "-h", "db"}, NotAPort("--port", "-h"), false}),
    tarvish::testing::CaseName());

// Names match by exact letter case, so -H and --Host are unknown, and -C does not start command
// mode. "--" has no special meaning and is an unknown option. An option takes one value, which
// leaves db2 over in -h db db2. Flags refuse anything after '=', even an empty value as in
// --version=, and --help=1 is then an error and no request for help.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WrongOptionTest,
    ::testing::Values(
        WrongCase{"MistypedLongName", {"--prot", "1234"}, Unknown("--prot"), false},
        WrongCase{"MistypedWithEquals", {"--prot=1234"}, Unknown("--prot"), false},
        WrongCase{"OtherLetterCase", {"-H", "db"}, Unknown("-H"), false},
        WrongCase{"LongOtherLetterCase", {"--Host", "db"}, Unknown("--Host"), false},
        WrongCase{"CommandInOtherLetterCase", {"-C", "PING"}, Unknown("-C"), false},
        WrongCase{"ShortWithEquals", {"-p=6380"}, Unknown("-p=6380"), false},
        WrongCase{"HelpInOtherLetterCase", {"--Help"}, Unknown("--Help"), false},
        WrongCase{"DoubleDash", {"--", "-p"}, Unknown("--"), false},
        WrongCase{"BareWord", {"db"}, Unexpected("db"), false},
        WrongCase{"BarePort", {"6380"}, Unexpected("6380"), false},
        WrongCase{"BareDash", {"-"}, Unexpected("-"), false},
        WrongCase{"EmptyArgument", {""}, Unexpected(""), false},
        WrongCase{"SecondValue", {"-h", "db", "db2"}, Unexpected("db2"), false},
        WrongCase{"HostInLastPlace", {"--host"}, "--host needs a value", false},
        WrongCase{"ShortHostInLastPlace", {"-p", "1", "-h"}, "-h needs a value", false},
        WrongCase{"PortInLastPlace", {"-p"}, "-p needs a value", false},
        WrongCase{"PasswordInLastPlace", {"--password"}, "--password needs a value", false},
        WrongCase{"PassInLastPlace", {"--pass"}, "--pass needs a value", false},
        WrongCase{"ReconnectWithValue", {"--reconnect=yes"}, "--reconnect takes no value", false},
        WrongCase{"RawWithValue", {"-c", "GET k", "--raw=1"}, "--raw takes no value", true},
        WrongCase{"HelpWithValue", {"--help=1"}, "--help takes no value", false},
        WrongCase{"VersionWithValue", {"--version="}, "--version takes no value", false}),
    tarvish::testing::CaseName());

// Unlike in ScanCase the settings are not optional, because each of these command lines must be
// accepted.
struct ConnectionCase {
  const char* name;
  std::vector<std::string_view> args;
  ConnectionSettings settings;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to show the row in
// its output; without it, it would fall back to dumping the object's bytes.
void PrintTo(const ConnectionCase& c, std::ostream* os) {
  *os << c.name;
}

// Lets a row state only what differs from the defaults: the callable gets a reference to a copy,
// changes it in place, and the copy is returned. kDefaults itself is never altered.
ConnectionSettings Connection(auto&& change) {
  ConnectionSettings settings = kDefaults;
  change(settings);
  return settings;
}

class ConnectionOptionsTest : public ::testing::TestWithParam<ConnectionCase> {};

// Compares the server settings as one value instead of field by field, so a row has to name every
// server field that its arguments change.
TEST_P(ConnectionOptionsTest, GiveTheSettingsTheOptionsGivenWinningOverTheUri) {
  const ScannedOptions scanned = ScanOptions(GetParam().args);
  ASSERT_EQ(scanned.outcome, ScannedOptions::Outcome::Run) << scanned.error;
  EXPECT_EQ(scanned.settings.server, GetParam().settings.server);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionOptionsTest,
    ::testing::Values(
        ConnectionCase{"Uri",
                       {"-u", "tarvish://ann:pw@db:6380/2?timeout=1&name=n&keepalive=30"},
                       Connection([](auto& s) {
                         s.server.host = "db";
                         s.server.port = 6380;
                         s.server.user = "ann";
                         s.server.password = "pw";
                         s.server.database = 2;
                         // The one timeout parameter of the URI sets both limits.
                         s.server.commandTimeout = s.server.connectTimeout =
                             std::chrono::seconds(1);
                         s.server.clientName = "n";
                         s.server.keepalive.idle = std::chrono::seconds(30);
                       })},
        ConnectionCase{"UnixUri", {"--uri=unix:///run/t.sock?db=3"}, Connection([](auto& s) {
                         s.server.unixPath = "/run/t.sock";
                         s.server.database = 3;
                       })},
        ConnectionCase{"OptionsWinWhereverTheyStand",
                       {"--user", "bob", "-n", "5", "-u", "tarvish://ann:pw@db:6380/2?timeout=1",
                        "--password", "x", "--timeout", "3", "-p", "7000"},
                       Connection([](auto& s) {
                         s.server.host = "db";
                         s.server.port = 7000;
                         // --user comes before -u here and --password after it; both win, so the
                         // URI must not simply be applied when the scan reaches it.
                         s.server.user = "bob";
                         s.server.password = "x";
                         s.server.database = 5;
                         // --timeout replaces both of the limits that the URI had set to 1 second.
                         s.server.commandTimeout = s.server.connectTimeout =
                             std::chrono::seconds(3);
                       })},
        ConnectionCase{"SocketOverAUriHost",
                       {"-u", "tarvish://db:1/2", "-s", "/tmp/s"},
                       Connection([](auto& s) {
                         s.server.unixPath = "/tmp/s";  // the URI's host and port unused
                         s.server.host = "db";
                         s.server.port = 1;
                         s.server.database = 2;
                       })},
        ConnectionCase{
            "HostOverAUnixUri", {"-u", "unix:///tmp/s?db=4", "-h", "db"}, Connection([](auto& s) {
              // The socket path is expected at its default: -h turns the connection away from the
              // URI's socket, while the URI's database 4 is kept.
              s.server.host = "db";
              s.server.database = 4;
            })},
        ConnectionCase{"TheLastUriCounts",
                       {"-u", "tarvish://a/1", "-u", "tarvish://b"},
                       Connection([](auto& s) { s.server.host = "b"; })},
        ConnectionCase{
            "UserAndDatabaseAlone", {"--user", "ann", "--db", "15"}, Connection([](auto& s) {
              s.server.user = "ann";
              s.server.database = 15;
            })}),
    tarvish::testing::CaseName());

// The message starts with the option as written, -u or --uri. As the text is compared exactly, the
// first row also makes sure that the URI's password is not repeated in the error. --socket and
// --host clash only when both are given as options; a socket beside a URI's host is accepted in
// the table above. A value such as -1 after --db is read as the value, not as an option.
INSTANTIATE_TEST_SUITE_P(
    Connection, WrongOptionTest,
    ::testing::Values(
        WrongCase{"UriThatDoesNotRead",
                  {"-u", "tarvish://ann:s3cret@db:99999"},
                  "-u: Invalid URI: the port must be a number from 0 to 65535 (none: 6379)",
                  false},
        WrongCase{
            "UriWithAnUnknownParameter",
            {"--uri", "tarvish://db?bogus=1"},
            "--uri: Invalid URI: the parameter 'bogus' is unknown (known: timeout, "
            "connect_timeout, name, keepalive, db, cacert, cacertdir, cert, key, sni, insecure)",
            false},
        WrongCase{"DatabaseNotANumber",
                  {"-n", "x"},
                  "-n \"x\" is not a database (a number from 0, in digits)",
                  false},
        WrongCase{"DatabaseNegative",
                  {"--db", "-1"},
                  "--db \"-1\" is not a database (a number from 0, in digits)",
                  false},
        WrongCase{"SocketAndHost",
                  {"-s", "/tmp/s", "-h", "db"},
                  "--socket and --host or --port cannot be given together",
                  false}),
    tarvish::testing::CaseName());

// A URI's password is wiped with all of the URI after its scheme; one without is left alone.
TEST(ScanOptions, NamesWhereAUrisPasswordStands) {
  const std::vector<std::string_view> args = {"-u", "tarvish://ann:pw@db", "--uri=unix:///s",
                                              "--uri=tarvish://:pw@db"};
  const ScannedOptions scanned = ScanOptions(args);
  ASSERT_EQ(scanned.outcome, ScannedOptions::Outcome::Run) << scanned.error;
  EXPECT_EQ(scanned.settings.passwordArguments, (std::vector<PasswordPlace>{{1, 10}, {3, 16}}));
}

// The program wipes these arguments, so every value of --password and --pass must be named,
// and nothing else; after '=' only the value.
TEST(ScanOptions, NamesWherePasswordValuesStand) {
  // Only indexes 1, 7 and 8 hold passwords. The "--password" at index 3 is the value of -h and the
  // one at index 5 the value of -c, so a plain search for the option's name would mark the wrong
  // arguments. In "--pass=c" the value starts after 7 characters, hence {8, 7}.
  const std::vector<std::string_view> args = {"--pass",     "a",          "-h", "--password", "-c",
                                              "--password", "--password", "b",  "--pass=c"};
  const ScannedOptions scanned = ScanOptions(args);
  ASSERT_EQ(scanned.outcome, ScannedOptions::Outcome::Run);
  EXPECT_EQ(scanned.settings.passwordArguments,
            (std::vector<PasswordPlace>{{1, 0}, {7, 0}, {8, 7}}));
  // The last value wins, yet the overridden "a" and "b" are still in the list above, because they
  // stand on the command line just the same.
  EXPECT_EQ(scanned.settings.server.password, "c");
  EXPECT_EQ(scanned.settings.server.host, "--password");
  EXPECT_EQ(scanned.settings.commands, std::vector<std::string>{"--password"});
}

}  // namespace
}  // namespace tarvish::cli
