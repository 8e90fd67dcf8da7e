// The reply form of every command, exact to the byte, over a real connection.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"
#include "Reply.h"

namespace tarvish::testing {
namespace {

constexpr auto kWrongType =
    "-WRONGTYPE Operation against a key holding the wrong kind of value\r\n";
constexpr auto kNotInteger = "-ERR value is not an integer or out of range\r\n";

// One line sent and the reply expected for it; the steps of a script share one store.
struct Step {
  std::string line;
  std::string reply;
};

// A KEYS reply with its keys in byte order: the server lists them in its table's order, which
// differs from one process to the next. Takes the '+' form (keys separated by LF) and the
// array of bulk strings; anything else comes back as it is.
std::string InByteOrder(const std::string& reply) {
  std::vector<std::string> keys;
  std::string sorted;
  if (reply.starts_with('+') && reply.ends_with("\r\n")) {
    const std::string_view body = std::string_view(reply).substr(1, reply.size() - 3);
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(body.find('\n', start), body.size());
      keys.emplace_back(body.substr(start, end - start));
      if (end == body.size()) break;
      start = end + 1;
    }
    std::sort(keys.begin(), keys.end());
    sorted = "+";
    for (std::size_t i = 0; i < keys.size(); ++i) sorted += (i > 0 ? "\n" : "") + keys[i];
    return sorted + "\r\n";
  }
  if (!reply.starts_with('*')) return reply;
  // Each element "$<length>" CR LF, its bytes, CR LF, kept whole.
  const std::size_t header = reply.find("\r\n") + 2;
  for (std::size_t at = header; at < reply.size();) {
    const std::size_t lengthEnd = reply.find("\r\n", at);
    if (reply[at] != '$' || lengthEnd == std::string::npos) return reply;
    const std::size_t end = lengthEnd + 2 + std::stoul(reply.substr(at + 1)) + 2;
    keys.push_back(reply.substr(at, end - at));
    at = end;
  }
  std::sort(keys.begin(), keys.end());
  sorted = reply.substr(0, header);
  for (const std::string& key : keys) sorted += key;
  return sorted;
}

// The reply to `line`; to a KEYS line, with its keys in byte order.
std::string ReplyTo(RawConnection& connection, const std::string& line) {
  const std::string reply = connection.Exchange(line);
  return line.starts_with("KEYS") ? InByteOrder(reply) : reply;
}

class CommandReplies : public ::testing::Test {
 protected:
  void Run(const std::vector<Step>& script) {
    RawConnection connection(server_.Port());
    for (const Step& step : script) {
      SCOPED_TRACE(step.line);
      EXPECT_EQ(ReplyTo(connection, step.line), step.reply);
    }
  }

  DevServer server_;
};

TEST_F(CommandReplies, Strings) {
  Run({
      {"SET greeting \"hello world\"", "+OK\r\n"},
      {"GET greeting", "+hello world\r\n"},
      {"set greeting again", "+OK\r\n"},
      {"GET greeting", "+again\r\n"},
      {"SET empty \"\"", "+OK\r\n"},
      {"GET empty", "+\r\n"},
      {"GET missing", "$-1\r\n"},
      {"SEXISTS greeting", ":1\r\n"},
      {"SEXISTS missing", ":0\r\n"},
      {"DEL greeting", ":1\r\n"},
      {"DEL greeting", ":0\r\n"},
      {"DEL empty missing empty", ":1\r\n"},
      // This server keeps no expiries, so SET takes no options.
      {"SET k v EX 100", "-ERR syntax error\r\n"},
      {"GET k", "$-1\r\n"},
  });
}

TEST_F(CommandReplies, Hashes) {
  Run({
      {"HSET user name Ann", ":1\r\n"},
      {"HSET user name Bea", ":0\r\n"},
      {"HSET user age 7 city Oslo name Cy", ":2\r\n"},
      {"HGET user name", "+Cy\r\n"},
      {"HGET user missing", "$-1\r\n"},
      {"HGET nobody name", "$-1\r\n"},
      {"HEXISTS user age", ":1\r\n"},
      {"HEXISTS user missing", ":0\r\n"},
      {"HEXISTS nobody age", ":0\r\n"},
      // Fields stay in the order they were first set; an update keeps the place.
      {"HGETALL user", "*6\r\n+name\r\n+Cy\r\n+age\r\n+7\r\n+city\r\n+Oslo\r\n"},
      {"HDEL user age missing", ":1\r\n"},
      {"HSET user age 8", ":1\r\n"},
      {"HGETALL user", "*6\r\n+name\r\n+Cy\r\n+city\r\n+Oslo\r\n+age\r\n+8\r\n"},
      {"HGETALL nobody", "*0\r\n"},
      {"HMSET conf a 1 b \"\"", "+OK\r\n"},
      {"HGETALL conf", "*4\r\n+a\r\n+1\r\n+b\r\n+\r\n"},
      {"HMSET conf a", "-ERR wrong number of arguments for 'hmset' command\r\n"},
      {"HMSET conf", "-ERR wrong number of arguments for 'hmset' command\r\n"},
      {"HSET conf a 1 b", "-ERR wrong number of arguments for 'hset' command\r\n"},
      {"HASKEY conf", ":1\r\n"},
      // A hash that loses its last field is gone.
      {"HDEL conf a b", ":2\r\n"},
      {"HASKEY conf", ":0\r\n"},
      {"HDEL conf a", ":0\r\n"},
  });
}

TEST_F(CommandReplies, Lists) {
  Run({
      // LPUSH puts each value at the head in turn, so the last one ends up first.
      {"LPUSH l b a", ":2\r\n"},
      {"RPUSH l c d", ":4\r\n"},
      {"LRANGE l 0 -1", "*4\r\n+a\r\n+b\r\n+c\r\n+d\r\n"},
      {"LLEN l", ":4\r\n"},
      {"LLEN missing", ":0\r\n"},
      {"LINDEX l 0", "+a\r\n"},
      {"LINDEX l -1", "+d\r\n"},
      {"LINDEX l 4", "$-1\r\n"},
      {"LINDEX missing 0", "$-1\r\n"},
      {"LGET l", "*4\r\n+a\r\n+b\r\n+c\r\n+d\r\n"},
      {"LGET l -2", "+c\r\n"},
      {"LGET l 9", "$-1\r\n"},
      {"LGET missing", "*0\r\n"},
      {"LSET l 1 B", "+OK\r\n"},
      {"LSET l -1 D", "+OK\r\n"},
      {"LSET l 4 x", "-ERR index out of range\r\n"},
      {"LSET missing 0 x", "-ERR no such key\r\n"},
      {"LRANGE l 0 -1", "*4\r\n+a\r\n+B\r\n+c\r\n+D\r\n"},
      {"LPOP l", "+a\r\n"},
      {"RPOP l", "+D\r\n"},
      {"LEXISTS l", ":1\r\n"},
      {"LTRIM l 0 0", "+OK\r\n"},
      {"LRANGE l 0 -1", "*1\r\n+B\r\n"},
      {"RPUSH l x B x", ":4\r\n"},
      {"LREM l 0 B", ":2\r\n"},
      {"LRANGE l 0 -1", "*2\r\n+x\r\n+x\r\n"},
      // A list that loses its last element is gone.
      {"LPOP l", "+x\r\n"},
      {"RPOP l", "+x\r\n"},
      {"LPOP l", "$-1\r\n"},
      {"LEXISTS l", ":0\r\n"},
      {"LTRIM missing 0 -1", "+OK\r\n"},
      {"LREM missing 0 x", ":0\r\n"},
      {"LPUSH l", "-ERR wrong number of arguments for 'lpush' command\r\n"},
  });
}

TEST_F(CommandReplies, ListPositionHonoursRankAndMaxlen) {
  Run({
      {"RPUSH l a b c a b c a", ":7\r\n"},
      {"LPOS l a", ":0\r\n"},
      {"LPOS l c", ":2\r\n"},
      {"LPOS l zz", "$-1\r\n"},
      {"LPOS missing a", "$-1\r\n"},
      {"LPOS l a RANK 1", ":0\r\n"},
      {"LPOS l a RANK 2", ":3\r\n"},
      {"LPOS l a RANK 3", ":6\r\n"},
      {"LPOS l a RANK 4", "$-1\r\n"},
      // A negative rank searches from the tail; the index still counts from the head.
      {"LPOS l a RANK -1", ":6\r\n"},
      {"LPOS l b RANK -1", ":4\r\n"},
      {"LPOS l b RANK -2", ":1\r\n"},
      {"LPOS l b RANK -3", "$-1\r\n"},
      // MAXLEN bounds how many elements are looked at, from where the search starts.
      {"LPOS l c MAXLEN 2", "$-1\r\n"},
      {"LPOS l c MAXLEN 3", ":2\r\n"},
      {"LPOS l a RANK 2 MAXLEN 3", "$-1\r\n"},
      {"LPOS l a RANK 2 MAXLEN 4", ":3\r\n"},
      {"LPOS l b RANK -1 MAXLEN 2", "$-1\r\n"},
      {"LPOS l b RANK -1 MAXLEN 3", ":4\r\n"},
      {"LPOS l a MAXLEN 0", ":0\r\n"},
      {"LPOS l a maxlen 0 rank -2", ":3\r\n"},
      {"LPOS l a RANK 0",
       "-ERR RANK can't be zero: use 1 to start from the first match, 2 from the second, or "
       "negative numbers to start from the end of the list\r\n"},
      {"LPOS l a MAXLEN -1", "-ERR MAXLEN can't be negative\r\n"},
      {"LPOS l a RANK x", kNotInteger},
      {"LPOS l a RANK", "-ERR syntax error\r\n"},
      {"LPOS l a COUNT 2", "-ERR syntax error\r\n"},
  });
}

// (The keys are compared in byte order; see InByteOrder.)
TEST_F(CommandReplies, KeysListsMatchingKeysInOneReplySeparatedByLf) {
  Run({
      {"KEYS *", "+\r\n"},
      {"SET user:1 a", "+OK\r\n"},
      {"HSET user:2 f v", ":1\r\n"},
      {"RPUSH user:10 x", ":1\r\n"},
      {"SET admin b", "+OK\r\n"},
      {"KEYS *", "+admin\nuser:1\nuser:10\nuser:2\r\n"},
      {"KEYS user:*", "+user:1\nuser:10\nuser:2\r\n"},
      {"KEYS user:?", "+user:1\nuser:2\r\n"},
      {"KEYS user:[12]", "+user:1\nuser:2\r\n"},
      {"KEYS user:[^1]", "+user:2\r\n"},
      {"KEYS *[x-z]*", "+\r\n"},
      {"KEYS *[a-d]?i*", "+admin\r\n"},
      {"KEYS a*", "+admin\r\n"},
      {"KEYS nothing*", "+\r\n"},
      {"DEL admin", ":1\r\n"},
      {"KEYS ad*", "+\r\n"},
      // Patterns of up to 4096 bytes are matched; longer ones are refused.
      {"KEYS user:1" + std::string(4090, '*'), "+user:1\nuser:10\r\n"},
      {"KEYS user:1" + std::string(4091, '*'), "-ERR pattern too long: at most 4096 bytes\r\n"},
  });
}

// With --bulk-replies every stored text (values, fields, elements, keys) goes out as a bulk
// string, KEYS as an array of them; statuses, integers, nils and errors keep their forms.
TEST(BulkCommandReplies, ValuesElementsAndKeysAreBulkStrings) {
  DevServerOptions options;
  options.extraArgs = {"--bulk-replies"};
  DevServer server(options);
  RawConnection connection(server.Port());
  const std::vector<Step> script = {
      {"KEYS *", "*0\r\n"},
      {"SET greeting \"hello world\"", "+OK\r\n"},
      {"GET greeting", "$11\r\nhello world\r\n"},
      {"SET empty \"\"", "+OK\r\n"},
      {"GET empty", "$0\r\n\r\n"},
      {"GET missing", "$-1\r\n"},
      {"SET crlf \"a\\r\\nb\"", "+OK\r\n"},
      {"GET crlf", "$4\r\na\r\nb\r\n"},
      {"HSET h name Ann", ":1\r\n"},
      {"HSET h \"\" \"\"", ":1\r\n"},
      {"HGET h name", "$3\r\nAnn\r\n"},
      {"HGET h nothing", "$-1\r\n"},
      {"HGETALL h", "*4\r\n$4\r\nname\r\n$3\r\nAnn\r\n$0\r\n\r\n$0\r\n\r\n"},
      {"RPUSH l a bc \"\"", ":3\r\n"},
      {"LRANGE l 0 -1", "*3\r\n$1\r\na\r\n$2\r\nbc\r\n$0\r\n\r\n"},
      {"LRANGE l 5 9", "*0\r\n"},
      {"LINDEX l 1", "$2\r\nbc\r\n"},
      {"LINDEX l 9", "$-1\r\n"},
      {"LPOP l", "$1\r\na\r\n"},
      {"RPOP l", "$0\r\n\r\n"},
      {"ECHO \"a b\"", "$3\r\na b\r\n"},
      {"PING", "+PONG\r\n"},
      {"KEYS *e*", "*2\r\n$5\r\nempty\r\n$8\r\ngreeting\r\n"},
      {"LLEN l", ":1\r\n"},
      {"GET h", kWrongType},
  };
  for (const Step& step : script) {
    SCOPED_TRACE(step.line);
    EXPECT_EQ(ReplyTo(connection, step.line), step.reply);
  }
}

TEST_F(CommandReplies, ServerCommands) {
  Run({
      {"PING", "+PONG\r\n"},
      {"ping \"hello there\"", "+hello there\r\n"},
      {"ECHO \"a b\"", "+a b\r\n"},
      {"SAVE", "-ERR this server keeps nothing on disk: its data lives in memory only\r\n"},
      {"BGSAVE", "-ERR this server keeps nothing on disk: its data lives in memory only\r\n"},
      {"AUTH secret", "-ERR Client sent AUTH, but no password is set\r\n"},
      {"HELP NOTHING", "-ERR unknown help topic 'NOTHING': try HELP or HELP EMAIL\r\n"},
  });
}

// HELP and HELP EMAIL: one '+' reply whose lines are separated by LF alone.
TEST_F(CommandReplies, HelpTextsAreOneSimpleReplyOfLfSeparatedLines) {
  RawConnection connection(server_.Port());
  for (const char* line : {"HELP", "help email"}) {
    SCOPED_TRACE(line);
    const std::string reply = connection.Exchange(line);
    ASSERT_GT(reply.size(), 3u);
    EXPECT_EQ(reply.front(), '+');
    EXPECT_EQ(reply.find("\r\n"), reply.size() - 2);
    EXPECT_NE(reply.find('\n'), reply.size() - 1);
  }
  const std::string help = connection.Exchange("HELP");
  for (const char* name :
       {"SET",     "GET",     "DEL",    "SEXISTS", "KEYS",  "HSET",  "HGET",  "HDEL",
        "HEXISTS", "HGETALL", "HMSET",  "HASKEY",  "LPUSH", "RPUSH", "LPOP",  "RPOP",
        "LLEN",    "LRANGE",  "LINDEX", "LSET",    "LPOS",  "LTRIM", "LREM",  "LGET",
        "LEXISTS", "PING",    "ECHO",   "AUTH",    "QUIT",  "SAVE",  "BGSAVE"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name << " is missing from HELP";
  }
}

TEST_F(CommandReplies, WrongKindOfValueIsRefused) {
  Run({
      {"SET s v", "+OK\r\n"},
      {"HSET h f v", ":1\r\n"},
      {"RPUSH l v", ":1\r\n"},
      {"GET h", kWrongType},
      {"GET l", kWrongType},
      {"HSET s f v", kWrongType},
      {"HMSET l f v", kWrongType},
      {"HGET s f", kWrongType},
      {"HDEL l f", kWrongType},
      {"HEXISTS s f", kWrongType},
      {"HGETALL l", kWrongType},
      {"LPUSH s v", kWrongType},
      {"RPUSH h v", kWrongType},
      {"LPOP s", kWrongType},
      {"RPOP h", kWrongType},
      {"LLEN s", kWrongType},
      {"LRANGE h 0 -1", kWrongType},
      {"LINDEX s 0", kWrongType},
      {"LSET h 0 v", kWrongType},
      {"LPOS s v", kWrongType},
      {"LTRIM h 0 -1", kWrongType},
      {"LREM s 0 v", kWrongType},
      {"LGET h", kWrongType},
      // The existence checks ask about one kind and answer 0 for the others.
      {"SEXISTS h", ":0\r\n"},
      {"HASKEY l", ":0\r\n"},
      {"LEXISTS s", ":0\r\n"},
      // Nothing was changed by the refused commands; SET replaces whatever a key holds.
      {"LRANGE l 0 -1", "*1\r\n+v\r\n"},
      {"SET l now-a-string", "+OK\r\n"},
      {"GET l", "+now-a-string\r\n"},
  });
}

// Replies are '+' lines: a key, field, value or element holding CR or LF (through the escapes of
// a quoted word) is refused and nothing is stored, and no reply echoes one, so that no stored
// text can be read back as several replies.
TEST_F(CommandReplies, LineBreaksInArgumentsAreRefusedAndNothingIsStored) {
  constexpr auto kRefused = "-ERR arguments holding CR or LF are refused: replies are + lines\r\n";
  Run({
      {"RPUSH l a", ":1\r\n"},
      {"HSET h f v", ":1\r\n"},
      {"SET \"k\\r\\n\" v", kRefused},
      {"SET k \"a\\r\\n+b\"", kRefused},
      {"SET k \"a\\nb\"", kRefused},
      {"SET k \"a\\rb\"", kRefused},
      {"SET k \"a\\x0D\\x0a\"", kRefused},
      {"HSET h f \"v\\n\"", kRefused},
      {"HSET h \"g\\r\" v", kRefused},
      {"HSET \"h\\n\" g v", kRefused},
      {"HMSET h g w e \"x\\r\\n\"", kRefused},
      {"LPUSH l \"x\\r\\n+y\"", kRefused},
      {"RPUSH l b \"x\\n\"", kRefused},
      {"RPUSH \"m\\r\" x", kRefused},
      {"LSET l 0 \"x\\r\\n\"", kRefused},
      {"PING \"a\\r\\n+b\"", kRefused},
      {"ECHO \"a\\nb\"", kRefused},
      {"KEYS k*", "+\r\n"},
      {"KEYS m*", "+\r\n"},
      {"GET k", "$-1\r\n"},
      {"HGETALL h", "*2\r\n+f\r\n+v\r\n"},
      {"LRANGE l 0 -1", "*1\r\n+a\r\n"},
  });
}

// Whatever text a '+' reply is given, it is one line to its CR LF: a CR in it becomes a blank
// (a lone LF ends no line and stays, as in the help texts).
TEST(SimpleReply, IsOneLineWhateverItIsGiven) {
  devserver::OutputBuffer out;
  devserver::Reply(out).Simple("a\r\n+b\rc\nd\r");
  EXPECT_EQ(out.View(), "+a \n+b c\nd \r\n");
}

TEST_F(CommandReplies, BadCommandsGetErrorReplies) {
  Run({
      {"FROB x", "-ERR unknown command 'FROB'\r\n"},
      {"\"two words\"", "-ERR unknown command 'two words'\r\n"},
      {"\"a\\r\\nb\"", "-ERR unknown command 'a  b'\r\n"},
      {"GET", "-ERR wrong number of arguments for 'get' command\r\n"},
      {"Get a b", "-ERR wrong number of arguments for 'get' command\r\n"},
      {"HGET k", "-ERR wrong number of arguments for 'hget' command\r\n"},
      {"LRANGE k 0", "-ERR wrong number of arguments for 'lrange' command\r\n"},
      {"LGET k 0 1", "-ERR wrong number of arguments for 'lget' command\r\n"},
      {"PING a b", "-ERR wrong number of arguments for 'ping' command\r\n"},
      {"ECHO", "-ERR wrong number of arguments for 'echo' command\r\n"},
      {"RPUSH l a", ":1\r\n"},
      {"LRANGE l x 1", kNotInteger},
      {"LRANGE l 0 1.5", kNotInteger},
      {"LINDEX l \"\"", kNotInteger},
      {"LSET l one v", kNotInteger},
      {"LTRIM l 0 99999999999999999999", kNotInteger},
      {"LREM l many a", kNotInteger},
      {"LRANGE l 0 -1", "*1\r\n+a\r\n"},
  });
}

}  // namespace
}  // namespace tarvish::testing
