// The client's socket as it leaves it: no option changed (every option read back with
// getsockopt, and the descriptor's status flags, equal those of a plain socket of the same
// family that the test connects to the same listener, whichever way the client connected), and
// an IPv4 address reached through an IPv6 socket in dual mode where the system has IPv6.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "SocketInspection.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;
using tarvish::testing::PrintTo;

struct Option {
  const char* name;
  int level;
  int option;
};

#define OPTION(level, option) \
  { #option, level, option }

// Every option a client might be tempted to set, and those the system derives from them.
const Option kOptions[] = {
    OPTION(SOL_SOCKET, SO_KEEPALIVE),      OPTION(SOL_SOCKET, SO_RCVBUF),
    OPTION(SOL_SOCKET, SO_SNDBUF),         OPTION(SOL_SOCKET, SO_RCVLOWAT),
    OPTION(SOL_SOCKET, SO_SNDLOWAT),       OPTION(SOL_SOCKET, SO_RCVTIMEO),
    OPTION(SOL_SOCKET, SO_SNDTIMEO),       OPTION(SOL_SOCKET, SO_LINGER),
    OPTION(SOL_SOCKET, SO_OOBINLINE),      OPTION(SOL_SOCKET, SO_PRIORITY),
    OPTION(SOL_SOCKET, SO_REUSEADDR),      OPTION(SOL_SOCKET, SO_REUSEPORT),
    OPTION(SOL_SOCKET, SO_MARK),           OPTION(SOL_SOCKET, SO_BUSY_POLL),
    OPTION(IPPROTO_TCP, TCP_NODELAY),      OPTION(IPPROTO_TCP, TCP_CORK),
    OPTION(IPPROTO_TCP, TCP_KEEPIDLE),     OPTION(IPPROTO_TCP, TCP_KEEPINTVL),
    OPTION(IPPROTO_TCP, TCP_KEEPCNT),      OPTION(IPPROTO_TCP, TCP_USER_TIMEOUT),
    OPTION(IPPROTO_TCP, TCP_CONGESTION),   OPTION(IPPROTO_TCP, TCP_MAXSEG),
    OPTION(IPPROTO_TCP, TCP_WINDOW_CLAMP), OPTION(IPPROTO_TCP, TCP_SYNCNT),
    OPTION(IPPROTO_TCP, TCP_LINGER2),      OPTION(IPPROTO_TCP, TCP_NOTSENT_LOWAT),
    OPTION(IPPROTO_TCP, TCP_DEFER_ACCEPT), OPTION(IPPROTO_TCP, TCP_FASTOPEN_CONNECT),
};

const Option kIpv4Options[] = {OPTION(IPPROTO_IP, IP_TOS), OPTION(IPPROTO_IP, IP_TTL)};
const Option kIpv6Options[] = {
    OPTION(IPPROTO_IPV6, IPV6_V6ONLY),
    OPTION(IPPROTO_IPV6, IPV6_TCLASS),
    OPTION(IPPROTO_IPV6, IPV6_UNICAST_HOPS),
};

#undef OPTION

// The option's value as bytes, or the errno of reading it.
std::string Read(int fd, const Option& option) {
  unsigned char value[64] = {};
  socklen_t length = sizeof value;
  if (::getsockopt(fd, option.level, option.option, value, &length) != 0) {
    return "errno " + std::to_string(errno);
  }
  return {reinterpret_cast<const char*>(value), length};
}

struct ConnectCase {
  const char* name;
  const char* listenOn;
  const char* host;
  std::chrono::milliseconds connectTimeout;  // zero: the plain constructor
};

const ConnectCase kCases[] = {
    {"Ipv4Address", "127.0.0.1", "127.0.0.1", 0ms},
    {"Ipv4AddressWithConnectTimeOut", "127.0.0.1", "127.0.0.1", 5000ms},
    {"Ipv6Address", "::1", "::1", 0ms},
    {"Ipv6AddressWithConnectTimeOut", "::1", "::1", 5000ms},
    {"HostName", "127.0.0.1", "localhost", 0ms},
};

class EachWayOfConnecting : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(EachWayOfConnecting, LeavesEverySocketOptionAsTheSystemSetsIt) {
  const ConnectCase& c = GetParam();
  std::unique_ptr<Listener> listener;
  try {
    listener = std::make_unique<Listener>(c.listenOn, 0);
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << error.what();
  }
  const auto client =
      c.connectTimeout.count() == 0
          ? std::make_unique<TarvishClient>(c.host, listener->Port())
          : std::make_unique<TarvishClient>(c.host, listener->Port(), c.connectTimeout);
  const std::vector<int> sockets = SocketsConnectedTo(listener->Port());
  ASSERT_EQ(sockets.size(), 1U);
  const int clientFd = sockets.front();

  // The reference: a socket of the client's own family, connected to the client's own peer.
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t localLength = sizeof local;
  socklen_t peerLength = sizeof peer;
  ASSERT_EQ(::getsockname(clientFd, reinterpret_cast<sockaddr*>(&local), &localLength), 0);
  ASSERT_EQ(::getpeername(clientFd, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);
  const int reference = ::socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_GE(reference, 0);
  ASSERT_EQ(::connect(reference, reinterpret_cast<sockaddr*>(&peer), peerLength), 0);

  std::vector<Option> options(std::begin(kOptions), std::end(kOptions));
  if (local.ss_family == AF_INET6) {
    options.insert(options.end(), std::begin(kIpv6Options), std::end(kIpv6Options));
  } else {
    options.insert(options.end(), std::begin(kIpv4Options), std::end(kIpv4Options));
  }
  for (const Option& option : options) {
    EXPECT_EQ(Read(clientFd, option), Read(reference, option)) << option.name;
  }
  // Blocking, as the system makes a socket; close-on-exec is the only descriptor flag set.
  EXPECT_EQ(::fcntl(clientFd, F_GETFL), ::fcntl(reference, F_GETFL)) << "status flags";
  EXPECT_EQ(::fcntl(clientFd, F_GETFD), FD_CLOEXEC);
  ::close(reference);
}

INSTANTIATE_TEST_SUITE_P(SocketOptions, EachWayOfConnecting, ::testing::ValuesIn(kCases),
                         CaseName());

// An IPv4 address, given as such or resolved from a name, is reached as its IPv4-mapped IPv6
// address from an IPv6 socket (IPV6_V6ONLY off, as the system sets it), not from an IPv4 socket.
TEST(DualStack, Ipv4AddressesAreReachedThroughAnIpv6SocketInDualMode) {
  const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (probe < 0) GTEST_SKIP() << "this system has no IPv6";
  int v6Only = 0;
  socklen_t length = sizeof v6Only;
  ASSERT_EQ(::getsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, &length), 0);
  ::close(probe);
  if (v6Only != 0) GTEST_SKIP() << "IPv6 sockets of this system are IPv6-only by default";
  const Listener listener("127.0.0.1", 0);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const TarvishClient client(host, listener.Port());
    const std::vector<int> sockets = SocketsConnectedTo(listener.Port());
    ASSERT_EQ(sockets.size(), 1U) << host;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    ASSERT_EQ(::getsockname(sockets[0], reinterpret_cast<sockaddr*>(&local), &localLength), 0);
    ASSERT_EQ(::getpeername(sockets[0], reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);
    EXPECT_EQ(local.ss_family, AF_INET6) << host;
    EXPECT_EQ(AddressText(peer), "::ffff:127.0.0.1") << host;
  }
}

}  // namespace
}  // namespace tarvish::testing
