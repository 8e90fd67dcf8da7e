#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvish::testing {

// A loopback port that refuses connections: bound, so no other test can take it while this
// object lives, but never listening. `address` is "127.0.0.1" or "::1".
class RefusingPort {
 public:
  explicit RefusingPort(const std::string& address = "127.0.0.1") {
    const bool v6 = address.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    storage.ss_family = v6 ? AF_INET6 : AF_INET;
    void* where = v6 ? static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr)
                     : static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&storage)->sin_addr);
    if (fd_ < 0 || ::inet_pton(storage.ss_family, address.c_str(), where) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot bind a port on " + address);
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port whose listener never accepts and whose accept queue is full: the system
// drops every further connection request (SYN) on it, so a plain connect there waits until the
// system gives up, minutes later. The queue is filled by connections of this object's own.
class FullBacklogPort {
 public:
  FullBacklogPort() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 0) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Close();
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Connections complete until the queue is full; the first that does not complete within a
    // while (a loopback handshake takes microseconds) shows that requests are dropped now.
    for (int i = 0; i < 16; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
      pollfd connecting{fd, POLLOUT, 0};
      if (errno == EINPROGRESS && ::poll(&connecting, 1, 500) == 0) return;
    }
    Close();
    throw std::runtime_error("the accept queue of a loopback listener did not fill");
  }
  ~FullBacklogPort() { Close(); }
  FullBacklogPort(const FullBacklogPort&) = delete;
  FullBacklogPort& operator=(const FullBacklogPort&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Close() noexcept {
    for (const int fd : fillers_) ::close(fd);
    fillers_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
  }

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// A loopback listener that never accepts, to show that nothing dialled it: a connect to it
// completes in the kernel, which queues the connection before connect() returns, so once a
// call has returned Dialled() tells whether it connected here.
class WatchedPort {
 public:
  WatchedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~WatchedPort() { ::close(fd_); }
  WatchedPort(const WatchedPort&) = delete;
  WatchedPort& operator=(const WatchedPort&) = delete;

  std::uint16_t Port() const { return port_; }

  // True when a connection waits in the queue (it is taken and closed).
  bool Dialled() const {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    ::close(connection);
    return true;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A name that does not resolve, and whose lookup never leaves the machine: it is under the
// reserved .invalid domain and not in /etc/hosts, and its first label is longer than the 63
// bytes a DNS label may have, so the resolver cannot even build a query for a name server.
inline constexpr const char* kUnresolvableHost =
    "a-label-longer-than-sixty-three-bytes-so-that-no-dns-query-can-be-built.invalid";

}  // namespace tarvish::testing
