#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommandProcessor.h"
#include "Connection.h"
#include "UniqueFd.h"

namespace tarvish::devserver {

struct ServerOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 6379;  // 0 picks a free port
  std::string requirePass;    // empty: no AUTH needed
  // A client whose unsent replies pass this many bytes is closed; 0 is no limit.
  std::size_t outputLimit = OutputLimits::kDefaultCloseAbove;
};

// The development server: one thread, one poll() loop over the listening socket and every
// client connection, all non-blocking.
class Server {
 public:
  // Binds and listens at once, so Port() is known before Run(). Throws std::system_error.
  explicit Server(const ServerOptions& options);

  std::uint16_t Port() const { return port_; }

  // Serves clients until `stopFd` becomes readable.
  void Run(int stopFd);

 private:
  void AcceptClients();
  int PollTimeoutMs() const;

  UniqueFd listener_;
  std::uint16_t port_ = 0;
  OutputLimits limits_;
  CommandProcessor processor_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<char> receiveBuffer_;
  bool acceptPaused_ = false;  // accept() ran out of resources; retried once a client leaves
};

}  // namespace tarvish::devserver
