#include "Server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "Listener.h"

namespace tarvish::devserver {
namespace {

// One read takes at most this much from a client.
constexpr std::size_t kReceiveChunk = std::size_t{64} * 1024;

}  // namespace

Server::Server(const ServerOptions& options)
    : processor_(options.requirePass), receiveBuffer_(kReceiveChunk) {
  limits_.closeAbove = options.outputLimit;
  ListeningSocket listening = Listen(options.bindAddress, options.port);
  listener_ = std::move(listening.fd);
  port_ = listening.port;
}

void Server::Run(int stopFd) {
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    polled.push_back({stopFd, POLLIN, 0});
    polled.push_back({listener_.Get(), static_cast<short>(acceptPaused_ ? 0 : POLLIN), 0});
    for (const auto& connection : connections_) {
      polled.push_back({connection->Fd(), connection->WantedEvents(), 0});
    }
    if (::poll(polled.data(), polled.size(), PollTimeoutMs()) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (polled[0].revents != 0) return;

    const auto now = Connection::Clock::now();
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& connection = *connections_[i];
      const short events = polled[i + 2].revents;
      // Errors and hang-ups show up as a failing or empty read.
      if ((events & (POLLIN | POLLERR | POLLHUP)) != 0) {
        connection.OnReadable(processor_, receiveBuffer_);
      }
      // A send on a connection that hung up fails and so ends it too.
      if ((events & (POLLOUT | POLLERR | POLLHUP)) != 0) connection.OnWritable(processor_);
      if (connection.Lingering() && connection.LingerDeadline() <= now) {
        connection.OnLingerExpired();
      }
    }
    // A closed connection frees a descriptor for a client that is waiting.
    if (std::erase_if(connections_, [](const auto& c) { return c->Finished(); }) > 0) {
      acceptPaused_ = false;
    }
    if (polled[1].revents != 0) AcceptClients();
  }
}

void Server::AcceptClients() {
  for (;;) {
    UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (client.Valid()) {
      connections_.push_back(std::make_unique<Connection>(std::move(client), limits_));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    std::fprintf(stderr, "tarvish-devserver: accept: %s\n", std::strerror(errno));
    // Out of descriptors or memory: the waiting client would keep the listener readable, so
    // stop watching it until a connection closes instead of spinning on the same error.
    acceptPaused_ = !connections_.empty();
    return;
  }
}

int Server::PollTimeoutMs() const {
  // Only lingering connections have a deadline; without them poll() waits for events alone.
  const auto now = Connection::Clock::now();
  int timeout = -1;
  for (const auto& connection : connections_) {
    if (!connection->Lingering()) continue;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(connection->LingerDeadline() - now);
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    timeout = timeout < 0 ? ms : std::min(timeout, ms);
  }
  return timeout;
}

}  // namespace tarvish::devserver
