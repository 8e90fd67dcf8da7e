/*
 * Holds one connected client and swaps it for a new one only once that one has connected and,
 * given a password, been accepted.
 */
#include "ServerSession.h"

namespace tarvish::cli {

// Connect() reads settings_, which is ready because the class declares it before client_; the
// settings must outlive the session.
ServerSession::ServerSession(const ConnectionSettings& settings)
    : settings_(settings), client_(Connect()) {}

ServerSession::~ServerSession() {
  client_->Dispose();
}

std::unique_ptr<TarvishClient> ServerSession::Connect() const {
  auto client = std::make_unique<TarvishClient>(settings_.host, settings_.port, settings_.timeout);
  client->SetCommandTimeout(settings_.timeout);
  return client;
}

bool ServerSession::Reconnect(std::string_view password) {
  std::unique_ptr<TarvishClient> fresh = Connect();
  bool accepted = true;
  try {
    accepted = password.empty() || fresh->Authenticate(password);
  } catch (...) {
    fresh->Dispose();
    throw;
  }
  if (!accepted) {
    fresh->Dispose();
    return false;
  }
  client_->Dispose();
  client_ = std::move(fresh);
  return true;
}

}  // namespace tarvish::cli
