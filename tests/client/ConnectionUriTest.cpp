// ConnectionSettings::FromUri: one table of URIs that read, with the settings they give, and one
// of URIs that do not, each with the reason its message must give. No message may show the
// password, and settings that cannot be used are refused before anything is dialled.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "LoopbackPorts.h"
#include "SettingsPrinter.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;

struct GoodUri {
  const char* name;
  std::string uri;
  ConnectionSettings expected;
};

ConnectionSettings With(auto&& change) {
  ConnectionSettings settings;
  change(settings);
  return settings;
}

void PrintTo(const GoodUri& c, std::ostream* os) {
  *os << c.name;
}

class GoodUris : public ::testing::TestWithParam<GoodUri> {};

TEST_P(GoodUris, GiveTheirSettings) {
  EXPECT_EQ(ConnectionSettings::FromUri(GetParam().uri), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodUris,
    ::testing::Values(
        GoodUri{"HostAlone", "tarvish://localhost", With([](auto& s) { s.host = "localhost"; })},
        GoodUri{"Everything", "tarvish://ann:s3cret@db.example.com:6380/2", With([](auto& s) {
                  s.user = "ann";
                  s.password = "s3cret";
                  s.host = "db.example.com";
                  s.port = 6380;
                  s.database = 2;
                })},
        GoodUri{"PasswordAloneAndEmptyPath", "tarvish://:walnut482@127.0.0.1/",
                With([](auto& s) { s.password = "walnut482"; })},
        GoodUri{"Tls",
                "TarvishS://db.example.com:6380/1?cacert=%2Fetc%2Fca.pem&cacertdir=/etc/cas"
                "&cert=c.pem&key=k.pem&sni=db.internal&insecure=1",
                With([](auto& s) {
                  s.host = "db.example.com";
                  s.port = 6380;
                  s.database = 1;
                  s.tls.enabled = true;
                  s.tls.caFile = "/etc/ca.pem";
                  s.tls.caFolder = "/etc/cas";
                  s.tls.certFile = "c.pem";
                  s.tls.keyFile = "k.pem";
                  s.tls.serverName = "db.internal";
                  s.tls.insecureSkipVerify = true;
                })},
        GoodUri{"TlsWithSystemStore", "tarvishs://db.example.com", With([](auto& s) {
                  s.host = "db.example.com";
                  s.tls.enabled = true;
                })},
        GoodUri{"Ipv6InBrackets", "tarvish://[::1]:6390", With([](auto& s) {
                  s.host = "::1";
                  s.port = 6390;
                })},
        GoodUri{"Ipv6WithZone", "tarvish://[fe80::1%25eth0]/0",
                With([](auto& s) { s.host = "fe80::1%eth0"; })},
        GoodUri{"EscapesAndSchemeInCapitals", "TARVISH://a%40b:p%3Aw%2F%25@h%6Fst:0",
                With([](auto& s) {
                  s.user = "a@b";
                  s.password = "p:w/%";
                  s.host = "host";
                  s.port = 0;
                })},
        GoodUri{"LastAtEndsThePassword", "tarvish://u:p@ss@host", With([](auto& s) {
                  s.user = "u";
                  s.password = "p@ss";
                  s.host = "host";
                })},
        GoodUri{"Parameters", "tarvish://host?timeout=2.5&name=reports&keepalive=60",
                With([](auto& s) {
                  s.host = "host";
                  s.connectTimeout = 2500ms;
                  s.commandTimeout = 2500ms;
                  s.clientName = "reports";
                  s.keepalive.idle = 60s;
                })},
        GoodUri{"ConnectTimeoutWinsAndKeepaliveInFull",
                "tarvish://host?connect_timeout=0.25&timeout=5&keepalive=30,5,4", With([](auto& s) {
                  s.host = "host";
                  s.connectTimeout = 250ms;
                  s.commandTimeout = 5s;
                  s.keepalive.idle = 30s;
                  s.keepalive.interval = 5s;
                  s.keepalive.count = 4;
                })},
        GoodUri{"UserWithoutPasswordForTheCallerToAskFor", "tarvish://ann@host", With([](auto& s) {
                  s.user = "ann";
                  s.host = "host";
                })},
        GoodUri{"UnixSocket", "unix:///run/tarvish.sock",
                With([](auto& s) { s.unixPath = "/run/tarvish.sock"; })},
        GoodUri{"UnixSocketWithLoginAndDatabase",
                "unix://ann:pw@/tmp/my%20sock?db=3&timeout=1&name=job-7", With([](auto& s) {
                  s.unixPath = "/tmp/my sock";
                  s.user = "ann";
                  s.password = "pw";
                  s.database = 3;
                  s.connectTimeout = 1s;
                  s.commandTimeout = 1s;
                  s.clientName = "job-7";
                })}),
    CaseName());

struct BadUri {
  const char* name;
  std::string uri;
  const char* reason;  // what the message must say, after "Invalid URI: "
};

void PrintTo(const BadUri& c, std::ostream* os) {
  *os << c.name;
}

class BadUris : public ::testing::TestWithParam<BadUri> {};

TEST_P(BadUris, AreRefusedSayingWhyWithoutThePassword) {
  try {
    ConnectionSettings::FromUri(GetParam().uri);
    ADD_FAILURE() << "read as settings";
  } catch (const std::invalid_argument& error) {
    const std::string what = error.what();
    EXPECT_TRUE(what.starts_with("Invalid URI: ")) << what;
    EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
    EXPECT_EQ(what.find("s3cr"), std::string::npos) << what;
  }
}

const std::string kLongPath(108, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, BadUris,
    ::testing::Values(
        BadUri{"Empty", "", "must begin with tarvish://, tarvishs:// or unix://"},
        BadUri{"OtherScheme", "http://host", "must begin with tarvish://, tarvishs:// or unix://"},
        BadUri{"OneSlash", "tarvish:/host", "must begin with tarvish://, tarvishs:// or unix://"},
        BadUri{"TlsParameterWithoutTls", "tarvish://host?cacert=ca.pem",
               "'cacert' needs tarvishs://"},
        BadUri{"InsecureOtherThanOne", "tarvishs://host?insecure=yes",
               "insecure takes only the value 1"},
        BadUri{"CertificateWithoutKey", "tarvishs://host?cert=c.pem",
               "a client certificate needs its key"},
        BadUri{"TlsFileEmpty", "tarvishs://host?cacert=", "'cacert' needs a value"},
        BadUri{"NoHost", "tarvish://", "the host is missing"},
        BadUri{"EmptyPort", "tarvish://host:", "the port must be a number from 0 to 65535"},
        BadUri{"PortTooLarge", "tarvish://host:65536", "the port must be a number"},
        BadUri{"PortSigned", "tarvish://host:+80", "the port must be a number"},
        BadUri{"PasswordWithoutAt", "tarvish://u:s3cret", "the port must be a number"},
        BadUri{"Ipv6WithoutBrackets", "tarvish://::1", "must be written in brackets"},
        BadUri{"BracketNotClosed", "tarvish://[::1", "lacks its ']'"},
        BadUri{"NoIpv6InBrackets", "tarvish://[db.example.com]", "must be an IPv6 address"},
        BadUri{"JunkAfterBracket", "tarvish://[::1]6379", "only ':' and a port may follow"},
        BadUri{"BlankInHost", "tarvish://ho%20st", "no host name holds"},
        BadUri{"PathNotADatabase", "tarvish://host/x", "the database must be a number"},
        BadUri{"PasswordWithSlash", "tarvish://u:s3cr/et@host", "the port must be a number"},
        BadUri{"BadEscape", "tarvish://u:s3cret%zz@host", "percent-escape"},
        BadUri{"CutEscape", "tarvish://host?name=a%4", "percent-escape"},
        BadUri{"UnknownParameter", "tarvish://host?bogus=1", "'bogus' is unknown"},
        BadUri{"ParameterWithoutValue", "tarvish://host?timeout", "'timeout' needs =value"},
        BadUri{"ParameterTwice", "tarvish://host?name=a&name=b", "'name' is given twice"},
        BadUri{"TimeoutNotSeconds", "tarvish://host?timeout=5s", "timeout must be a number of"},
        BadUri{"TimeoutNegative", "tarvish://host?connect_timeout=-1", "must be a number of"},
        BadUri{"KeepaliveHalf", "tarvish://host?keepalive=60,10", "keepalive must be IDLE"},
        BadUri{"KeepaliveZeroInterval", "tarvish://host?keepalive=60,0,3",
               "keepalive interval must be from 1"},
        BadUri{"DbParameterOfTcp", "tarvish://host?db=2", "is its path"},
        BadUri{"NameWithBlank", "tarvish://host?name=two%20words", "printable ASCII"},
        BadUri{"LineBreakInPassword", "tarvish://u:s3cr%0D%0Aet@host",
               "the password must not hold CR, LF or NUL"},
        BadUri{"Fragment", "tarvish://u:s3cr#et@host", "'#' must be written %23"},
        BadUri{"UnixWithHost", "unix://host/tmp/s", "a unix URI has no host"},
        BadUri{"UnixWithoutPath", "unix://", "the socket path is missing"},
        BadUri{"UnixKeepalive", "unix:///tmp/s?keepalive=5", "keepalive applies to TCP"},
        BadUri{"UnixPathTooLong", "unix:///" + kLongPath, "longer than 107 bytes"},
        BadUri{"UnixDatabaseNotANumber", "unix:///tmp/s?db=x", "the database must be a number"}),
    CaseName());

TEST(ConnectionSettings, ThatCannotBeUsedAreRefusedBeforeAnythingIsDialled) {
  const WatchedPort port;
  const auto refused = [&](auto&& change, const char* reason) {
    ConnectionSettings settings;
    settings.port = port.Port();
    change(settings);
    try {
      TarvishClient client(settings);
      ADD_FAILURE() << "connected with " << reason;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
    EXPECT_FALSE(port.Dialled()) << reason;
  };
  refused([](auto& s) { s.user = "ann"; }, "A user needs a password");
  refused([](auto& s) { s.database = -1; }, "The database must not be negative");
  refused([](auto& s) { s.clientName = "a b"; }, "The client name must be printable ASCII");
  refused([](auto& s) { s.commandTimeout = -1ms; }, "Time-out must not be negative");
  refused([](auto& s) { s.keepalive.idle = 40000s; }, "idle time must be at most 32767");
  refused([](auto& s) { s.keepalive = {60s, 10s, 0}; }, "keepalive count must be from 1 to 127");
  // The watched port itself: the same settings without the fault connect.
  {
    TarvishClient client(With([&](auto& s) { s.port = port.Port(); }));
  }
  EXPECT_TRUE(port.Dialled());
}

}  // namespace
}  // namespace tarvish::testing
