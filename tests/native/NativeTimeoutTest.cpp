// The time-outs and the last error of the C interface, through the header as a C caller uses
// it: the create with a connect time-out, the command time-out of a handle, and the message
// that tells why a call returned its neutral value. The only timing checks are upper bounds of
// the time-out plus a generous slack.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#include <tarvish.h>

#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "NativeRender.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvish::testing::FakeServer;
using tarvish::testing::FullBacklogPort;
using tarvish::testing::RefusingPort;
using tarvish::testing::Step;

constexpr auto kSlack = 3s;

using tarvish::testing::LastErrorText;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(NativeTimeout, CreateWithAConnectTimeOutGivesNullWhenTheListenerDropsRequests) {
  const FullBacklogPort port;
  const auto start = Clock::now();
  EXPECT_EQ(NativeCreateClientWithTimeout(nullptr, port.Port(), 300), nullptr);
  EXPECT_LT(Clock::now() - start, 300ms + kSlack);
  const std::string error = LastErrorText();
  EXPECT_TRUE(Contains(error, "Timed out connecting to 127.0.0.1:" + std::to_string(port.Port())))
      << error;
  EXPECT_EQ(LastErrorText(), error) << "reading the last error changes it";
  EXPECT_EQ(NativeCreateClientWithTimeout(nullptr, port.Port(), -1), nullptr);
  EXPECT_EQ(LastErrorText(), "Time-out must not be negative");
}

TEST(NativeTimeout, CommandTimeOutClosesTheConnectionForGood) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n"), Step::Lines(1), Step::Silent()});
  void* client = NativeCreateClientWithTimeout("localhost", server.Port(), 5000);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(LastErrorText(), "NULL");
  EXPECT_FALSE(NativeSetCommandTimeout(client, -5));
  EXPECT_EQ(LastErrorText(), "Time-out must not be negative");
  EXPECT_TRUE(NativeSetCommandTimeout(client, 200));
  EXPECT_EQ(LastErrorText(), "NULL");
  EXPECT_TRUE(NativeStringSet(client, "k", "v"));
  const auto start = Clock::now();
  EXPECT_EQ(NativeStringGet(client, "k"), nullptr);
  EXPECT_LT(Clock::now() - start, 200ms + kSlack);
  EXPECT_TRUE(Contains(LastErrorText(), "may have run on the server")) << LastErrorText();
  EXPECT_EQ(NativeDelete(client, "k"), 0);
  EXPECT_EQ(LastErrorText(), "Not connected to server");
  DestroyClient(client);
  EXPECT_EQ(server.WaitForReceived(16), "SET k v\r\nGET k\r\n");
}

// A time-out of the call's own: negative refused with nothing sent, 0 none for this call
// although the command time-out would run out, a short one ends the call with the time-out.
TEST(NativeTimeout, CommandWithTimeoutReplacesTheCommandTimeOutForOneCall) {
  FakeServer server({Step::Lines(1), Step::Pause(400ms), Step::Send("$-1\r\n"), Step::Lines(1),
                     Step::Silent()});
  void* client = CreateClient("127.0.0.1", server.Port());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(NativeSetCommandTimeout(client, 200));
  const char* get[] = {"GET", "k"};
  EXPECT_EQ(NativeCommandWithTimeout(client, 2, get, nullptr, -1), nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT);
  EXPECT_EQ(LastErrorText(), "Time-out must not be negative");
  NativeReply* reply = NativeCommandWithTimeout(client, 2, get, nullptr, 0);
  ASSERT_NE(reply, nullptr) << LastErrorText();
  EXPECT_EQ(reply->kind, TARVISH_REPLY_NIL);
  NativeFreeReply(reply);
  const char* blpop[] = {"BLPOP", "q", "1"};
  EXPECT_EQ(NativeCommandWithTimeout(client, 3, blpop, nullptr, 100), nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_TIMEOUT);
  EXPECT_TRUE(Contains(LastErrorText(), "Timed out after 100 ms")) << LastErrorText();
  EXPECT_EQ(server.WaitForReceived(18), "GET k\r\nBLPOP q 1\r\n");
  DestroyClient(client);
}

TEST(NativeLastError, TellsWhyACallGaveItsNeutralValue) {
  const RefusingPort refusing;
  EXPECT_EQ(CreateClient(nullptr, refusing.Port()), nullptr);
  EXPECT_TRUE(Contains(LastErrorText(), std::system_category().message(ECONNREFUSED)))
      << LastErrorText();
  EXPECT_EQ(CreateClient(nullptr, 70000), nullptr);
  EXPECT_EQ(LastErrorText(), "Port must be between 0 and 65535");

  FakeServer server({Step::Lines(1), Step::Send("$-1\r\n"), Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(LastErrorText(), "NULL");
  EXPECT_EQ(NativeExecuteCommand(client, "se\r\nt", "k"), nullptr);
  EXPECT_EQ(LastErrorText(), "Command must not contain CR, LF or NUL characters");
  EXPECT_FALSE(NativeHashMultiSet(client, "h", "odd"));
  EXPECT_EQ(LastErrorText(), "Field and value words must come in pairs");
  EXPECT_FALSE(NativeSetBatchSize(client, 0));
  EXPECT_EQ(LastErrorText(), "Batch size must be greater than 0");
  // A reply that matches no rule is no failure.
  char* missing = NativeStringGet(client, "missing");
  ASSERT_NE(missing, nullptr);
  NativeFreeString(missing);
  EXPECT_EQ(LastErrorText(), "NULL");
  // The free functions leave the last error alone.
  EXPECT_EQ(NativeGetQueuedCommandCount(reinterpret_cast<void*>(~std::uintptr_t{0})), 0);
  EXPECT_EQ(LastErrorText(), "No client has this handle");
  NativeFreeString(nullptr);
  EXPECT_EQ(LastErrorText(), "No client has this handle");
  DestroyClient(client);
  EXPECT_EQ(LastErrorText(), "NULL");
}

// Each thread has a last error of its own.
TEST(NativeLastError, IsKeptPerThread) {
  EXPECT_EQ(CreateClient(nullptr, -1), nullptr);
  std::string other;
  std::thread([&] {
    other = LastErrorText();
    EXPECT_EQ(NativeGetBatchSize(nullptr), 0);
  }).join();
  EXPECT_EQ(other, "NULL");
  EXPECT_EQ(LastErrorText(), "Port must be between 0 and 65535");
}

}  // namespace
