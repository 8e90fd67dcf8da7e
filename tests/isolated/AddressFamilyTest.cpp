// Which socket the client takes on hosts whose IPv6 differs from the usual: IPv6 switched off on
// the host (no IPv6 address, not even ::1), IPv6 sockets that are IPv6-only by default, and a
// system without IPv6 at all, where an IPv6 socket cannot be made (as with IPv6 left out of the
// kernel; here a seccomp filter in a child process refuses AF_INET6 sockets with
// EAFNOSUPPORT). IPv4 addresses must be reached on each, and an IPv6 address must fail with the
// system's error rather than with a wrong result.

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "IsolatedHost.h"
#include "SocketInspection.h"

namespace tarvish::testing {
namespace {

constexpr const char* kName = "dual.tarvish.test";
// As the usual /etc/hosts lists localhost: the IPv6 loopback address first.
constexpr const char* kHosts = "::1 dual.tarvish.test\n127.0.0.1 dual.tarvish.test\n";

// How a connect to the host ended: "AF_INET6 to ::ffff:127.0.0.1" for a connection (the
// client socket's family and its peer's address), or the error's errno and message.
std::string ConnectOutcome(const std::string& host, std::uint16_t port) {
  try {
    const TarvishClient client(host, port);
    const std::vector<int> sockets = SocketsConnectedTo(port);
    if (sockets.size() != 1) return "connected, but " + std::to_string(sockets.size()) + " sockets";
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    ::getsockname(sockets[0], reinterpret_cast<sockaddr*>(&local), &localLength);
    ::getpeername(sockets[0], reinterpret_cast<sockaddr*>(&peer), &peerLength);
    return std::string(local.ss_family == AF_INET6 ? "AF_INET6" : "AF_INET") + " to " +
           AddressText(peer);
  } catch (const std::system_error& error) {
    return "errno " + std::to_string(error.code().value()) + ": " + error.what();
  }
}

std::string Refused(const std::string& shownHost, std::uint16_t port, int error) {
  return "errno " + std::to_string(error) + ": Failed to connect to " + shownHost + ":" +
         std::to_string(port) + ": " + std::system_category().message(error);
}

class AddressFamilies : public IsolatedHost {};

// IPv6 switched off on the host: IPv6 sockets can still be made, and reach IPv4 addresses in
// dual mode; ::1 is no address of the host any more, so a name whose first address it is
// connects on its IPv4 address.
TEST_F(AddressFamilies, HostWithIpv6SwitchedOffReachesIpv4Addresses) {
  for (const char* scope : {"all", "default", "lo"}) {
    SetNetworkSetting(std::string("ipv6/conf/") + scope + "/disable_ipv6", "1");
  }
  UseHostsFile(kHosts);
  const Listener listener("127.0.0.1", 0);
  EXPECT_EQ(ConnectOutcome("127.0.0.1", listener.Port()), "AF_INET6 to ::ffff:127.0.0.1");
  EXPECT_EQ(ConnectOutcome(kName, listener.Port()), "AF_INET6 to ::ffff:127.0.0.1");
  const std::string literal = ConnectOutcome("::1", listener.Port());
  EXPECT_TRUE(literal.starts_with("errno ")) << literal;
  EXPECT_NE(literal.find("Failed to connect to [::1]:"), std::string::npos) << literal;
}

// IPv6 sockets that are IPv6-only by default cannot reach IPv4 addresses: those take an IPv4
// socket, and IPv6 addresses keep their IPv6 socket.
TEST_F(AddressFamilies, Ipv6OnlySocketsLeaveIpv4AddressesToIpv4Sockets) {
  SetNetworkSetting("ipv6/bindv6only", "1");
  UseHostsFile(kHosts);
  const Listener v4("127.0.0.1", 0);
  EXPECT_EQ(ConnectOutcome("127.0.0.1", v4.Port()), "AF_INET to 127.0.0.1");
  EXPECT_EQ(ConnectOutcome(kName, v4.Port()), "AF_INET to 127.0.0.1");
  const Listener v6("::1", 0);
  EXPECT_EQ(ConnectOutcome("::1", v6.Port()), "AF_INET6 to ::1");
}

// Runs `body` in a child process that cannot make AF_INET6 sockets, and returns what it
// printed; "child: ..." when the child itself failed.
std::string WithoutIpv6(const std::function<std::string()>& body) {
  int output[2];
  if (::pipe(output) != 0) return "child: no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "child: no fork";
  if (child == 0) {
    ::close(output[0]);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    std::string text;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      text = "child: no seccomp filter";
    } else if (::socket(AF_INET6, SOCK_STREAM, 0) >= 0 || errno != EAFNOSUPPORT) {
      text = "child: the filter lets IPv6 sockets through";
    } else {
      text = body();
    }
    const ssize_t written = ::write(output[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(output[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// A system without IPv6: IPv4 addresses are reached from IPv4 sockets, a name's IPv6 address is
// passed over for its IPv4 one, and an IPv6 address alone fails with EAFNOSUPPORT.
TEST_F(AddressFamilies, SystemWithoutIpv6FallsBackToIpv4Sockets) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the seccomp filter is written for x86-64";
#endif
  UseHostsFile(kHosts);
  const Listener listener("127.0.0.1", 0);
  const std::uint16_t port = listener.Port();
  EXPECT_EQ(WithoutIpv6([&] { return ConnectOutcome("127.0.0.1", port); }), "AF_INET to 127.0.0.1");
  EXPECT_EQ(WithoutIpv6([&] { return ConnectOutcome(kName, port); }), "AF_INET to 127.0.0.1");
  EXPECT_EQ(WithoutIpv6([&] { return ConnectOutcome("::1", port); }),
            Refused("[::1]", port, EAFNOSUPPORT));
  // Where only the IPv6 address is left to try, its error is the one that counts.
  UseHostsFile("::1 dual.tarvish.test\n");
  EXPECT_EQ(WithoutIpv6([&] { return ConnectOutcome(kName, port); }),
            Refused(kName, port, EAFNOSUPPORT));
}

}  // namespace
}  // namespace tarvish::testing
