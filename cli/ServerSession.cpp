#include "ServerSession.h"

#include <string>

#include <tarvish/ConnectionSettings.h>

#include "ResponseDisplay.h"

namespace tarvish::cli {

ServerSession::ServerSession(const ConnectionSettings& settings)
    : settings_(settings), client_(Connect()) {}

ServerSession::~ServerSession() {
  client_->Dispose();
}

std::unique_ptr<TarvishClient> ServerSession::Connect() const {
  // Where and how long only: the login and the rest of the set-up are the console's steps.
  tarvish::ConnectionSettings where;
  where.host = settings_.host;
  where.port = settings_.port;
  where.unixPath = settings_.unixPath;
  where.connectTimeout = settings_.connectTimeout;
  where.commandTimeout = settings_.timeout;
  where.keepalive = settings_.keepalive;
  return std::make_unique<TarvishClient>(where);
}

bool ServerSession::LogIn(TarvishClient& client, std::string_view password,
                          std::string* reply) const {
  return settings_.user.empty() ? client.Authenticate(password, reply)
                                : client.Authenticate(settings_.user, password, reply);
}

void ServerSession::SetUp(TarvishClient& client) const {
  if (settings_.database != 0) client.SelectDatabase(settings_.database);
  if (!settings_.clientName.empty()) client.SetClientName(settings_.clientName);
}

bool ServerSession::Authenticate(std::string_view password, Output& output) {
  std::string reply;
  if (LogIn(*client_, password, &reply)) return true;
  output.WriteFailure("Authentication failed. Disconnecting.");
  // The server's reason ("invalid password", "no password is set") on a line of its own.
  FormatAndPrintResponse(reply, output.FailureStream(), output.FailureControls());
  return false;
}

void ServerSession::SetUpSession() {
  SetUp(*client_);
}

bool ServerSession::Reconnect(std::string_view password) {
  std::unique_ptr<TarvishClient> fresh = Connect();
  bool accepted = true;
  try {
    accepted = password.empty() || LogIn(*fresh, password, nullptr);
    if (accepted) SetUp(*fresh);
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
