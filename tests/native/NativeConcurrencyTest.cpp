// Many threads on the C interface at once, each with a handle of its own, while another thread
// creates and destroys handles: every reply must be the thread's own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <tarvish.h>

#include "DevServer.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 100;

// The round trips of one thread on its own handle; counts what came back wrong.
int RunWorker(std::uint16_t port, int id) {
  void* client = CreateClient("127.0.0.1", port);
  if (client == nullptr) return 1;
  int wrong = 0;
  const std::string prefix = "t" + std::to_string(id) + ":";
  const std::string list = prefix + "list";
  for (int round = 0; round < kRounds; ++round) {
    const std::string key = prefix + std::to_string(round);
    const std::string value = "v" + std::to_string(id) + "." + std::to_string(round);
    wrong += NativeStringSet(client, key.c_str(), value.c_str()) ? 0 : 1;
    char* got = NativeStringGet(client, key.c_str());
    wrong += (got != nullptr && value == got) ? 0 : 1;
    NativeFreeString(got);
    wrong += NativeListRightPush(client, list.c_str(), value.c_str()) == round + 1 ? 0 : 1;
  }
  const NativeStringList all = NativeListRange(client, list.c_str(), 0, -1);
  wrong += all.count == kRounds ? 0 : 1;
  for (std::int32_t i = 0; i < all.count; ++i) {
    const std::string expected = "v" + std::to_string(id) + "." + std::to_string(i);
    wrong += expected == all.items[i] ? 0 : 1;
  }
  NativeFreeStringList(all);
  DestroyClient(client);
  return wrong;
}

TEST(NativeConcurrency, SixteenThreadsWithAHandleEachGetTheirOwnReplies) {
  tarvish::testing::DevServer server;
  const std::uint16_t port = server.Port();

  // Handles made beforehand, destroyed one by one while the workers run, and handles made and
  // destroyed on the way: the registry changes under the workers' lookups.
  std::vector<void*> doomed;
  for (int i = 0; i < 32; ++i) doomed.push_back(CreateClient("127.0.0.1", port));

  std::atomic<bool> workersDone{false};
  std::atomic<int> churnWrong{0};
  std::thread churn([&] {
    std::size_t next = 0;
    while (!workersDone.load() || next < doomed.size()) {
      if (next < doomed.size()) DestroyClient(doomed[next++]);
      void* brief = CreateClient("127.0.0.1", port);
      if (brief == nullptr || NativeGetBatchSize(brief) != 1000) ++churnWrong;
      DestroyClient(brief);
    }
  });

  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> workers;
  for (int id = 0; id < kThreads; ++id) {
    workers.emplace_back([&, id] { wrong[static_cast<std::size_t>(id)] = RunWorker(port, id); });
  }
  for (std::thread& worker : workers) worker.join();
  workersDone = true;
  churn.join();

  for (int id = 0; id < kThreads; ++id) {
    EXPECT_EQ(wrong[static_cast<std::size_t>(id)], 0) << "thread " << id;
  }
  EXPECT_EQ(churnWrong.load(), 0);
  for (void* handle : doomed) {
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(NativeGetBatchSize(handle), 0);  // destroyed: names no client any more
  }
}

}  // namespace
