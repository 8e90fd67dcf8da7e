#pragma once

#include <memory>
#include <string_view>

#include <tarvish/TarvishClient.h>

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// The console's connection to the server: one client at a time, with the settings' time-out
// for connecting and for every command, disposed of (QUIT while connected, then closed) on
// every way out. Reconnect replaces a broken client with a new one.
class ServerSession {
 public:
  // Connects; throws what the client's constructor throws.
  explicit ServerSession(const ConnectionSettings& settings);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  TarvishClient& Client() noexcept { return *client_; }

  // Sends AUTH with the password. When the server refuses it, writes the failure line
  // "Authentication failed. Disconnecting." and after it the server's reply, as the console
  // shows replies, where failures go; returns false then. Throws what Authenticate throws.
  bool Authenticate(std::string_view password, Output& output);

  // Connects again (same host, port and time-out) and, with a password that is not empty,
  // authenticates with it. Returns false when the password is refused; then, as when it
  // throws (what connecting or the AUTH exchange throws), the old client stays in place.
  bool Reconnect(std::string_view password);

 private:
  std::unique_ptr<TarvishClient> Connect() const;

  const ConnectionSettings& settings_;
  std::unique_ptr<TarvishClient> client_;
};

}  // namespace tarvish::cli
