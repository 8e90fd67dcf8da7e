// Handles: never 0, never reused, and a client found stays alive while it is in use.

#include "HandleRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "FakeServer.h"

namespace {

using tarvish::TarvishClient;
using tarvish::native::HandleRegistry;
using tarvish::testing::FakeServer;

class HandleRegistryTest : public ::testing::Test {
 protected:
  std::shared_ptr<TarvishClient> NewClient() {
    return std::make_shared<TarvishClient>("127.0.0.1", server_.Port());
  }

  FakeServer server_{std::vector<tarvish::testing::Step>{}};  // accepts, answers nothing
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
  const auto client = NewClient();
  void* handle = registry_.Add(client);
  EXPECT_EQ(registry_.Find(handle), client);
  EXPECT_EQ(registry_.Find(nullptr), nullptr);
  EXPECT_EQ(registry_.Find(reinterpret_cast<void*>(std::uintptr_t{0x5eed})), nullptr);

  EXPECT_EQ(registry_.Remove(handle), client);
  EXPECT_EQ(registry_.Find(handle), nullptr);
  EXPECT_EQ(registry_.Remove(handle), nullptr);
  EXPECT_EQ(registry_.Remove(nullptr), nullptr);
}

TEST_F(HandleRegistryTest, FoundClientOutlivesTheRemovalOfItsHandle) {
  void* handle = registry_.Add(NewClient());
  const std::weak_ptr<TarvishClient> watch = registry_.Find(handle);
  {
    const std::shared_ptr<TarvishClient> inUse = registry_.Find(handle);
    registry_.Remove(handle);
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(inUse->IsConnected());
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
