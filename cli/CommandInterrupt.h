#pragma once

#include <atomic>
#include <csignal>

#include <tarvish/TarvishClient.h>

namespace tarvish::cli {

// While it lives, SIGINT (Ctrl-C on the terminal) asks `client` to abandon the exchange in
// progress (TarvishClient::RequestAbandon), or sets `flag` (for a connect, which has no client
// to ask yet), instead of ending the program; the disposition from before comes back when it
// ends. A program started with SIGINT ignored or handled otherwise keeps that. Only one object
// may live at a time.
class CommandInterrupt {
 public:
  explicit CommandInterrupt(TarvishClient& client) noexcept;
  explicit CommandInterrupt(std::atomic<bool>& flag) noexcept;
  // From now on SIGINT asks `client` to abandon its exchange as well.
  void Ask(TarvishClient& client) noexcept;
  ~CommandInterrupt();
  CommandInterrupt(const CommandInterrupt&) = delete;
  CommandInterrupt& operator=(const CommandInterrupt&) = delete;

 private:
  void Install() noexcept;

  struct sigaction previous_ {};
  bool installed_ = false;
};

}  // namespace tarvish::cli
