#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <tarvish/TarvishClient.h>

#include "ConsoleOptions.h"
#include "Output.h"

namespace tarvish::cli {

// The console's connection to the server: one client at a time, over TCP or the settings' Unix
// socket, with their time-outs and keepalive, disposed of (QUIT while connected, then closed) on
// every way out. Connecting sends nothing: the console logs in and sets the session up in its
// own order (Authenticate, SetUpSession). Reconnect replaces a broken client with a new one.
class ServerSession {
 public:
  // Connects; throws what the client's constructor throws.
  explicit ServerSession(const ConnectionSettings& settings);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  TarvishClient& Client() noexcept { return *client_; }

  // Sends AUTH with the password, and with the settings' user when there is one. When the
  // server refuses it, writes the failure line "Authentication failed. Disconnecting." and after
  // it the server's reply, as the console shows replies, where failures go; returns false then.
  // Throws what Authenticate throws.
  bool Authenticate(std::string_view password, Output& output);

  // The steps after the login: SELECT the settings' database when it is not 0, then CLIENT
  // SETNAME with their client name when there is one. Throws what the client throws when the
  // server refuses one (ServerReplyError, with the server's text).
  void SetUpSession();

  // The start of the modes that never ask for a password: Authenticate with the settings'
  // password when there is one, then SetUpSession. False when the password was refused (the
  // failure is written as Authenticate writes it); throws what those throw.
  bool LogInWithSettings(Output& output);

  // Connects again (same place and time-outs), logs in with a password that is not empty and
  // sets the session up again. Returns false when the password is refused; then, as when it
  // throws (what connecting or one of those exchanges throws), the old client stays in place.
  // With `interruptible` (a person waits at a terminal), SIGINT gives the connect or those
  // exchanges up (InterruptedError) instead of ending the program.
  bool Reconnect(std::string_view password, bool interruptible);

 private:
  // Connects; while `abandon` is not null, a set *abandon gives the connect up.
  std::unique_ptr<TarvishClient> Connect(const std::atomic<bool>* abandon = nullptr) const;
  bool LogIn(TarvishClient& client, std::string_view password, std::string* reply) const;
  void SetUp(TarvishClient& client) const;

  const ConnectionSettings& settings_;
  std::unique_ptr<TarvishClient> client_;
};

}  // namespace tarvish::cli
