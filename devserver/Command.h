#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Credentials.h"
#include "Reply.h"
#include "Store.h"

namespace tarvish::devserver {

// The number of databases, each a store of its own, chosen per connection with SELECT.
inline constexpr int kDatabaseCount = 16;

// A blocking pop that found every one of its lists empty: the connection answers nothing more
// until the command is run again with an element there, or its wait ends.
struct BlockedCommand {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> args;  // the command line, run again when a key gets an element
  std::vector<std::string> keys;  // the keys it waits on, in its order
  std::optional<Clock::time_point> deadline;  // none: it waits for ever
  std::uint64_t turn = 0;  // its place among the waiters, given by the server (0: none yet)
};

// What the server remembers about one connection between its commands.
struct Session {
  bool authenticated = false;
  bool closeAfterReply = false;  // set by QUIT
  int database = 0;              // SELECT's choice, 0 to kDatabaseCount - 1
  std::string name;              // CLIENT SETNAME's; empty: none
  std::optional<BlockedCommand> blocked;
};

// Keys of one database that a command gave list elements to, for the blocked pops waiting on
// them.
struct ReadiedKeys {
  std::vector<std::pair<int, std::string>> keys;  // database, key
  bool wanted = false;  // set while some connection waits: pushes record their key only then
};

// Everything one command runs with. args[0] is the command name as the client typed it.
struct CommandContext {
  std::span<const std::string> args;
  Store& store;
  Session& session;
  Reply reply;
  const Credentials& credentials;
  ReadiedKeys& readied;
};

// One entry of the command table. Arities count the command name; maxArgs < 0 is no limit.
struct CommandDefinition {
  std::string_view name;  // upper case
  int minArgs;
  int maxArgs;
  void (*run)(CommandContext&);
};

// The command tables of each family, defined next to their commands.
std::span<const CommandDefinition> StringCommands();
std::span<const CommandDefinition> HashCommands();
std::span<const CommandDefinition> ListCommands();
std::span<const CommandDefinition> ServerCommands();

// Helpers the command families share.

// Reads a whole argument as a signed decimal integer (an optional '-', then digits).
bool ParseInteger(std::string_view text, std::int64_t& value);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
void ReplyWrongArgumentCount(CommandContext& context);
void ReplySyntaxError(CommandContext& context);
void ReplyNotInteger(CommandContext& context);

}  // namespace tarvish::devserver
