// The client built from settings, against the scripted fake server: the exact lines of the
// session's set-up in their order, a refused step failing the construction with the server's
// text (and nothing sent after it), Authenticate with a user, and the keepalive options read
// back from the client's socket.

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "DevServer.h"
#include "FakeServer.h"
#include "ScratchFolder.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;

// Sets the port and leaves every other setting at its default, so a test's set-up lines come only
// from what the test itself fills in.
ConnectionSettings To(const FakeServer& server) {
  ConnectionSettings settings;
  settings.port = server.Port();
  return settings;
}

TEST(SessionSetup, LogsInThenSelectsThenNamesEachInItsOwnExchange) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n"),
                     Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1),
                     Step::Send("+PONG\r\n")});
  ConnectionSettings settings = To(server);
  settings.user = "ann";
  // The space and the quotes force the quoted form on the wire, with each inner quote escaped by a
  // backslash; a plain word such as ann goes bare.
  settings.password = "s3cret \"quoted\"";
  settings.database = 2;
  settings.clientName = "reports";
  TarvishClient client(settings);
  EXPECT_TRUE(client.IsAuthenticated());
  // Read before the PING, so these three lines are what the constructor alone sent.
  EXPECT_EQ(server.Received(),
            "AUTH ann \"s3cret \\\"quoted\\\"\"\r\nSELECT 2\r\nCLIENT SETNAME reports\r\n");
  EXPECT_EQ(client.ExecuteCommand("PING"), "+PONG\r\n");
}

TEST(SessionSetup, SendsOnlyWhatIsAskedFor) {
  // A password alone is sent alone; database 0 and no name send nothing.
  FakeServer server(
      {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+PONG\r\n")});
  ConnectionSettings settings = To(server);
  // With no user set, AUTH carries one word. The script has two exchanges, so a stray SELECT or
  // CLIENT SETNAME would take the +PONG meant for PING and also show up in the received bytes.
  settings.password = "walnut482";
  TarvishClient client(settings);
  EXPECT_EQ(client.ExecuteCommand("PING"), "+PONG\r\n");
  EXPECT_EQ(server.Received(), "AUTH walnut482\r\nPING\r\n");
}

// One row for each step of the set-up that can be refused: the server accepts the steps before it,
// then answers that one with something other than +OK.
struct Refusal {
  const char* name;
  std::vector<Step> script;
  // Everything the server got until the client closed, so a command sent after the refusal would
  // show here.
  std::string sentBeforeClose;
  // The exact what(): a server's error line without its leading "-" and its CR LF, or the client's
  // own wording for an unexpected reply.
  std::string message;
  bool serverText;  // ServerReplyError, else UnexpectedReplyError
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing row is printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class RefusedStep : public ::testing::TestWithParam<Refusal> {};

// Every row uses the same full settings, so how far the set-up gets depends only on the script.
// Both exception types are caught, and the row's flag tells which one was due.
TEST_P(RefusedStep, FailsTheConnectWithTheServersTextAndSendsNothingMore) {
  FakeServer server(GetParam().script);
  ConnectionSettings settings = To(server);
  settings.user = "ann";
  settings.password = "s3cret";
  settings.database = 16;
  settings.clientName = "reports";
  // A client that went on after the refusal would wait for a reply that never comes.
  settings.commandTimeout = 10s;
  try {
    // The whole set-up runs inside the constructor, so a refusal leaves no client object, and the
    // connection has to be closed by the failed construction itself.
    TarvishClient client(settings);
    ADD_FAILURE() << "connected";
  } catch (const ServerReplyError& error) {
    EXPECT_TRUE(GetParam().serverText);
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  } catch (const UnexpectedReplyError& error) {
    EXPECT_FALSE(GetParam().serverText);
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  // Waits for the client's close before comparing; reading the bytes earlier could miss a late
  // command.
  EXPECT_EQ(server.WaitForClose(), GetParam().sentBeforeClose);
}

// The first three rows refuse AUTH, SELECT and CLIENT SETNAME in turn, each expecting one more
// line sent than the row before. In the last, ":1" is a well-formed reply and no server error, so
// it raises UnexpectedReplyError with the reply quoted.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedStep,
    ::testing::Values(
        Refusal{"Auth",
                {Step::Lines(1), Step::Send("-WRONGPASS invalid user name or password\r\n")},
                "AUTH ann s3cret\r\n",
                "WRONGPASS invalid user name or password",
                true},
        Refusal{"Select",
                {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1),
                 Step::Send("-ERR database index out of range\r\n")},
                "AUTH ann s3cret\r\nSELECT 16\r\n",
                "ERR database index out of range",
                true},
        Refusal{"SetName",
                {Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n"),
                 Step::Lines(1), Step::Send("-ERR unknown command 'CLIENT'\r\n")},
                "AUTH ann s3cret\r\nSELECT 16\r\nCLIENT SETNAME reports\r\n",
                "ERR unknown command 'CLIENT'",
                true},
        Refusal{"AuthAnsweredOtherwise",
                {Step::Lines(1), Step::Send(":1\r\n")},
                "AUTH ann s3cret\r\n",
                "Reply \":1\" is not +OK",
                false}),
    CaseName());

TEST(Authenticate, WithAUserSendsBothWordsAsData) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1),
                     Step::Send("-WRONGPASS invalid user name or password\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_TRUE(client.Authenticate("ann", "s3cret"));
  EXPECT_TRUE(client.IsAuthenticated());
  // Texts of any kind name the user and the password, never the reply.
  std::string user = "bob smith";
  std::string password = "x";
  std::string reply;
  // A refused login is reported by the return value, not by an exception, and the raw reply, with
  // its "-" and CR LF, is stored through the pointer.
  EXPECT_FALSE(client.Authenticate(user, password, &reply));
  EXPECT_EQ(reply, "-WRONGPASS invalid user name or password\r\n");
  // The refusal also clears the state left by the first, successful login, while the connection
  // stays open.
  EXPECT_FALSE(client.IsAuthenticated());
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(server.Received(), "AUTH ann s3cret\r\nAUTH \"bob smith\" x\r\n");
}

TEST(SessionSetup, AgainstTheDevelopmentServerWithUsers) {
  // Declared before the server, so it is destroyed after it, and the users file is there for as
  // long as the server runs.
  const ScratchFolder folder;
  DevServerOptions options;
  options.extraArgs = {"--users-file", folder.Write("users", "ann s3cret\n", 0600)};
  DevServer server(options);
  const std::string where = "127.0.0.1:" + std::to_string(server.Port());
  // The path of the URI picks database 3 and the query sets the client name; GETNAME and the
  // second client below check that both reached the server.
  TarvishClient client(
      ConnectionSettings::FromUri("tarvish://ann:s3cret@" + where + "/3?name=job-7"));
  EXPECT_EQ(client.ExecuteCommand("CLIENT", {"GETNAME"}), "+job-7\r\n");
  EXPECT_TRUE(client.StringSet("k", "in three"));
  TarvishClient other(ConnectionSettings::FromUri("tarvish://ann:s3cret@" + where));
  // A URI without a path stays in database 0, where the key was never set. After SELECT 3 the same
  // client finds it, which shows that the first client wrote to database 3.
  EXPECT_EQ(other.TryStringGet("k"), std::nullopt);
  EXPECT_EQ(other.ExecuteCommand("SELECT", {"3"}), "+OK\r\n");
  EXPECT_EQ(other.StringGet("k"), "in three");
  // A wrong password and an unknown user must give the same text, so the reply does not tell which
  // of the two was wrong.
  for (const char* uri : {"tarvish://ann:wrong@", "tarvish://bob:s3cret@"}) {
    try {
      TarvishClient refused(ConnectionSettings::FromUri(uri + where));
      ADD_FAILURE() << "logged in with " << uri;
    } catch (const ServerReplyError& error) {
      EXPECT_EQ(std::string(error.what()), "WRONGPASS invalid user name or password");
    }
  }
}

TEST(SessionCommands, SelectAndNameRaiseARefusalAndKeepTheConnection) {
  // Three exchanges for three lines: the calls below that throw invalid_argument or MisuseError
  // must fail before anything is sent, as the received bytes confirm at the end.
  FakeServer server({Step::Lines(1), Step::Send("-ERR database index out of range\r\n"),
                     Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  EXPECT_THROW(client.SelectDatabase(16), ServerReplyError);
  EXPECT_TRUE(client.IsConnected());
  client.SelectDatabase(3);
  client.SetClientName("job-7");
  EXPECT_THROW(client.SetClientName("two words"), std::invalid_argument);
  EXPECT_THROW(client.SelectDatabase(-1), std::invalid_argument);
  client.SetPipelineMode(true);
  // In pipeline mode the reply could not be checked at once, so the call is refused, and the count
  // of 0 shows that it was not queued either.
  EXPECT_THROW(client.SelectDatabase(1), MisuseError);
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  EXPECT_EQ(server.Received(), "SELECT 16\r\nSELECT 3\r\nCLIENT SETNAME job-7\r\n");
}

TEST(UnixSocketClient, RoundTripsFromSettingsAndFromAUri) {
  const ScratchFolder folder;
  const std::string path = folder.Path("server.sock");
  DevServerOptions options;
  options.extraArgs = {"--unix-socket", path};
  DevServer server(options);
  ConnectionSettings settings;
  settings.unixPath = path;
  settings.database = 2;
  TarvishClient client(settings);
  EXPECT_TRUE(client.StringSet("k", "over the socket"));
  // Names the same database as the settings above, 2, so it can read the value the first client
  // stored; in another database the key would be missing.
  TarvishClient fromUri(ConnectionSettings::FromUri("unix://" + path + "?db=2&name=job-7"));
  EXPECT_EQ(fromUri.StringGet("k"), "over the socket");
  EXPECT_EQ(fromUri.ExecuteCommand("CLIENT", {"GETNAME"}), "+job-7\r\n");
  // Nothing creates this path, so connecting to it gives ENOENT.
  settings.unixPath = folder.Path("nobody.sock");
  try {
    TarvishClient nobody(settings);
    ADD_FAILURE() << "connected to a socket that does not exist";
  } catch (const std::system_error& error) {
    // The system's error code has to survive in the exception, beside the path and reason in its
    // text.
    EXPECT_EQ(error.code(), std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(std::string(error.what()), "Failed to connect to Unix socket " + settings.unixPath +
                                             ": " + std::system_category().message(ENOENT));
  }
}

// The descriptor of this process's socket connected to the loopback port, found by its peer.
int SocketConnectedTo(std::uint16_t port) {
  // Stays -1 when no socket matches, which the caller can test for.
  int found = -1;
  DIR* const fds = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Entries "." and ".." become 0 through atoi and are skipped with the standard streams.
    // getpeername fails for plain files, listening sockets and the directory's own descriptor,
    // which leaves connected sockets.
    if (fd <= 2 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // Ports are in network byte order in both address families. The peer's port singles out the
    // client's end: a socket accepted by a server in this process has the client's port as its
    // peer, not the server's.
    const std::uint16_t peerPort =
        peer.ss_family == AF_INET6  ? ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port)
        : peer.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port)
                                    : 0;
    if (peerPort == port) found = fd;
  }
  ::closedir(fds);
  return found;
}

// A failed read is recorded as a test failure and gives -1, so the caller's comparison still runs.
int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
  return value;
}

TEST(Keepalive, IsSetAsAskedWithAUserTimeoutToMatch) {
  // An empty script is enough, since settings with only a port and keepalive send no set-up line.
  FakeServer server({});
  ConnectionSettings settings = To(server);
  settings.keepalive = {30s, 5s, 4};
  TarvishClient client(settings);
  const int fd = SocketConnectedTo(server.Port());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
  // The user timeout is in milliseconds and covers the idle time plus all probes: 30 + 5 * 4 = 50
  // seconds, so 50000.
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), (30 + 5 * 4) * 1000);
}

TEST(Keepalive, NoOptionIsChangedByDefault) {
  // What a fresh socket of the system has, beside what each constructor's socket has.
  const int fresh = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(fresh, 0);
  // Lists the options in a fixed order, on which the indexes 0 and 4 below depend.
  const auto options = [](int fd) {
    return std::vector<int>{
        IntOption(fd, SOL_SOCKET, SO_KEEPALIVE),      IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE),
        IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL),    IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT),
        IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), IntOption(fd, IPPROTO_TCP, TCP_NODELAY)};
  };
  const std::vector<int> defaults = options(fresh);
  ::close(fresh);
  // The probe times are system settings and vary between machines, so they are only compared with
  // a fresh socket. Keepalive and the user timeout are also required to be off there, at indexes 0
  // and 4.
  EXPECT_EQ(defaults[0], 0);
  EXPECT_EQ(defaults[4], 0);
  FakeServer first({});
  TarvishClient plain("127.0.0.1", first.Port());
  EXPECT_EQ(options(SocketConnectedTo(first.Port())), defaults);
  // A server of its own gives the second client a port of its own, so the search by peer port
  // cannot return the first client's socket, which is still open.
  FakeServer second({});
  TarvishClient fromSettings(To(second));
  EXPECT_EQ(options(SocketConnectedTo(second.Port())), defaults);
}

}  // namespace
}  // namespace tarvish::testing
