// The C interface after the server died: no crash, no error crossing, every function that needs
// the server gives its neutral value with the reason in NativeGetLastError, and the handle stays
// usable for the local controls and DestroyClient.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish.h>

#include "CaseName.h"
#include "DevServer.h"
#include "FakeServer.h"
#include "NativeRender.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

struct NeutralCase {
  const char* name;
  std::function<std::string(void*)> call;
  const char* neutral;
};

// Every function that talks to the server, with its neutral value.
const std::vector<NeutralCase>& ServerFunctions() {
  static const std::vector<NeutralCase> cases = {
      {"NativeAuthenticate", [](void* h) { return Render(NativeAuthenticate(h, "pw")); }, "false"},
      {"NativeExecuteCommand", [](void* h) { return Render(NativeExecuteCommand(h, "GET", "k")); },
       "NULL"},
      {"NativeStringSet", [](void* h) { return Render(NativeStringSet(h, "k", "v")); }, "false"},
      {"NativeStringGet", [](void* h) { return Render(NativeStringGet(h, "k")); }, "NULL"},
      {"NativeDelete", [](void* h) { return Render(NativeDelete(h, "k")); }, "0"},
      {"NativeKeys", [](void* h) { return Render(NativeKeys(h, nullptr)); }, "NULL"},
      {"NativeListLeftPush", [](void* h) { return Render(NativeListLeftPush(h, "l", "v")); }, "0"},
      {"NativeListRightPush", [](void* h) { return Render(NativeListRightPush(h, "l", "v")); },
       "0"},
      {"NativeListLeftPop", [](void* h) { return Render(NativeListLeftPop(h, "l")); }, "NULL"},
      {"NativeListRightPop", [](void* h) { return Render(NativeListRightPop(h, "l")); }, "NULL"},
      {"NativeListLength", [](void* h) { return Render(NativeListLength(h, "l")); }, "0"},
      {"NativeListRange", [](void* h) { return Render(NativeListRange(h, "l", 0, -1)); },
       "{NULL, 0}"},
      {"NativeListIndex", [](void* h) { return Render(NativeListIndex(h, "l", 0)); }, "NULL"},
      {"NativeListSet", [](void* h) { return Render(NativeListSet(h, "l", 0, "v")); }, "false"},
      {"NativeListPosition", [](void* h) { return Render(NativeListPosition(h, "l", "v", 1, 0)); },
       "-1"},
      {"NativeListTrim", [](void* h) { return Render(NativeListTrim(h, "l", 0, -1)); }, "false"},
      {"NativeListRemove", [](void* h) { return Render(NativeListRemove(h, "l", 0, "v")); }, "0"},
      {"NativeHashSet", [](void* h) { return Render(NativeHashSet(h, "h", "f", "v")); }, "false"},
      {"NativeHashGet", [](void* h) { return Render(NativeHashGet(h, "h", "f")); }, "NULL"},
      {"NativeHashDelete", [](void* h) { return Render(NativeHashDelete(h, "h", "f")); }, "false"},
      {"NativeHashFieldExists", [](void* h) { return Render(NativeHashFieldExists(h, "h", "f")); },
       "false"},
      {"NativeHashMultiSet", [](void* h) { return Render(NativeHashMultiSet(h, "h", "f v")); },
       "false"},
      {"NativeHashGetAll", [](void* h) { return Render(NativeHashGetAll(h, "h")); }, "{NULL, 0}"},
      {"NativeExecuteCommandArgv",
       [](void* h) { return Render(NativeExecuteCommandArgv(h, "PING", nullptr, 0)); }, "NULL"},
      {"NativeListLeftPushArgv",
       [](void* h) {
         const char* const elements[] = {"v"};
         return Render(NativeListLeftPushArgv(h, "l", elements, 1));
       },
       "0"},
      {"NativeListRightPushArgv",
       [](void* h) {
         const char* const elements[] = {"v"};
         return Render(NativeListRightPushArgv(h, "l", elements, 1));
       },
       "0"},
      {"NativeTryStringGet", [](void* h) { return Render(NativeTryStringGet(h, "k")); }, "NULL"},
      {"NativeTryHashGet", [](void* h) { return Render(NativeTryHashGet(h, "h", "f")); }, "NULL"},
      {"NativeTryListIndex", [](void* h) { return Render(NativeTryListIndex(h, "l", 0)); }, "NULL"},
      {"NativeTryListLeftPop", [](void* h) { return Render(NativeTryListLeftPop(h, "l")); },
       "NULL"},
      {"NativeTryListRightPop", [](void* h) { return Render(NativeTryListRightPop(h, "l")); },
       "NULL"},
      {"NativeHashMultiSetArgv",
       [](void* h) {
         const char* const words[] = {"f", "v"};
         return Render(NativeHashMultiSetArgv(h, "h", words, words + 1, 1));
       },
       "false"},
  };
  return cases;
}

// A server that answers the first command and then is gone, in one of several ways.
class DyingServer {
 public:
  virtual ~DyingServer() = default;
  virtual std::uint16_t Port() const = 0;
  // Called after the first command was answered (or met the failure).
  virtual void Die() {}
};

class DyingFakeServer final : public DyingServer {
 public:
  explicit DyingFakeServer(std::vector<Step> script) : server_(std::move(script)) {}
  std::uint16_t Port() const override { return server_.Port(); }
  void Die() override { server_.WaitForClose(); }

 private:
  FakeServer server_;
};

class KilledDevServer final : public DyingServer {
 public:
  std::uint16_t Port() const override { return server_.Port(); }
  void Die() override { server_.Stop(SIGKILL); }

 private:
  DevServer server_;
};

// The reason of the first call after the server went away, as NativeGetLastError gives it.
std::string ClosedBeforeSending() {
  return "\"Server closed the connection; the command was not sent: " +
         std::system_category().message(ECONNRESET) + "\"";
}
const std::string kNotConnected = "\"Not connected to server\"";

struct DeathCase {
  const char* name;
  std::function<std::unique_ptr<DyingServer>()> make;
  bool firstSetSucceeds;
  std::string firstReason;
};

const DeathCase kDeaths[] = {
    {"ResetWhileTheClientWaits",
     [] {
       return std::make_unique<DyingFakeServer>(std::vector{Step::Lines(1), Step::Reset()});
     },
     false, kNotConnected},
    {"ClosedAfterTheReply",
     [] {
       return std::make_unique<DyingFakeServer>(
           std::vector{Step::Lines(1), Step::Send("+OK\r\n"), Step::Close()});
     },
     true, ClosedBeforeSending()},
    {"ServerProcessKilled", [] { return std::make_unique<KilledDevServer>(); }, true,
     ClosedBeforeSending()},
};

class ServerDied : public ::testing::TestWithParam<DeathCase> {};

TEST_P(ServerDied, EveryFunctionGivesItsNeutralValueAndTheHandleStays) {
  const std::unique_ptr<DyingServer> server = GetParam().make();
  void* handle = CreateClient(nullptr, server->Port());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(NativeStringSet(handle, "k", "v"), GetParam().firstSetSucceeds);
  server->Die();

  // The end of the stream is found before the next command is written: NULL, and the reason.
  EXPECT_EQ(Render(NativeExecuteCommand(handle, "GET", "k")), "NULL");
  EXPECT_EQ(Render(NativeGetLastError()), GetParam().firstReason);

  for (const NeutralCase& c : ServerFunctions()) {
    EXPECT_EQ(c.call(handle), c.neutral) << c.name;
    EXPECT_EQ(Render(NativeGetLastError()), kNotConnected) << c.name;
  }
  // Commands are refused before they reach the queue, so nothing waits in it.
  EXPECT_TRUE(NativeSetPipelineMode(handle, true));
  EXPECT_EQ(Render(NativeExecuteCommand(handle, "SET", "a 1")), "NULL");
  EXPECT_EQ(NativeGetQueuedCommandCount(handle), 0);
  // A flush of the empty queue needs no connection: the empty text.
  EXPECT_EQ(Render(NativeFlushPipeline(handle)), "\"\"");
  // The client itself is still there.
  EXPECT_TRUE(NativeIsPipelineMode(handle));
  EXPECT_TRUE(NativeSetBatchSize(handle, 7));
  EXPECT_EQ(NativeGetBatchSize(handle), 7);
  EXPECT_TRUE(NativeSetPipelineMode(handle, false));
  DestroyClient(handle);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerDied, ::testing::ValuesIn(kDeaths),
                         [](const auto& row) { return std::string(row.param.name); });

// Commands queued while the server was still there are lost in the flush; the caller sees NULL
// and the reason, never a reply, and the queue is empty afterwards.
TEST(ServerDied, QueuedCommandsAreLostInTheFlushAndTheCallerIsTold) {
  FakeServer server({Step::Close()});
  void* handle = CreateClient(nullptr, server.Port());
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(NativeSetPipelineMode(handle, true));
  EXPECT_EQ(Render(NativeExecuteCommand(handle, "SET", "a 1")), "\"+QUEUED\r\n\"");
  EXPECT_FALSE(NativeStringSet(handle, "b", "2"));  // +QUEUED is no +OK
  EXPECT_EQ(NativeGetQueuedCommandCount(handle), 2);
  server.WaitForClose();
  EXPECT_EQ(Render(NativeFlushPipeline(handle)), "NULL");
  EXPECT_EQ(Render(NativeGetLastError()), ClosedBeforeSending());
  EXPECT_EQ(NativeGetQueuedCommandCount(handle), 0);
  EXPECT_TRUE(NativeSetPipelineMode(handle, false));  // nothing left to send
  DestroyClient(handle);
  EXPECT_EQ(server.WaitForClose(), "");
}

}  // namespace
}  // namespace tarvish::testing
