#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CommandProcessor.h"
#include "Connection.h"
#include "EventLoop.h"
#include "Listener.h"
#include "ServerOptions.h"
#include "TlsChannel.h"
#include "UniqueFd.h"
#include "UnixListener.h"

namespace tarvish::devserver {

// The development server: one thread, one epoll loop over the listening sockets and every
// client connection, all non-blocking.
//
// Connections are held by id. Whatever happens to a connection (its events, a timer), the
// server then calls Refresh on it, which watches the events it now wants, starts its linger
// timer, or removes it once it is done; an id whose connection is gone is simply not found.
// Whatever changes a connection other than the one whose event is handled (replies pushed to
// it, a wait of its own that ends) must end with a Refresh of that connection too, so that it
// is watched for sending; holding its id rather than a pointer keeps that safe once it is gone.
// Each listener has its own token; a new kind of listener takes the next one.
class Server {
 public:
  // While accept() finds no descriptor or memory free, the listener is left alone this long
  // at a time: the waiting client keeps it readable, so watching it would spin.
  static constexpr std::chrono::milliseconds kAcceptBackOff{100};

  // Binds and listens at once, so Port() is known before Run(). Throws std::system_error.
  explicit Server(const ServerOptions& options);

  std::uint16_t Port() const { return listeners_.front().port; }
  // The TLS port (--tls-port), 0 when there is none.
  std::uint16_t TlsPort() const { return tlsContext_ ? listeners_[tlsListener_].port : 0; }

  // Serves clients until `stopFd` becomes readable. Throws std::system_error when waiting for
  // events fails.
  void Run(int stopFd);

 private:
  using Clock = Connection::Clock;

  struct Client {
    Client(ConnectionId id, UniqueFd socket, OutputLimits limits, OutputTotal& total, bool counted)
        : connection(id, std::move(socket), limits, total), admitted(counted) {}

    Connection connection;
    bool admitted;                 // counted against the client cap (a refused one is not)
    std::uint32_t registered = 0;  // the events epoll watches for it
    bool lingerTimed = false;      // its linger deadline is in lingering_
  };

  // Tokens of the epoll events: the stop descriptor, each listener (kListenerToken + its
  // index), then each connection by its id.
  static constexpr std::uint64_t kStopToken = 0;
  static constexpr std::uint64_t kListenerToken = 1;
  static constexpr ConnectionId kFirstConnectionId = std::uint64_t{1} << 32;

  void AcceptClients(std::size_t listener);
  void Admit(UniqueFd socket, bool tls);
  void HandleEvents(Client& client, std::uint32_t events);
  void Refresh(Client& client);
  void Remove(ConnectionId id);
  // Closes the clients holding the most replies until the total is within its bound.
  void BoundOutputTotal();
  void ExpireLingering(Clock::time_point now);
  // Blocking pops: a connection that now waits gets its turn in the queue of each of its keys
  // (and its deadline noted); a key that got an element serves the first connections in its
  // queue, one element each, while it has any; a wait that ends is answered.
  void NoteBlocked(Client& client);
  void WakeWaiters();
  void ExpireBlocked(Clock::time_point now);
  // Takes the connection's blocked command out of the queues and deadlines.
  void Forget(ConnectionId id, int database, const BlockedCommand& blocked);
  // The client whose command of that turn still waits, taken out of the queues and deadlines;
  // null when it is gone or no longer waits with that command.
  Client* TakeWaiter(ConnectionId id, std::uint64_t turn);
  void WatchListeners(bool watch);
  // Reports a failure once per kind, not at every try, while the same one repeats.
  void ReportOnce(const char* what, int error, std::string_view consequence);
  int TimeoutMs() const;

  OutputLimits limits_;
  std::size_t maxOutputTotal_;  // 0: no bound
  std::size_t maxClients_;
  CommandProcessor processor_;
  std::vector<char> receiveBuffer_;
  EventLoop loop_;
  // The file of the Unix socket listener, removed when the server goes; its socket is one of
  // listeners_.
  std::optional<UnixListener> unixSocket_;
  std::vector<ListeningSocket> listeners_;
  // With --tls-port: the certificate and key, and the listener whose clients speak TLS.
  std::unique_ptr<TlsContext> tlsContext_;
  std::size_t tlsListener_ = 0;
  OutputTotal outputTotal_;  // outlives the connections, which count in it
  std::unordered_map<ConnectionId, Client> clients_;
  ConnectionId nextId_ = kFirstConnectionId;
  std::size_t admitted_ = 0;
  // Lingering connections by deadline; all linger equally long, so the queue is in order.
  std::deque<std::pair<Clock::time_point, ConnectionId>> lingering_;
  // accept() failed: the listeners are watched again at acceptResume_ or once a client leaves.
  bool acceptPaused_ = false;
  Clock::time_point acceptResume_{};
  int errorShown_ = 0;  // the failure already reported; 0 after a success
  // The connections waiting on each key of each database, first come first served: their id
  // and the turn of the command that waits.
  std::map<std::pair<int, std::string>, std::deque<std::pair<ConnectionId, std::uint64_t>>>
      waiters_;
  // The ends of the waits that have one: when, the turn, the connection.
  std::set<std::tuple<Clock::time_point, std::uint64_t, ConnectionId>> blockDeadlines_;
  std::uint64_t nextTurn_ = 1;
  bool waking_ = false;  // WakeWaiters runs: queues emptied meanwhile stay until it sweeps them
};

}  // namespace tarvish::devserver
