// Create, use and destroy clients through the C interface many times over, with every kind of
// result and the failure paths among them, so that a leak checker running this program
// (valgrind, or LeakSanitizer in a sanitized build) sees any block that is never released.
//
// Size: --cycles=N or the environment variable TARVISH_LEAK_CYCLES; 10,000 by default.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <tarvish.h>

#include "DevServer.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "SizeKnob.h"

namespace tarvish::testing {
namespace {

// Every so many cycles, the failure paths too.
constexpr int kFailureEvery = 100;

// Counts the results that are not what the cycle expects.
class Tally {
 public:
  void Check(bool ok) { wrong_ += ok ? 0 : 1; }
  void CheckText(char* text, const char* expected) {
    Check(text != nullptr && std::strcmp(text, expected) == 0);
    NativeFreeString(text);
  }
  int Wrong() const { return wrong_; }

 private:
  int wrong_ = 0;
};

// One client from creation to destruction, through every shape of result.
void UseOneClient(std::uint16_t port, Tally& tally) {
  void* client = CreateClient(nullptr, port);
  tally.Check(client != nullptr);
  tally.Check(NativeStringSet(client, "leak:s", "value one"));
  tally.CheckText(NativeStringGet(client, "leak:s"), "value one");
  tally.Check(NativeListRightPush(client, "leak:l", "a") == 1);
  tally.Check(NativeListRightPush(client, "leak:l", "b") == 2);
  const NativeStringList list = NativeListRange(client, "leak:l", 0, -1);
  tally.Check(list.count == 2 && std::strcmp(list.items[1], "b") == 0);
  NativeFreeStringList(list);
  tally.CheckText(NativeListLeftPop(client, "leak:l"), "a");
  tally.Check(NativeHashMultiSet(client, "leak:h", "f1 v1 f2 v2"));
  const NativeDictionary hash = NativeHashGetAll(client, "leak:h");
  tally.Check(hash.count == 2 && std::strcmp(hash.entries[0].key, "f1") == 0);
  NativeFreeDictionary(hash);
  char* keys = NativeKeys(client, "leak:*");
  tally.Check(keys != nullptr && std::strlen(keys) == std::strlen("leak:s\nleak:l\nleak:h"));
  NativeFreeString(keys);
  tally.CheckText(NativeExecuteCommand(client, "ECHO", "hi"), "+hi\r\n");
  tally.Check(NativeDelete(client, "leak:l") == 1);
  tally.Check(NativeDelete(client, "leak:h") == 1);
  // Destroyed with a command still in the queue: it is dropped with the client.
  tally.Check(NativeSetPipelineMode(client, true));
  tally.CheckText(NativeExecuteCommand(client, "SET", "leak:q 1"), "+QUEUED\r\n");
  DestroyClient(client);
}

// The failure paths: a connection that cannot be made, and a client whose server went away.
void FailOnce(Tally& tally) {
  const RefusingPort refusing;
  tally.Check(CreateClient(nullptr, refusing.Port()) == nullptr);
  tally.Check(CreateClient(kUnresolvableHost, 6379) == nullptr);
  tally.Check(CreateClient(nullptr, 70000) == nullptr);

  FakeServer server({Step::Lines(1), Step::Reset()});
  void* client = CreateClient(nullptr, server.Port());
  tally.Check(client != nullptr);
  tally.Check(NativeSetPipelineMode(client, true));
  NativeFreeString(NativeExecuteCommand(client, "SET", "a 1"));
  tally.Check(NativeFlushPipeline(client) == nullptr);  // the reset
  tally.Check(NativeStringGet(client, "a") == nullptr);
  tally.Check(NativeListRange(client, "l", 0, -1).items == nullptr);
  tally.Check(NativeHashGetAll(client, "h").entries == nullptr);
  DestroyClient(client);
}

class LeakCycles : public ::testing::Test {
 public:
  explicit LeakCycles(int cycles) : cycles_(cycles) {}

  void TestBody() override {
    DevServer server;
    Tally tally;
    for (int cycle = 0; cycle < cycles_; ++cycle) {
      UseOneClient(server.Port(), tally);
      if (cycle % kFailureEvery == 0) FailOnce(tally);
    }
    EXPECT_EQ(tally.Wrong(), 0);
  }

 private:
  int cycles_;
};

}  // namespace
}  // namespace tarvish::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int cycles = tarvish::testing::SizeKnob(argc, argv, "cycles", "TARVISH_LEAK_CYCLES", 10000);
  const std::string name = std::to_string(cycles) + "CreateUseDestroyCycles";
  ::testing::RegisterTest(
      "LeakCycles", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
      [cycles]() -> ::testing::Test* { return new tarvish::testing::LeakCycles(cycles); });
  return RUN_ALL_TESTS();
}
