#include "ServerSession.h"

#include <optional>
#include <string>

#include <tarvish/ConnectionSettings.h>

#include "CommandInterrupt.h"
#include "ResponseDisplay.h"

namespace tarvish::cli {

// Connect() reads settings_, which is ready because the class declares it before client_; the
// settings must outlive the session.
ServerSession::ServerSession(const ConnectionSettings& settings)
    : settings_(settings), client_(Connect()) {}

ServerSession::~ServerSession() {
  client_->Dispose();
}

std::unique_ptr<TarvishClient> ServerSession::Connect(const std::atomic<bool>* abandon) const {
  // Where and how long only: the login and the rest of the set-up are the console's steps.
  tarvish::ConnectionSettings where = settings_.server;
  where.user.clear();
  where.password.clear();
  where.database = 0;
  where.clientName.clear();
  std::unique_ptr<TarvishClient> client = abandon == nullptr
                                              ? std::make_unique<TarvishClient>(where)
                                              : std::make_unique<TarvishClient>(where, *abandon);
  if (settings_.maxReplyBytes > 0) client->SetMaxReplyBytes(settings_.maxReplyBytes);
  if (settings_.maxExchangeBytes > 0) client->SetMaxExchangeBytes(settings_.maxExchangeBytes);
  return client;
}

bool ServerSession::LogIn(TarvishClient& client, std::string_view password,
                          std::string* reply) const {
  return settings_.server.user.empty()
             ? client.Authenticate(password, reply)
             : client.Authenticate(settings_.server.user, password, reply);
}

void ServerSession::SetUp(TarvishClient& client) const {
  if (settings_.server.database != 0) client.SelectDatabase(settings_.server.database);
  if (!settings_.server.clientName.empty()) client.SetClientName(settings_.server.clientName);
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

bool ServerSession::LogInWithSettings(Output& output) {
  const std::string& password = settings_.server.password;
  if (!password.empty() && !Authenticate(password, output)) return false;
  SetUpSession();
  return true;
}

bool ServerSession::Reconnect(std::string_view password, bool interruptible) {
  // Ctrl-C gives up the connect through the flag, then the exchanges through the new client.
  std::atomic<bool> interrupted{false};
  std::optional<CommandInterrupt> interrupt;
  if (interruptible) interrupt.emplace(interrupted);
  std::unique_ptr<TarvishClient> fresh = Connect(interruptible ? &interrupted : nullptr);
  if (interrupt) interrupt->Ask(*fresh);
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
