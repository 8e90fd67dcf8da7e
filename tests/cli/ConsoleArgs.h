#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

namespace tarvish::testing::console {

// The arguments with every "{port}" replaced by the port's digits.
inline std::vector<std::string> WithPort(std::vector<std::string> args, int port) {
  const std::string digits = std::to_string(port);
  for (std::string& arg : args) {
    for (std::size_t at = arg.find("{port}"); at != std::string::npos; at = arg.find("{port}")) {
      arg.replace(at, 6, digits);
    }
  }
  return args;
}

// The message the client core fails with when it cannot connect to host:port, or the empty text
// when it connects after all. The console must show exactly this after "Error: ".
inline std::string ConnectFailure(std::string_view host, std::int32_t port) {
  try {
    TarvishClient client(host, port);
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// A loopback port that refuses connections: bound, never listening, held for the test's time.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tarvish::testing::console
