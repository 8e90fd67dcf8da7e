#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

  // Handles the words of one request in the array form: none get no reply.
  void HandleWords(std::span<const std::string> words, Session& session, OutputBuffer& out);

  // Runs one command; args[0] is the command name, in any case.
  void Execute(std::span<const std::string> args, Session& session, OutputBuffer& out);

  // The keys that commands gave list elements to since the last call, each with its database.
  std::vector<std::pair<int, std::string>> TakeReadiedKeys() { return std::move(readied_.keys); }
  bool AnyReadied() const { return !readied_.keys.empty(); }
  // Whether pushes record their keys (see ReadiedKeys::wanted).
  void WantReadiedKeys(bool wanted) { readied_.wanted = wanted; }
  // True when the key of the database holds a list with an element.
  bool ListHasElements(int database, std::string_view key);

 private:
  Credentials credentials_;
  ValueForm valueForm_;
  std::array<Store, kDatabaseCount> stores_;  // the databases, by SELECT's number
  std::unordered_map<std::string, const CommandDefinition*> commands_;  // by upper-case name
  ReadiedKeys readied_;
};

}  // namespace tarvish::devserver
