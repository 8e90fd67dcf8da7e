// The console's operator modes against the development server: walking the keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "ConsoleProcess.h"
#include "DevServer.h"

namespace tarvish::testing {
namespace {

// Stores `count` keys "key:<i>" in one pipelined run.
void StoreKeys(std::uint16_t port, int count) {
  TarvishClient client("127.0.0.1", port);
  client.SetBatchSize(1000);
  client.SetPipelineMode(true);
  for (int i = 0; i < count; ++i) client.Command({"SET", "key:" + std::to_string(i), "v"});
  client.ProcessCommandQueueReplies();
}

std::vector<std::string> SortedLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each key once, and with a pattern the matching ones once: the sorted lines are exactly the
// sorted keys, so a key missed or written twice shows.
TEST(ConsoleScan, EveryKeyOnceWithAndWithoutAPattern) {
  DevServer server;
  constexpr int kKeys = 100000;
  StoreKeys(server.Port(), kKeys);
  std::vector<std::string> all;
  std::vector<std::string> matching;
  for (int i = 0; i < kKeys; ++i) {
    all.push_back("key:" + std::to_string(i));
    if (all.back().starts_with("key:12")) matching.push_back(all.back());
  }
  std::sort(all.begin(), all.end());
  std::sort(matching.begin(), matching.end());
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::vector<std::string> args;
    const std::vector<std::string>& keys;
  };
  const Case cases[] = {
      {{"-p", port, "--scan"}, all},
      {{"-p", port, "--scan", "--pattern", "key:12*", "--count", "500"}, matching},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ConsoleRun run = RunConsoleCapturingErrors(c.args, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.output.ends_with('\n'));
    EXPECT_EQ(SortedLines(run.output), c.keys);
  }
}

// --pipe counts every reply and every error reply, in both input forms and with a window that
// does not divide the count; any error reply makes the status 1. The stored values show that
// the commands ran, the last window's included.
TEST(ConsolePipe, CountsRepliesAndErrorReplies) {
  DevServer server;
  constexpr int kLines = 100000;
  std::string lines;
  std::string arrays;
  for (int i = 0; i < kLines; ++i) {
    const std::string key = "k:" + std::to_string(i);
    // One line in a thousand is wrong: an unknown command, or SET without its value.
    if (i % 1000 == 7) {
      lines += "FROB " + key + "\n";
    } else if (i % 1000 == 9) {
      lines += "SET " + key + "\r\n\n";
    } else if (i % 1000 == 11) {
      lines += "PING\r";
    } else {
      lines += "SET " + key + " \"v " + key + "\"\n";
    }
    arrays +=
        "*3\r\n$3\r\nSET\r\n$" + std::to_string(key.size()) + "\r\n" + key + "\r\n$1\r\nw\r\n";
  }
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::vector<std::string> args;
    const std::string& input;
    std::string summary;
    int exitStatus;
    std::string last;  // the reply to GET k:99999 afterwards
  };
  const Case cases[] = {
      {{"-p", port, "--pipe"},
       lines,
       "Sent 100000 commands: 100000 replies, 200 errors.\n",
       1,
       "v k:99999"},
      {{"-p", port, "--pipe", "--pipe-window", "7"},
       arrays,
       "Sent 100000 commands: 100000 replies, 0 errors.\n",
       0,
       "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ConsoleRun run = RunConsoleCapturingErrors(c.args, c.input);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, c.summary);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    TarvishClient client("127.0.0.1", server.Port());
    EXPECT_EQ(client.Command({"GET", "k:99999"}).Bytes(), c.last);
    EXPECT_EQ(client.Command({"GET", "k:9"}).Kind(),
              c.exitStatus == 0 ? ReplyKind::Status : ReplyKind::Nil);
  }
}

// Input that is no RESP array, or ends inside one, is reported; what went before was sent.
TEST(ConsolePipe, RefusesBrokenRespInput) {
  DevServer server;
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::string input;
    std::string summary;
    std::string error;
  };
  const Case cases[] = {
      {"*1\r\n$4\r\nPING\r\n*2\r\n$3\r\nGET\r\n$1\r\nk", "Sent 1 commands: 1 replies, 0 errors.\n",
       "Error: Input command 2 is no RESP array of bulk strings: the input ends inside it\n"},
      {"*1\r\n:4\r\n", "Sent 0 commands: 0 replies, 0 errors.\n",
       "Error: Input command 1 is no RESP array of bulk strings: \":4\" is no header of a bulk "
       "string\n"},
      {"*0\r\n", "Sent 0 commands: 0 replies, 0 errors.\n",
       "Error: Input command 1 is no RESP array of bulk strings: \"*0\" is no header of an array "
       "of 1 or more elements\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const ConsoleRun run = RunConsoleCapturingErrors({"-p", port, "--pipe"}, c.input);
    EXPECT_EQ(run.output, c.summary);
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(run.exitStatus, 1);
  }
}

}  // namespace
}  // namespace tarvish::testing
