#include "Server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace tarvish::devserver {
namespace {

// One read takes at most this much from a client.
constexpr std::size_t kReceiveChunk = std::size_t{64} * 1024;

// Connections taken per readiness of a listener: a flood of new clients then waits its turn
// with the clients already served instead of holding up the loop.
constexpr int kAcceptsPerEvent = 64;

}  // namespace

Server::Server(const ServerOptions& options)
    : maxOutputTotal_(options.maxOutputTotal),
      maxClients_(options.maxClients),
      processor_(Credentials::Load(options.requirePass, options.usersFile), options.valueForm),
      receiveBuffer_(kReceiveChunk) {
  limits_.closeAbove = options.outputLimit;
  listeners_.push_back(Listen(options.bindAddress, options.port));
  if (options.tlsPort) {
    tlsContext_ = std::make_unique<TlsContext>(options.tlsCert, options.tlsKey, options.tlsCa);
    tlsListener_ = listeners_.size();
    listeners_.push_back(Listen(options.bindAddress, *options.tlsPort));
  }
  if (!options.unixSocket.empty()) {
    unixSocket_.emplace(options.unixSocket);
    listeners_.push_back(unixSocket_->TakeSocket());
  }
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (!loop_.Add(listeners_[i].fd.Get(), kListenerToken + i, EPOLLIN)) {
      throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
  }
}

void Server::Run(int stopFd) {
  if (!loop_.Add(stopFd, kStopToken, EPOLLIN)) {
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  }
  for (;;) {
    for (const epoll_event& event : loop_.Wait(TimeoutMs())) {
      const std::uint64_t token = event.data.u64;
      if (token == kStopToken) return;
      if (token < kFirstConnectionId) {
        AcceptClients(token - kListenerToken);
        continue;
      }
      // A connection removed earlier in this round has no entry any more.
      if (const auto found = clients_.find(token); found != clients_.end()) {
        HandleEvents(found->second, event.events);
      }
    }
    const auto now = Clock::now();
    ExpireLingering(now);
    ExpireBlocked(now);
    if (acceptPaused_ && now >= acceptResume_) WatchListeners(true);
  }
}

void Server::AcceptClients(std::size_t index) {
  const ListeningSocket& listener = listeners_[index];
  const bool tls = tlsContext_ && index == tlsListener_;
  for (int i = 0; i < kAcceptsPerEvent; ++i) {
    UniqueFd socket(::accept4(listener.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (socket.Valid()) {
      Admit(std::move(socket), tls);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of descriptors or memory (or another failure): the waiting client keeps the listener
    // readable, so leave it alone for a while instead of spinning on the same error.
    ReportOnce("accept", errno,
               "trying again every " + std::to_string(kAcceptBackOff.count()) + " ms");
    WatchListeners(false);
    acceptResume_ = Clock::now() + kAcceptBackOff;
    return;
  }
}

void Server::Admit(UniqueFd socket, bool tls) {
  // Replies go out as soon as they are made: a batch's replies that fill more than one segment
  // would otherwise wait for the client's delayed acknowledgement of the first.
  const int on = 1;
  ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const bool admitted = admitted_ < maxClients_;
  const ConnectionId id = nextId_++;
  Client& client = clients_.try_emplace(id, id, std::move(socket), limits_, outputTotal_, admitted)
                       .first->second;
  if (admitted) {
    ++admitted_;
    // A client refused for the cap is told so in plain text, without a handshake.
    if (tls) client.connection.StartTls(*tlsContext_);
  } else {
    client.connection.Refuse("ERR too many clients: this server serves at most " +
                             std::to_string(maxClients_) + " at once");
  }
  const std::uint32_t wanted = client.connection.WantedEvents();
  if (!client.connection.Finished() && !loop_.Add(client.connection.Fd(), id, wanted)) {
    ReportOnce("epoll_ctl", errno, "closing the new connection");
    return Remove(id);
  }
  client.registered = wanted;
  errorShown_ = 0;
  Refresh(client);
}

void Server::HandleEvents(Client& client, std::uint32_t events) {
  Connection& connection = client.connection;
  // Errors and hang-ups show up as a failing or empty read.
  if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) {
    connection.OnReadable(processor_, receiveBuffer_);
  }
  // A send on a connection that hung up fails and so ends it too.
  if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0)
    connection.OnWritable(processor_, receiveBuffer_);
  NoteBlocked(client);
  Refresh(client);
  BoundOutputTotal();
  WakeWaiters();
}

void Server::NoteBlocked(Client& client) {
  Connection& connection = client.connection;
  BlockedCommand* const blocked = connection.Blocking();
  if (blocked == nullptr || blocked->turn != 0 || connection.Finished()) return;
  blocked->turn = nextTurn_++;
  for (const std::string& key : blocked->keys) {
    waiters_[{connection.Database(), key}].emplace_back(connection.Id(), blocked->turn);
  }
  if (blocked->deadline) blockDeadlines_.emplace(*blocked->deadline, blocked->turn, connection.Id());
  processor_.WantReadiedKeys(true);
}

void Server::Forget(ConnectionId id, int database, const BlockedCommand& blocked) {
  for (const std::string& key : blocked.keys) {
    const auto found = waiters_.find({database, key});
    if (found == waiters_.end()) continue;
    std::erase_if(found->second, [&](const auto& waiter) {
      return waiter.first == id && waiter.second == blocked.turn;
    });
    if (found->second.empty() && !waking_) waiters_.erase(found);
  }
  if (blocked.deadline) blockDeadlines_.erase({*blocked.deadline, blocked.turn, id});
}

Server::Client* Server::TakeWaiter(ConnectionId id, std::uint64_t turn) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return nullptr;
  Connection& connection = found->second.connection;
  const BlockedCommand* const blocked = connection.Blocking();
  if (blocked == nullptr || blocked->turn != turn) return nullptr;
  Forget(id, connection.Database(), *blocked);
  return &found->second;
}

void Server::WakeWaiters() {
  if (waking_) return;  // the loop below goes on with what the connections it serves push
  waking_ = true;
  while (processor_.AnyReadied()) {
    for (const auto& [database, key] : processor_.TakeReadiedKeys()) {
      const auto found = waiters_.find({database, key});
      if (found == waiters_.end()) continue;
      // Only this loop erases entries of waiters_ meanwhile, so the queue stays where it is.
      std::deque<std::pair<ConnectionId, std::uint64_t>>& queue = found->second;
      while (!queue.empty() && processor_.ListHasElements(database, key)) {
        const auto [id, turn] = queue.front();
        queue.pop_front();
        Client* const waiting = TakeWaiter(id, turn);
        if (waiting == nullptr) continue;
        waiting->connection.RetryBlocked(processor_);
        NoteBlocked(*waiting);
        Refresh(*waiting);
      }
    }
  }
  waking_ = false;
  std::erase_if(waiters_, [](const auto& entry) { return entry.second.empty(); });
  processor_.WantReadiedKeys(!waiters_.empty());
  BoundOutputTotal();
}

void Server::ExpireBlocked(Clock::time_point now) {
  while (!blockDeadlines_.empty() && std::get<0>(*blockDeadlines_.begin()) <= now) {
    const auto [at, turn, id] = *blockDeadlines_.begin();
    blockDeadlines_.erase(blockDeadlines_.begin());
    Client* const waiting = TakeWaiter(id, turn);
    if (waiting == nullptr) continue;
    waiting->connection.EndBlockedWait(processor_);
    NoteBlocked(*waiting);
    Refresh(*waiting);
  }
  WakeWaiters();
}

void Server::Refresh(Client& client) {
  Connection& connection = client.connection;
  if (connection.Finished()) return Remove(connection.Id());
  if (connection.Lingering() && !client.lingerTimed) {
    lingering_.emplace_back(connection.LingerDeadline(), connection.Id());
    client.lingerTimed = true;
  }
  const std::uint32_t wanted = connection.WantedEvents();
  if (wanted == client.registered) return;
  if (!loop_.Change(connection.Fd(), connection.Id(), wanted)) {
    ReportOnce("epoll_ctl", errno, "closing the connection");
    return Remove(connection.Id());
  }
  client.registered = wanted;
}

void Server::Remove(ConnectionId id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Connection& connection = found->second.connection;
  if (const BlockedCommand* const blocked = connection.Blocking()) {
    Forget(id, connection.Database(), *blocked);
  }
  loop_.Remove(connection.Fd());
  if (found->second.admitted) --admitted_;
  clients_.erase(found);
  // A closed connection frees a descriptor for a client that is waiting.
  if (acceptPaused_) WatchListeners(true);
}

void Server::BoundOutputTotal() {
  if (maxOutputTotal_ == 0 || outputTotal_.held <= maxOutputTotal_) return;
  std::vector<std::pair<std::size_t, ConnectionId>> holding;
  for (const auto& [id, client] : clients_) {
    if (client.connection.HeldOutput() > 0)
      holding.emplace_back(client.connection.HeldOutput(), id);
  }
  std::sort(holding.begin(), holding.end(), std::greater<>());
  const std::string why = "the replies held for all clients passed the total bound of " +
                          std::to_string(maxOutputTotal_) + " bytes, and it held the most";
  for (const auto& [held, id] : holding) {
    if (outputTotal_.held <= maxOutputTotal_) break;
    clients_.at(id).connection.Drop(why);
    Remove(id);
  }
}

void Server::ExpireLingering(Clock::time_point now) {
  while (!lingering_.empty() && lingering_.front().first <= now) {
    const ConnectionId id = lingering_.front().second;
    lingering_.pop_front();
    if (const auto found = clients_.find(id); found != clients_.end()) {
      found->second.connection.OnLingerExpired();
      Refresh(found->second);
    }
  }
}

void Server::WatchListeners(bool watch) {
  acceptPaused_ = !watch;
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    loop_.Change(listeners_[i].fd.Get(), kListenerToken + i, watch ? std::uint32_t{EPOLLIN} : 0U);
  }
}

void Server::ReportOnce(const char* what, int error, std::string_view consequence) {
  if (error == errorShown_) return;
  std::fprintf(stderr, "tarvish-devserver: %s: %s; %.*s\n", what, std::strerror(error),
               static_cast<int>(consequence.size()), consequence.data());
  errorShown_ = error;
}

int Server::TimeoutMs() const {
  // Lingering connections and a paused listener have deadlines; without them the wait is for
  // events alone.
  const auto now = Clock::now();
  int timeout = -1;
  auto until = [&](Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    timeout = timeout < 0 ? ms : std::min(timeout, ms);
  };
  if (acceptPaused_) until(acceptResume_);
  if (!blockDeadlines_.empty()) until(std::get<0>(*blockDeadlines_.begin()));
  if (!lingering_.empty()) until(lingering_.front().first);
  return timeout;
}

}  // namespace tarvish::devserver
