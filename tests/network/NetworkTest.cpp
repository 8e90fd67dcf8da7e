// Round trips with the development server on another host, over a link that delays, reorders
// the timing of and drops packets (netlab.sh builds it and runs these cases on the client host).
// Over loopback no packet is ever late or lost; here the replies of a long pipeline and of a
// reply of megabytes come in many pieces, after retransmissions, and must still be exactly the
// replies sent. No case measures time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "ConsoleProcess.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;

struct FarServer {
  std::string host;
  std::int32_t port = 0;
  std::string nftTable;  // "inet NAME": the client host's rules
};

// Where netlab.sh says the server is; nullopt when the case runs outside it.
std::optional<FarServer> FindFarServer() {
  const char* host = std::getenv("TARVISH_NET_HOST");
  const char* port = std::getenv("TARVISH_NET_PORT");
  const char* table = std::getenv("TARVISH_NET_NFT");
  if (host == nullptr || port == nullptr || table == nullptr) return std::nullopt;
  return FarServer{host, std::atoi(port), table};
}

#define REQUIRE_FAR_SERVER(server)                                            \
  const std::optional<FarServer> found = FindFarServer();                     \
  if (!found) GTEST_SKIP() << "runs on the client host that netlab.sh makes"; \
  const FarServer& server = *found

// Runs nft on the client host with these words.
void Nft(const std::string& words) {
  const std::string command = "nft " + words;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A value of `size` bytes that differs from every other one of the test's, so that a piece
// delivered twice or in the wrong place shows.
std::string PatternValue(std::size_t size, std::size_t seed) {
  std::string value(size, '\0');
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761U + 1U;
  for (char& c : value) {
    state = state * 1664525U + 1013904223U;
    c = static_cast<char>('a' + (state >> 24) % 26);
  }
  return value;
}

// Where two texts part, for a failure message that does not print megabytes.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return "first difference at byte " + std::to_string(at) + ": \"" + actual.substr(at, 40) +
         "\" instead of \"" + expected.substr(at, 40) + "\"";
}

TEST(LossyLink, PipelineOfTenThousandCommandsGetsEveryReplyInOrder) {
  REQUIRE_FAR_SERVER(server);
  TarvishClient client(server.host, server.port);
  client.SetPipelineMode(true);
  client.SetBatchSize(TarvishClient::kMaxBatchSize);
  // Pairs of SET and GET of the same key, so each GET's reply names its own command.
  std::string expected;
  std::string response;
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "pipe:" + std::to_string(i);
    const std::string value = "v" + std::to_string(i * 7919) + "-" + PatternValue(i % 40, i);
    EXPECT_EQ(client.ExecuteCommandArgv("SET", {key, value}), "+QUEUED\r\n");
    response = client.ExecuteCommandArgv("GET", {key});
    expected += "+OK\r\n+" + value + "\r\n";  // the server's simple-string form
  }
  EXPECT_EQ(client.GetQueuedCommandCount(), 0);
  // The 10,000th command filled the batch, so its call returned the replies of all of them.
  EXPECT_EQ(response.size(), expected.size());
  EXPECT_TRUE(response == expected) << FirstDifference(response, expected);
  EXPECT_EQ(client.ExecuteCommand("PING"), "+PONG\r\n");
  client.Dispose();
}

TEST(LossyLink, ValueOfFiveMegabytesArrivesWhole) {
  REQUIRE_FAR_SERVER(server);
  TarvishClient client(server.host, server.port);
  // The server takes lines of up to 64 KiB, so the value is a list of 84 such pieces: it goes
  // out in one pipelined write of 5 MB and comes back as one reply of 5 MB.
  constexpr std::size_t kPieces = 84;
  constexpr std::size_t kPieceSize = 60000;
  std::vector<std::string> pieces;
  client.ExecuteCommandArgv("DEL", {"big"});
  client.SetPipelineMode(true);
  for (std::size_t i = 0; i < kPieces; ++i) {
    pieces.push_back(PatternValue(kPieceSize, i));
    client.ExecuteCommandArgv("RPUSH", {"big", pieces.back()});
  }
  std::string pushed;
  for (std::size_t i = 1; i <= kPieces; ++i) pushed += ":" + std::to_string(i) + "\r\n";
  EXPECT_EQ(client.ProcessCommandQueue(), pushed);
  client.SetPipelineMode(false);
  const std::vector<std::string> back = client.ListRange("big", 0, -1);
  ASSERT_EQ(back.size(), kPieces);
  for (std::size_t i = 0; i < kPieces; ++i) {
    EXPECT_TRUE(back[i] == pieces[i])
        << "piece " << i << ", " << FirstDifference(back[i], pieces[i]);
  }
  client.Dispose();
}

TEST(PartitionedLink, ReplyCutInTheMiddleGivesTheTimeOut) {
  REQUIRE_FAR_SERVER(server);
  TarvishClient client(server.host, server.port);
  client.ExecuteCommandArgv("DEL", {"cut"});
  client.SetPipelineMode(true);
  for (std::size_t i = 0; i < 40; ++i) {
    client.ExecuteCommandArgv("RPUSH", {"cut", PatternValue(60000, i)});
  }
  client.ProcessCommandQueue();
  client.SetPipelineMode(false);
  // From the first megabyte of the reply on, nothing more reaches the client: the link breaks
  // in the middle of a reply of 2.4 MB.
  Nft("add rule " + server.nftTable + " partition tcp sport " + std::to_string(server.port) +
      " quota over 1 mbytes drop");
  client.SetCommandTimeout(3s);
  try {
    client.ExecuteCommand("LRANGE", {"cut", "0", "-1"});
    ADD_FAILURE() << "a reply arrived through the partition";
  } catch (const TimeoutError& error) {
    EXPECT_EQ(error.code(), std::error_code(ETIMEDOUT, std::system_category()));
    EXPECT_EQ(std::string(error.what()),
              "Timed out after 3000 ms waiting for the server; the command may have run on the "
              "server; connection closed: " +
                  std::error_code(ETIMEDOUT, std::system_category()).message());
  }
  EXPECT_FALSE(client.IsConnected());
  Nft("flush chain " + server.nftTable + " partition");
  // Once healed, the server is there for a new connection.
  TarvishClient again(server.host, server.port);
  EXPECT_EQ(again.ExecuteCommand("PING"), "+PONG\r\n");
  again.Dispose();
}

// With keepalive on, a peer that went silent is found by the system: the command gets the
// connection's error (ETIMEDOUT from the socket, after the keepalive bound of 1 + 1 * 2
// seconds), not the command time-out, which is far longer here.
TEST(PartitionedLink, KeepaliveFindsTheSilentPeerBeforeTheCommandTimeOut) {
  REQUIRE_FAR_SERVER(server);
  ConnectionSettings settings;
  settings.host = server.host;
  settings.port = server.port;
  settings.commandTimeout = 20s;
  settings.keepalive.idle = 1s;
  settings.keepalive.interval = 1s;
  settings.keepalive.count = 2;
  TarvishClient client(settings);
  EXPECT_EQ(client.ExecuteCommand("PING"), "+PONG\r\n");
  Nft("add rule " + server.nftTable + " partition drop");
  try {
    client.ExecuteCommand("PING");
    ADD_FAILURE() << "a reply arrived through the partition";
  } catch (const TimeoutError& error) {
    ADD_FAILURE() << "the command time-out ran out first: " << error.what();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ETIMEDOUT, std::system_category())) << error.what();
    EXPECT_TRUE(std::string(error.what()).starts_with("Failed to ")) << error.what();
  }
  EXPECT_FALSE(client.IsConnected());
  Nft("flush chain " + server.nftTable + " partition");
}

// The console with --reconnect over a link that breaks and heals: the command cut off by the
// partition shows the time-out, and once the link is back the next line connects again and
// runs.
TEST(PartitionedLink, ConsoleReconnectsOnceTheLinkHeals) {
  REQUIRE_FAR_SERVER(server);
  const std::string address = server.host + ":" + std::to_string(server.port);
  ConsoleProcess console({"--host", server.host, "--port", std::to_string(server.port), "--timeout",
                          "2", "--reconnect"});
  console.Write("\nPING\n");  // no password, then a first command
  std::string output = console.ReadUntil("> +PONG\n");
  Nft("add rule " + server.nftTable + " partition drop");
  console.Write("GET k\n");
  output = console.ReadUntil("Error: Timed out after 2000 ms", output.size());
  Nft("flush chain " + server.nftTable + " partition");
  console.Write("PING\n");
  output = console.ReadUntil("+PONG\n", output.size());
  EXPECT_NE(output.find("> Error: Timed out after 2000 ms waiting for the server; the command may "
                        "have run on the server; connection closed: " +
                        std::system_category().message(ETIMEDOUT) +
                        "\n> Reconnected to server at " + address + ".\n+PONG\n"),
            std::string::npos)
      << output;
  console.Write("EXIT\n");
  console.Finish();
  EXPECT_EQ(console.ExitStatus(), 1);  // a command failed on the way
}

}  // namespace
}  // namespace tarvish::testing
