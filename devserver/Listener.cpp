/*
 * Opens a listening TCP socket by trying each address getaddrinfo returns until one can be
 * created, bound and listened on. Listen owns the result list for the whole loop, and BoundPort
 * asks the kernel for the port of the winning socket. If no candidate works, the error of the last
 * one tried is thrown.
 */
#include "Listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace tarvish::devserver {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

std::uint16_t BoundPort(int fd) {
  // Has room for either family; ss_family then says which struct to read the port from.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "getsockname");
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

ListeningSocket Listen(const std::string& address, std::uint16_t port) {
  const std::string where = address + " port " + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The numeric flags keep getaddrinfo from resolving names, so a host name such as localhost is
  // refused here.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
    throw std::system_error(EINVAL, std::generic_category(),
                            "cannot listen on " + where + ": " + ::gai_strerror(rc));
  }
  const std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);

  // Thrown as it stands if the loop never runs.
  int lastError = EADDRNOTAVAIL;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    UniqueFd fd(::socket(candidate->ai_family,
                         candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         candidate->ai_protocol));
    if (!fd.Valid()) {
      lastError = errno;
      continue;
    }
    // A restarted server must not wait for the old connections' TIME_WAIT to end.
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.Get(), candidate->ai_addr, candidate->ai_addrlen) != 0 ||
        ::listen(fd.Get(), SOMAXCONN) != 0) {
      // Saved before continue destroys fd, whose cleanup may change errno.
      lastError = errno;
      continue;
    }
    // Read before the return moves fd away.
    const std::uint16_t bound = BoundPort(fd.Get());
    return {std::move(fd), bound};
  }
  throw std::system_error(lastError, std::generic_category(), "cannot listen on " + where);
}

}  // namespace tarvish::devserver
