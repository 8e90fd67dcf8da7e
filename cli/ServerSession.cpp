#include "ServerSession.h"

#include <string>

#include "ResponseDisplay.h"

namespace tarvish::cli {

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

bool ServerSession::Authenticate(std::string_view password, Output& output) {
  std::string reply;
  if (client_->Authenticate(password, &reply)) return true;
  output.WriteFailure("Authentication failed. Disconnecting.");
  // The server's reason ("invalid password", "no password is set") on a line of its own.
  FormatAndPrintResponse(reply, output.FailureStream(), output.FailureControls());
  return false;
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
