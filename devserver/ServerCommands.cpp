/*
 * Implements the commands that concern the connection or the server itself and leave the stored
 * keys alone. Each handler gets a CommandContext, reads its words from args, where args[0] is the
 * command name, and answers through reply. What must outlast one command, such as the login, the
 * chosen database, the client's name and the wish to close, is kept in session. The table at the
 * end pairs names with handlers and argument bounds, and the handlers index args on the strength
 * of those bounds, so the bounds must be enforced before a handler runs.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Command.h"

namespace tarvish::devserver {
namespace {

constexpr std::string_view kHelpText =
    "Tarvish development server commands\n"
    "Strings: SET key value | GET key | DEL key [key ...] | SEXISTS key | KEYS pattern |"
    " SCAN cursor [MATCH pattern] [COUNT count]\n"
    "Hashes: HSET key field value [field value ...] | HMSET key field value [field value ...] | "
    "HGET key field | HDEL key field [field ...] | HEXISTS key field | HGETALL key | HASKEY key\n"
    "Lists: LPUSH key value [value ...] | RPUSH key value [value ...] | LPOP key | RPOP key | "
    "LLEN key | LRANGE key start end | LINDEX key index | LSET key index value | "
    "LPOS key element [RANK rank] [MAXLEN maxlen] | LTRIM key start end | LREM key count value | "
    "LGET key [index] | LEXISTS key\n"
    "Server: PING [message] | ECHO message | AUTH [user] password | SELECT index | "
    "CLIENT SETNAME name | CLIENT GETNAME | QUIT | SAVE | BGSAVE | HELP [EMAIL]\n"
    "Data lives in memory only and is gone when the server stops.";

constexpr std::string_view kEmailHelpText =
    "Storing email: one hash per message, one list per mailbox\n"
    "HMSET email:1001 from ann@example.com to bob@example.com subject \"Lunch on Friday?\"\n"
    "HGET email:1001 subject\n"
    "HGETALL email:1001\n"
    "SET email:1001:body \"See you at noon by the fountain.\"\n"
    "LPUSH mailbox:bob@example.com email:1001\n"
    "LRANGE mailbox:bob@example.com 0 9\n"
    "LREM mailbox:bob@example.com 0 email:1001\n"
    "DEL email:1001 email:1001:body";

void Ping(CommandContext& c) {
  // The name counts as a word, so "PING hi" has size 2 and answers hi, while a bare PING answers
  // PONG.
  c.reply.Simple(c.args.size() == 2 ? c.args[1] : "PONG");
}

void Echo(CommandContext& c) {
  c.reply.Value(c.args[1]);
}

// AUTH password (the default user's), or AUTH user password. A failure leaves an earlier
// success in place.
void Auth(CommandContext& c) {
  if (!c.credentials.Required()) {
    return c.reply.Error("ERR Client sent AUTH, but no password is set");
  }
  // The table admits two or three words, so the else branch is the form with a user: name in
  // args[1], password in args[2].
  if (c.args.size() == 2) {
    if (!c.credentials.Accepts(c.args[1])) return c.reply.Error("ERR invalid password");
  } else if (!c.credentials.Accepts(c.args[1], c.args[2])) {
    return c.reply.Error("WRONGPASS invalid user name or password");
  }
  c.session.authenticated = true;
  c.reply.Ok();
}

void Select(CommandContext& c) {
  std::int64_t database = 0;
  if (!ParseInteger(c.args[1], database)) return ReplyNotInteger(c);
  // The check is made on the 64-bit number, before the cast to int: 4294967296 is refused here
  // instead of being narrowed to 0.
  if (database < 0 || database >= kDatabaseCount) {
    return c.reply.Error("ERR database index out of range (0 to " +
                         std::to_string(kDatabaseCount - 1) + ")");
  }
  c.session.database = static_cast<int>(database);
  c.reply.Ok();
}

// A name a client may take: printable ASCII without blanks, so that lists of clients stay
// readable.
bool IsClientName(std::string_view name) {
  // all_of holds for an empty range, so an empty name passes, which SETNAME needs to remove a
  // name. Bytes from 0x80 up fail whether char is signed (negative) or not (above '~').
  return std::all_of(name.begin(), name.end(), [](char ch) { return ch > ' ' && ch <= '~'; });
}

// CLIENT SETNAME name (an empty name removes it) and CLIENT GETNAME (nil when none).
void Client(CommandContext& c) {
  const std::string& sub = c.args[1];
  // The word count is tested along with the subcommand, so "CLIENT SETNAME" without a name drops
  // through to the argument count error further down, not to the unknown subcommand one.
  if (EqualsIgnoringCase(sub, "SETNAME") && c.args.size() == 3) {
    if (!IsClientName(c.args[2])) {
      return c.reply.Error("ERR client names must be printable ASCII without blanks");
    }
    c.session.name = c.args[2];
    return c.reply.Ok();
  }
  if (EqualsIgnoringCase(sub, "GETNAME") && c.args.size() == 2) {
    if (c.session.name.empty()) return c.reply.Nil();
    return c.reply.Value(c.session.name);
  }
  if (EqualsIgnoringCase(sub, "SETNAME") || EqualsIgnoringCase(sub, "GETNAME")) {
    return ReplyWrongArgumentCount(c);
  }
  // At most 64 bytes of the client's word are quoted, which bounds the reply however long the word
  // was.
  c.reply.Error("ERR unknown CLIENT subcommand '" + sub.substr(0, 64) +
                "': try CLIENT SETNAME name or CLIENT GETNAME");
}

void Quit(CommandContext& c) {
  c.reply.Ok();
  c.session.closeAfterReply = true;
}

// Serves both SAVE and BGSAVE; the extra word that BGSAVE may carry is not looked at.
void Save(CommandContext& c) {
  c.reply.Error("ERR this server keeps nothing on disk: its data lives in memory only");
}

void Help(CommandContext& c) {
  if (c.args.size() == 1) return c.reply.Simple(kHelpText);
  if (EqualsIgnoringCase(c.args[1], "EMAIL")) return c.reply.Simple(kEmailHelpText);
  c.reply.Error("ERR unknown help topic '" + c.args[1] + "': try HELP or HELP EMAIL");
}

// The two numbers are the least and the most words, name included, with -1 for no upper bound:
// AUTH with 2 and 3 takes "AUTH password" and "AUTH user password". Widening a range means
// checking that the handler copes with the new sizes.
constexpr std::array kCommands{
    CommandDefinition{"PING", 1, 2, Ping},     CommandDefinition{"ECHO", 2, 2, Echo},
    CommandDefinition{"AUTH", 2, 3, Auth},     CommandDefinition{"QUIT", 1, -1, Quit},
    CommandDefinition{"SELECT", 2, 2, Select}, CommandDefinition{"CLIENT", 2, 3, Client},
    CommandDefinition{"SAVE", 1, 1, Save},     CommandDefinition{"BGSAVE", 1, 2, Save},
    CommandDefinition{"HELP", 1, 2, Help},
};

}  // namespace

std::span<const CommandDefinition> ServerCommands() {
  return kCommands;
}

}  // namespace tarvish::devserver
