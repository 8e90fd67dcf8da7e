#include "CommandInterrupt.h"

#include <atomic>

namespace tarvish::cli {
namespace {

// A signal handler cannot reach the object that installed it: the client it asks, or the flag
// it sets, is kept here, file-local, set only while the handler is installed.
std::atomic<TarvishClient*> gClient{nullptr};
std::atomic<std::atomic<bool>*> gFlag{nullptr};
static_assert(std::atomic<TarvishClient*>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int /*signal*/) noexcept {
  if (TarvishClient* const client = gClient.load()) client->RequestAbandon();
  if (std::atomic<bool>* const flag = gFlag.load()) flag->store(true);
}

}  // namespace

CommandInterrupt::CommandInterrupt(TarvishClient& client) noexcept {
  ::sigaction(SIGINT, nullptr, &previous_);
  if (previous_.sa_handler != SIG_DFL) return;
  gClient.store(&client);
  Install();
}

CommandInterrupt::CommandInterrupt(std::atomic<bool>& flag) noexcept {
  ::sigaction(SIGINT, nullptr, &previous_);
  if (previous_.sa_handler != SIG_DFL) return;
  gFlag.store(&flag);
  Install();
}

void CommandInterrupt::Ask(TarvishClient& client) noexcept {
  if (installed_) gClient.store(&client);
}

void CommandInterrupt::Install() noexcept {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the wait that the signal interrupts must return, to notice the request.
  action.sa_flags = 0;
  installed_ = ::sigaction(SIGINT, &action, nullptr) == 0;
}

CommandInterrupt::~CommandInterrupt() {
  if (!installed_) return;
  ::sigaction(SIGINT, &previous_, nullptr);
  gClient.store(nullptr);
  gFlag.store(nullptr);
}

}  // namespace tarvish::cli
