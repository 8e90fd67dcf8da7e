// How the development server keeps unsent replies in bounds: it stops reading a client that
// does not take its replies, and serves everyone else meanwhile; it closes a client whose
// unsent replies pass the output limit, and the clients holding the most once the replies of
// all of them pass the total bound; and a client that writes a whole batch before it reads
// still gets every reply.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "DevServer.h"
#include "ProcessStatus.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

// A failing case is shown by its name.
using tarvish::testing::PrintTo;

using namespace std::chrono_literals;

// Above this many unsent bytes the server reads no more from a client.
constexpr std::size_t kPauseBound = std::size_t{1024} * 1024;
// What the allocator and the input buffers add to it. The sanitizers' allocators keep freed
// blocks for a while and shadow the memory in use, so they add more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVISH_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVISH_SANITIZED_BUILD 1
#endif
#endif
#ifdef TARVISH_SANITIZED_BUILD
constexpr std::size_t kMargin = std::size_t{32} * 1024 * 1024;
#else
constexpr std::size_t kMargin = std::size_t{4} * 1024 * 1024;
#endif

constexpr int kBatchLines = 400;
constexpr std::string_view kRangeLine = "LRANGE big 0 -1\r\n";

// Stores a list of 100 elements of 1000 bytes under "big" and returns the reply to LRANGE of
// it, about 100 KB: 400 of them in a batch are 40 MB of replies.
std::string StoreBigList(RawConnection& connection) {
  const std::string element(1000, 'x');
  std::string push;
  std::string reply = "*100\r\n";
  for (int i = 0; i < 100; ++i) {
    push += " " + element;
    reply += "+" + element + "\r\n";
    // Lines of 50 elements stay under the line limit.
    if (i % 50 == 49) {
      EXPECT_EQ(connection.Exchange("RPUSH big" + push), ":" + std::to_string(i + 1) + "\r\n");
      push.clear();
    }
  }
  return reply;
}

// Compares replies of many megabytes without printing them all when they differ.
void ExpectSameBytes(const std::string& actual, const std::string& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << "the bytes differ";
}

std::string Repeated(std::string_view text, int times) {
  std::string all;
  all.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) all.append(text);
  return all;
}

TEST(DevServerOutput, StopsReadingAClientThatDoesNotReadAndServesOthersMeanwhile) {
  DevServer server;
  RawConnection other(server.Port());
  const std::string reply = StoreBigList(other);
  const std::size_t peakBefore = StatusBytes("VmHWM", server.Pid());

  RawConnection batch(server.Port());
  batch.Send(Repeated(kRangeLine, kBatchLines));
  // A reply to the batch proves that the server has read it (the whole batch is one segment,
  // which one read takes). It sends only once it stops answering or has answered every line
  // read, so a server that does not pause has made all 40 MB of replies by then.
  const std::string first = batch.ReadReplies(1);
  EXPECT_EQ(other.Exchange("PING"), "+PONG\r\n");
  EXPECT_LT(StatusBytes("VmHWM", server.Pid()) - peakBefore, kPauseBound + kMargin);

  // Throttled, not dropped: every reply comes, in order, once the client reads.
  ExpectSameBytes(first + batch.ReadReplies(kBatchLines - 1), Repeated(reply, kBatchLines));
  EXPECT_EQ(batch.Exchange("PING"), "+PONG\r\n");
}

TEST(DevServerOutput, ClosesAClientWhoseUnsentRepliesPassTheOutputLimitWithOneLine) {
  DevServerOptions options;
  options.extraArgs = {"--output-limit", "65536"};
  options.captureStandardError = true;
  DevServer server(options);
  RawConnection other(server.Port());
  const std::string reply = StoreBigList(other);

  RawConnection batch(server.Port());
  batch.Send(Repeated(kRangeLine, kBatchLines));
  std::string errors;
  for (int wait = 0; wait < 1000 && errors.find('\n') == std::string::npos; ++wait) {
    std::this_thread::sleep_for(10ms);
    errors += server.ReadStandardError();
  }
  EXPECT_EQ(errors, "tarvish-devserver: closing the connection of 127.0.0.1 port " +
                        std::to_string(batch.LocalPort()) +
                        ": its unsent replies passed the output limit of 65536 bytes\n");
  // What the client still receives is its replies in order, as far as they got.
  const std::string received = batch.ReadUntilClosedOrReset();
  EXPECT_LT(received.size(), reply.size() * kBatchLines);
  ExpectSameBytes(received, Repeated(reply, kBatchLines).substr(0, received.size()));
  EXPECT_EQ(other.Exchange("PING"), "+PONG\r\n");
  EXPECT_EQ(server.ReadStandardError(), "");
}

// The reply to LRANGE of the first `count` elements of a list of elements of 1000 'x'.
std::string RangeReply(int count) {
  return "*" + std::to_string(count) + "\r\n" +
         Repeated("+" + std::string(1000, 'x') + "\r\n", count);
}

// Clients that never read, each asking for a large reply: the two larger ones first, within
// the bound together, then 18 smaller ones. The kernel's socket buffers take up to a few MB of
// each reply, so what the server holds per client is known only roughly; the larger replies
// are 6 MB longer than the smaller ones, more than those buffers take, so each larger one holds
// more than any smaller one.
TEST(DevServerOutput, ClosesTheClientsHoldingTheMostWhenAllTogetherPassTheTotalBound) {
  constexpr std::size_t kTotalBound = std::size_t{24} * 1024 * 1024;
  constexpr int kLarger = 12000;  // elements: replies of 12 MB
  constexpr int kSmaller = 6000;  // 6 MB
  constexpr int kLargerClients = 2;
  constexpr int kClients = 20;
  DevServerOptions options;
  options.extraArgs = {"--max-output-total", std::to_string(kTotalBound)};
  options.captureStandardError = true;
  DevServer server(options);
  RawConnection other(server.Port());
  std::string push = "RPUSH big";
  for (int i = 0; i < 50; ++i) push += " " + std::string(1000, 'x');
  for (int pushed = 50; pushed <= kLarger; pushed += 50) {
    ASSERT_EQ(other.Exchange(push), ":" + std::to_string(pushed) + "\r\n");
  }
  const std::size_t peakBefore = StatusBytes("VmHWM", server.Pid());

  // A request has been answered once the first bytes of its reply arrive.
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server.Port()));
    const int elements = i < kLargerClients ? kLarger : kSmaller;
    clients.back()->Send("LRANGE big 0 " + std::to_string(elements - 1) + "\r\n");
    clients.back()->WaitUntilReadable();
    EXPECT_EQ(other.Exchange("PING"), "+PONG\r\n");
  }
  // Past the bound only while one reply is being made, by that reply.
  // (Not under a sanitizer: its allocator keeps up to 256 MB of freed blocks, and the server
  // frees many here.)
#ifndef TARVISH_SANITIZED_BUILD
  EXPECT_LT(StatusBytes("VmHWM", server.Pid()) - peakBefore,
            kTotalBound + RangeReply(kLarger).size() + kMargin);
#else
  static_cast<void>(peakBefore);
#endif

  // One line for each client closed, in the order of closing: the larger ones before any
  // smaller one.
  std::map<std::uint16_t, int> byPort;
  for (int i = 0; i < kClients; ++i) byPort[clients[static_cast<std::size_t>(i)]->LocalPort()] = i;
  const std::string prefix = "tarvish-devserver: closing the connection of 127.0.0.1 port ";
  const std::string suffix =
      ": the replies held for all clients passed the total bound of 25165824 bytes, and it "
      "held the most";
  std::vector<int> closed;
  int largerClosed = 0;
  std::istringstream lines(server.ReadStandardError());
  for (std::string line; std::getline(lines, line);) {
    const auto port = line.starts_with(prefix) ? std::stoi(line.substr(prefix.size())) : -1;
    ASSERT_TRUE(byPort.contains(static_cast<std::uint16_t>(port))) << line;
    const int index = byPort[static_cast<std::uint16_t>(port)];
    EXPECT_EQ(line, prefix + std::to_string(port) + suffix);
    EXPECT_TRUE(index < kLargerClients || largerClosed == kLargerClients) << line;
    largerClosed += index < kLargerClients ? 1 : 0;
    closed.push_back(index);
  }
  EXPECT_FALSE(closed.empty());

  // A closed client gets a part of its reply; every other one the whole, and is served on.
  for (int i = 0; i < kClients; ++i) {
    RawConnection& client = *clients[static_cast<std::size_t>(i)];
    const std::string reply = RangeReply(i < kLargerClients ? kLarger : kSmaller);
    if (std::find(closed.begin(), closed.end(), i) == closed.end()) {
      ExpectSameBytes(client.ReadReplies(1), reply);
      EXPECT_EQ(client.Exchange("PING"), "+PONG\r\n");
      continue;
    }
    const std::string received = client.ReadUntilClosedOrReset();
    EXPECT_LT(received.size(), reply.size());
    ExpectSameBytes(received, reply.substr(0, received.size()));
  }
}

// A client that writes its whole batch before reading a reply, whose replies together pass
// the bound above which the server stops reading.
struct Batch {
  std::string name;
  std::vector<std::string> setup;  // lines answered before the batch
  std::string line;                // sent `count` times in one write
  int count;
  std::string reply;  // to each line
};

class DevServerLargeBatch : public ::testing::TestWithParam<Batch> {};

TEST_P(DevServerLargeBatch, GetsEveryReplyWhenWrittenWholeBeforeReading) {
  const Batch& batch = GetParam();
  DevServer server;
  RawConnection connection(server.Port());
  for (const std::string& line : batch.setup) {
    connection.Send(line + "\r\n");
    connection.ReadReplies(1);
  }
  connection.Send(Repeated(batch.line + "\r\n", batch.count));
  ExpectSameBytes(connection.ReadReplies(static_cast<std::size_t>(batch.count)),
                  Repeated(batch.reply, batch.count));
}

Batch ManyGets() {
  const std::string value(300, 'v');
  return {"TenThousandGetsOf300Bytes", {"SET k " + value}, "GET k", 10000, "+" + value + "\r\n"};
}

// LRANGE of 50,000 elements of 20 bytes: 1.15 MB per reply, pushed in lines of 2,500.
Batch BigRanges() {
  const std::string element(20, 'e');
  std::vector<std::string> pushes;
  std::string reply = "*50000\r\n";
  for (int i = 0; i < 50000; ++i) {
    if (i % 2500 == 0) pushes.emplace_back("RPUSH l");
    pushes.back() += " " + element;
    reply += "+" + element + "\r\n";
  }
  return {"LrangeOf50000Elements", pushes, "LRANGE l 0 -1", 4, reply};
}

INSTANTIATE_TEST_SUITE_P(Batches, DevServerLargeBatch, ::testing::Values(ManyGets(), BigRanges()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace tarvish::testing
