// Handles: never 0, never reused, and a handle finds its own client only, also once its slot
// holds another client and while other threads add and remove theirs.

#include "HandleRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "DevServer.h"

namespace {

using tarvish::TarvishClient;
using tarvish::native::HandleRegistry;
using tarvish::testing::DevServer;

class HandleRegistryTest : public ::testing::Test {
 protected:
  std::unique_ptr<TarvishClient> NewClient() {
    return std::make_unique<TarvishClient>("127.0.0.1", server_.Port());
  }

  DevServer server_;  // accepts every client the tests make
  HandleRegistry registry_;
};

TEST_F(HandleRegistryTest, HandlesAreNeverZeroAndNeverReused) {
  std::set<void*> seen;
  for (int i = 0; i < 4; ++i) {
    void* handle = registry_.Add(NewClient());
    EXPECT_NE(handle, nullptr);
    EXPECT_TRUE(seen.insert(handle).second) << "handle given out twice";
    registry_.Remove(handle);
  }
}

TEST_F(HandleRegistryTest, FindsOnlyLiveHandles) {
  auto owned = NewClient();
  TarvishClient* const client = owned.get();
  void* handle = registry_.Add(std::move(owned));
  EXPECT_EQ(registry_.Find(handle), client);
  EXPECT_EQ(registry_.Find(nullptr), nullptr);
  EXPECT_EQ(registry_.Find(reinterpret_cast<void*>(std::uintptr_t{0x5eed})), nullptr);

  EXPECT_EQ(registry_.Remove(handle).get(), client);
  EXPECT_EQ(registry_.Find(handle), nullptr);
  EXPECT_EQ(registry_.Remove(handle), nullptr);
  EXPECT_EQ(registry_.Remove(nullptr), nullptr);
}

// Values that no Add gave out find nothing, wherever they point: the slot of a live client with
// another serial (or none), free slots beside it, slots of chunks not yet made, and values that
// look like what a free slot holds.
TEST_F(HandleRegistryTest, MadeUpValuesFindNothing) {
  std::vector<std::pair<void*, TarvishClient*>> live;
  for (int i = 0; i < 3; ++i) {
    auto owned = NewClient();
    TarvishClient* const client = owned.get();
    live.emplace_back(registry_.Add(std::move(owned)), client);
  }
  const auto key = reinterpret_cast<std::uintptr_t>(live[1].first);
  const std::uintptr_t slotOnly = key & ((std::uintptr_t{1} << HandleRegistry::kIndexBits) - 1);
  const std::uintptr_t serialOne = std::uintptr_t{1} << HandleRegistry::kIndexBits;
  const std::uintptr_t madeUp[] = {
      0,
      1,
      2,
      3,
      slotOnly,
      slotOnly ^ 1,
      key ^ serialOne,
      key + 3,
      key - slotOnly + 255,
      serialOne | (HandleRegistry::kSlotsPerChunk + 1),
      (std::uintptr_t{7} << HandleRegistry::kIndexBits) | (HandleRegistry::kMaxClients - 1),
      ~std::uintptr_t{0},
      ~std::uintptr_t{1},
  };
  for (const std::uintptr_t value : madeUp) {
    EXPECT_EQ(registry_.Find(reinterpret_cast<void*>(value)), nullptr) << std::hex << value;
  }
  for (const auto& [handle, client] : live) EXPECT_EQ(registry_.Find(handle), client);
}

TEST_F(HandleRegistryTest, DestroyedHandleFindsNothingOnceItsSlotHoldsAnotherClient) {
  void* first = registry_.Add(NewClient());
  registry_.Remove(first);
  auto owned = NewClient();
  TarvishClient* const second = owned.get();
  void* reused = registry_.Add(std::move(owned));  // the slot that `first` had
  EXPECT_NE(reused, first);
  EXPECT_EQ(registry_.Find(first), nullptr);
  EXPECT_EQ(registry_.Remove(first), nullptr);
  EXPECT_EQ(registry_.Find(reused), second);
}

TEST_F(HandleRegistryTest, ClientsPastTheFirstChunkOfSlotsAreFoundAndRemoved) {
  std::vector<std::pair<void*, TarvishClient*>> live;
  for (std::size_t i = 0; i < HandleRegistry::kSlotsPerChunk + 8; ++i) {
    auto owned = NewClient();
    TarvishClient* const client = owned.get();
    live.emplace_back(registry_.Add(std::move(owned)), client);
  }
  for (const auto& [handle, client] : live) EXPECT_EQ(registry_.Find(handle), client);
  for (const auto& [handle, client] : live) EXPECT_EQ(registry_.Remove(handle).get(), client);
  for (const auto& [handle, client] : live) EXPECT_EQ(registry_.Find(handle), nullptr);
}

// Threads add and remove clients of their own at once, so slots change hands between them:
// a live handle always finds its client, and no destroyed handle finds anything.
TEST_F(HandleRegistryTest, HandlesStayTheirOwnWhileOtherThreadsAddAndRemove) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      std::vector<void*> destroyed;
      void* kept = registry_.Add(NewClient());
      TarvishClient* const keptClient = registry_.Find(kept);
      for (int round = 0; round < kRounds; ++round) {
        auto owned = NewClient();
        TarvishClient* const client = owned.get();
        void* handle = registry_.Add(std::move(owned));
        if (registry_.Find(handle) != client) ++wrong[id];
        if (registry_.Remove(handle).get() != client) ++wrong[id];
        destroyed.push_back(handle);
        for (void* old : destroyed) {
          if (registry_.Find(old) != nullptr) ++wrong[id];
        }
        if (registry_.Find(kept) != keptClient || keptClient == nullptr) ++wrong[id];
      }
      registry_.Remove(kept);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int id = 0; id < kThreads; ++id) EXPECT_EQ(wrong[id], 0) << "thread " << id;
}

}  // namespace
