#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Command.h"
#include "OutputBuffer.h"
#include "Store.h"

namespace tarvish::devserver {

// Runs command lines against one store and appends their replies to a connection's output.
// Shared by every connection of the server; it holds no per-connection state itself.
class CommandProcessor {
 public:
  // With a non-empty `requirePass`, a session must AUTH before anything but AUTH and QUIT.
  // Values go out in `valueForm`.
  explicit CommandProcessor(std::string requirePass = "", ValueForm valueForm = ValueForm::kSimple);
  // The same with the users who may log in (a session must, when there are any).
  CommandProcessor(Credentials credentials, ValueForm valueForm);

  // Handles one received line (without its line end). A line of white space gets no reply;
  // unbalanced quotes get an error and mark the session for closing.
  void HandleLine(std::string_view line, Session& session, OutputBuffer& out);

  // Runs one command; args[0] is the command name, in any case.
  void Execute(std::span<const std::string> args, Session& session, OutputBuffer& out);

 private:
  Credentials credentials_;
  ValueForm valueForm_;
  std::array<Store, kDatabaseCount> stores_;  // the databases, by SELECT's number
  std::unordered_map<std::string, const CommandDefinition*> commands_;  // by upper-case name
};

}  // namespace tarvish::devserver
