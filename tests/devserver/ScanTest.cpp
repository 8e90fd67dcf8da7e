// SCAN: the walk over the keys, one step per call, over a real connection.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

// One SCAN reply: the next cursor and the keys. Fails the test on any other form.
struct Step {
  std::uint64_t cursor = 0;
  std::vector<std::string> keys;
};

std::string ReadLine(const std::string& reply, std::size_t& at) {
  const std::size_t end = reply.find("\r\n", at);
  EXPECT_NE(end, std::string::npos) << reply;
  const std::string line = reply.substr(at, end - at);
  at = end + 2;
  return line;
}

std::string ReadBulk(const std::string& reply, std::size_t& at) {
  const std::string header = ReadLine(reply, at);
  EXPECT_TRUE(header.starts_with('$')) << reply;
  const std::size_t length = std::stoul(header.substr(1));
  const std::string value = reply.substr(at, length);
  at += length;
  EXPECT_EQ(ReadLine(reply, at), "") << reply;
  return value;
}

Step ReadStep(const std::string& reply) {
  std::size_t at = 0;
  Step step;
  EXPECT_EQ(ReadLine(reply, at), "*2") << reply;
  step.cursor = std::stoull(ReadBulk(reply, at));
  const std::string count = ReadLine(reply, at);
  EXPECT_TRUE(count.starts_with('*')) << reply;
  for (std::size_t i = std::stoul(count.substr(1)); i > 0; --i) {
    step.keys.push_back(ReadBulk(reply, at));
  }
  EXPECT_EQ(at, reply.size()) << reply;
  return step;
}

// Keys added and removed between the steps, with the table growing many times over: each key
// present for the whole walk comes exactly once, and nothing comes that was never there.
TEST(Scan, EveryKeyPresentForTheWholeWalkComesExactlyOnce) {
  DevServer server;
  RawConnection connection(server.Port());
  std::string sets;
  for (int i = 0; i < 2000; ++i) {
    sets += "SET stays:" + std::to_string(i) + " v\r\nSET goes:" + std::to_string(i) + " v\r\n";
  }
  connection.Send(sets);
  connection.ReadReplies(4000);
  std::map<std::string, int> seen;
  std::uint64_t cursor = 0;
  int round = 0;
  do {
    const Step step = ReadStep(connection.Exchange("SCAN " + std::to_string(cursor) + " COUNT 40"));
    for (const std::string& key : step.keys) ++seen[key];
    cursor = step.cursor;
    // Growth between the steps: the table (4,000 keys at first) is rehashed during the walk.
    std::string changes;
    for (int i = 0; i < 30; ++i) {
      changes += "SET new:" + std::to_string(round) + ":" + std::to_string(i) + " v\r\n";
    }
    for (int i = round * 20; i < round * 20 + 20 && i < 2000; ++i) {
      changes += "DEL goes:" + std::to_string(i) + "\r\n";
    }
    connection.Send(changes);
    connection.ReadReplies(30 + (round < 100 ? 20 : 0));
    ++round;
  } while (cursor != 0);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(seen["stays:" + std::to_string(i)], 1) << i;
  }
  for (const auto& [key, count] : seen) {
    EXPECT_EQ(count, 1) << key;
    EXPECT_TRUE(key.starts_with("stays:") || key.starts_with("goes:") || key.starts_with("new:"))
        << key;
  }
}

TEST(Scan, MatchCountAndRefusals) {
  DevServer server;
  RawConnection connection(server.Port());
  struct Case {
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {"SCAN 0", "*2\r\n$1\r\n0\r\n*0\r\n"},
      {"SET user:1 v", "+OK\r\n"},
      {"scan 0 match user:? count 100", "*2\r\n$1\r\n0\r\n*1\r\n$6\r\nuser:1\r\n"},
      {"SCAN 0 MATCH admin*", "*2\r\n$1\r\n0\r\n*0\r\n"},
      {"SCAN 18446744073709551615", "*2\r\n$1\r\n0\r\n*0\r\n"},
      {"SCAN 18446744073709551616", "-ERR invalid cursor\r\n"},
      {"SCAN -1", "-ERR invalid cursor\r\n"},
      {"SCAN 0 COUNT 0", "-ERR syntax error\r\n"},
      {"SCAN 0 COUNT x", "-ERR value is not an integer or out of range\r\n"},
      {"SCAN 0 MATCH", "-ERR syntax error\r\n"},
      {"SCAN 0 TYPE string", "-ERR syntax error\r\n"},
      {"SCAN 0 MATCH " + std::string(4097, '*'), "-ERR pattern too long: at most 4096 bytes\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(connection.Exchange(c.line), c.reply);
  }
}

// COUNT is how many keys a step looks at: with 10 keys and COUNT 3, a walk takes several steps,
// each but the last with at least 3 keys, and ends on cursor 0 with all of them.
TEST(Scan, AStepLooksAtCountKeys) {
  DevServer server;
  RawConnection connection(server.Port());
  for (int i = 0; i < 10; ++i) connection.Exchange("SET k" + std::to_string(i) + " v");
  std::set<std::string> keys;
  int steps = 0;
  std::uint64_t cursor = 0;
  do {
    const Step step = ReadStep(connection.Exchange("SCAN " + std::to_string(cursor) + " COUNT 3"));
    if (step.cursor != 0) {
      EXPECT_GE(step.keys.size(), 3U);
    }
    keys.insert(step.keys.begin(), step.keys.end());
    cursor = step.cursor;
    ++steps;
  } while (cursor != 0);
  EXPECT_EQ(keys.size(), 10U);
  EXPECT_GE(steps, 2);
  EXPECT_LE(steps, 4);
}

}  // namespace
}  // namespace tarvish::testing
