// A host name with several addresses, on a host of its own whose /etc/hosts lists them: the
// client tries them in the order the resolver returns them, takes the first that accepts, and
// when none does fails with the error of the last one tried. Each address fails in its own way
// (nothing listens, no route, a route that forbids), so the error shows which attempt was last.
// No packet leaves the loopback device: the routes that fail do so before anything is sent.

#include <gtest/gtest.h>

#include <netdb.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "IsolatedHost.h"
#include "SocketInspection.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;
using tarvish::testing::PrintTo;

enum class Fate { kAccepts, kRefuses, kNoRoute, kForbidden };

struct Address {
  const char* text;
  Fate fate;
};

// The error a connection attempt to an address of each fate ends with.
int ErrorOf(Fate fate) {
  switch (fate) {
    case Fate::kRefuses:
      return ECONNREFUSED;
    case Fate::kNoRoute:
      return EHOSTUNREACH;
    case Fate::kForbidden:
      return EACCES;
    case Fate::kAccepts:
      break;
  }
  return 0;
}

struct SeveralCase {
  const char* name;
  std::vector<Address> addresses;  // as /etc/hosts lists them
};

// 127.0.0.0/8 is all on the loopback device; the host's own routes make 198.18.99.0/24
// unreachable and 198.18.98.0/24 forbidden.
const SeveralCase kCases[] = {
    {"FirstThatAcceptsAfterFailures",
     {{"198.18.99.1", Fate::kNoRoute},
      {"127.0.0.2", Fate::kRefuses},
      {"198.18.98.1", Fate::kForbidden},
      {"127.0.0.3", Fate::kAccepts},
      {"127.0.0.4", Fate::kAccepts}}},
    {"OnlyTheLastAccepts",
     {{"127.0.0.2", Fate::kRefuses}, {"127.0.0.5", Fate::kRefuses}, {"127.0.0.4", Fate::kAccepts}}},
    {"NoneAcceptsNoRouteListedLast",
     {{"198.18.98.1", Fate::kForbidden}, {"198.18.99.1", Fate::kNoRoute}}},
    {"NoneAcceptsForbiddenListedLast",
     {{"198.18.99.1", Fate::kNoRoute}, {"198.18.98.1", Fate::kForbidden}}},
    {"NoneAcceptsRefusedAmongThem",
     {{"198.18.99.1", Fate::kNoRoute},
      {"127.0.0.2", Fate::kRefuses},
      {"198.18.98.2", Fate::kForbidden}}},
};

constexpr const char* kName = "several.tarvish.test";

// The addresses of the name as the resolver orders them, asked as the client asks.
std::vector<std::string> ResolverOrder(std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::vector<std::string> order;
  if (::getaddrinfo(kName, std::to_string(port).c_str(), &hints, &list) != 0) return order;
  for (const addrinfo* each = list; each != nullptr; each = each->ai_next) {
    sockaddr_storage address{};
    std::memcpy(&address, each->ai_addr, each->ai_addrlen);
    order.push_back(AddressText(address));
  }
  ::freeaddrinfo(list);
  return order;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

class EachAddressList : public IsolatedHost, public ::testing::WithParamInterface<SeveralCase> {};

TEST_P(EachAddressList, TriesTheAddressesInTheResolversOrder) {
  const SeveralCase& c = GetParam();
  Ip("route add unreachable 198.18.99.0/24");
  Ip("route add prohibit 198.18.98.0/24");
  std::string lines;
  for (const Address& address : c.addresses)
    lines += std::string(address.text) + " " + kName + "\n";
  UseHostsFile(lines);

  // The listeners share one port, each on its own address.
  std::map<std::string, std::unique_ptr<Listener>> listeners;
  std::uint16_t port = 6379;
  for (const Address& address : c.addresses) {
    if (address.fate != Fate::kAccepts) continue;
    auto listener = std::make_unique<Listener>(address.text, listeners.empty() ? 0 : port);
    port = listener->Port();
    listeners.emplace(address.text, std::move(listener));
  }
  const std::vector<std::string> order = ResolverOrder(port);
  ASSERT_EQ(order.size(), c.addresses.size()) << Joined(order);
  std::map<std::string, Fate> fates;
  for (const Address& address : c.addresses) fates[address.text] = address.fate;
  std::string accepting;  // the first address that accepts, in the resolver's order
  for (const std::string& address : order) {
    if (fates[address] == Fate::kAccepts) {
      accepting = address;
      break;
    }
  }

  for (const auto timeout : {0ms, 5000ms}) {
    SCOPED_TRACE("resolver order " + Joined(order) + ", connect time-out " +
                 std::to_string(timeout.count()) + " ms");
    try {
      const TarvishClient client(kName, port, timeout);
      ASSERT_FALSE(accepting.empty()) << "connected where no address accepts";
      for (const auto& [address, listener] : listeners) {
        EXPECT_EQ(listener->HasConnection(), address == accepting) << address;
      }
    } catch (const std::system_error& error) {
      ASSERT_TRUE(accepting.empty())
          << "failed where " << accepting << " accepts: " << error.what();
      const int last = ErrorOf(fates[order.back()]);
      EXPECT_EQ(error.code(), std::error_code(last, std::system_category())) << error.what();
      EXPECT_EQ(std::string(error.what()), std::string("Failed to connect to ") + kName + ":" +
                                               std::to_string(port) + ": " +
                                               std::system_category().message(last));
    }
    // Each pass starts with empty queues: the connection of the first is taken off them.
    for (auto& [address, listener] : listeners) {
      listener.reset();
      listener = std::make_unique<Listener>(address, port);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SeveralAddresses, EachAddressList, ::testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
}  // namespace tarvish::testing
