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
    : processor_(options.requirePass, options.valueForm), receiveBuffer_(kReceiveChunk) {
  limits_.closeAbove = options.outputLimit;
  ListeningSocket listening = Listen(options.bindAddress, options.port);
  listener_ = std::move(listening.fd);
  port_ = listening.port;
}

void Server::Run(int stopFd) {
  std::vector<pollfd> polled;
  for (;;) {
    if (acceptPaused_ && Connection::Clock::now() >= acceptResume_) acceptPaused_ = false;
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
      acceptErrorShown_ = 0;
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of descriptors or memory (or another failure): the waiting client keeps the listener
    // readable, so leave it alone for a while instead of spinning on the same error, and say
    // so once rather than at every try.
    if (errno != acceptErrorShown_) {
      std::fprintf(stderr, "tarvish-devserver: accept: %s; trying again every %lld ms\n",
                   std::strerror(errno), static_cast<long long>(kAcceptBackOff.count()));
      acceptErrorShown_ = errno;
    }
    acceptPaused_ = true;
    acceptResume_ = Connection::Clock::now() + kAcceptBackOff;
    return;
  }
}

int Server::PollTimeoutMs() const {
  // Lingering connections and a paused listener have deadlines; without them poll() waits for
  // events alone.
  const auto now = Connection::Clock::now();
  int timeout = -1;
  auto until = [&](Connection::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    timeout = timeout < 0 ? ms : std::min(timeout, ms);
  };
  if (acceptPaused_) until(acceptResume_);
  for (const auto& connection : connections_) {
    if (connection->Lingering()) until(connection->LingerDeadline());
  }
  return timeout;
}

}  // namespace tarvish::devserver
