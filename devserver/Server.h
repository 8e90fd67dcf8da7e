#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "CommandProcessor.h"
#include "Connection.h"
#include "ServerOptions.h"
#include "UniqueFd.h"

namespace tarvish::devserver {

// The development server: one thread, one poll() loop over the listening socket and every
// client connection, all non-blocking.
class Server {
 public:
  // While accept() finds no descriptor or memory free, the listener is left alone this long
  // at a time: the waiting client keeps it readable, so watching it would spin.
  static constexpr std::chrono::milliseconds kAcceptBackOff{100};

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
  // accept() failed: the listener is watched again at acceptResume_ or once a client leaves.
  bool acceptPaused_ = false;
  Connection::Clock::time_point acceptResume_{};
  int acceptErrorShown_ = 0;  // the accept() error already reported; 0 after a success
};

}  // namespace tarvish::devserver
