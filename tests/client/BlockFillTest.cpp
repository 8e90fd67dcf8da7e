// The growth of the blocks that replies are received into: with the bytes that arrive, never
// with a length that a header only claims.

#include "BlockFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace tarvish::testing {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// A block that notes every capacity it was asked for.
class RecordingBlock final : public ValueBlock {
 public:
  char* Resize(std::size_t size, std::size_t capacity) override {
    EXPECT_LE(size, capacity);
    if (capacities.empty() || capacities.back() != capacity) capacities.push_back(capacity);
    bytes.reserve(capacity);
    bytes.resize(size);
    return bytes.data();
  }
  std::vector<std::size_t> capacities;
  std::string bytes;
};

// Fills the block by reads of at most `read` bytes each until `total` bytes are in.
void FillBy(BlockFill& fill, std::size_t total, std::size_t read, char byte = 'v') {
  while (fill.Filled() < total) {
    const std::span<char> room = fill.Room();
    ASSERT_FALSE(room.empty());
    const std::size_t n = std::min({room.size(), read, total - fill.Filled()});
    std::memset(room.data(), byte, n);
    fill.Commit(n);
  }
}

// A header that claims 500 MB: the block takes no more than 16 times what came (at least
// 64 KiB before anything came), however much is claimed.
TEST(BlockFill, TakesNoMoreThanWhatArrivedVouchesFor) {
  constexpr std::size_t kClaim = 500000000;
  RecordingBlock block;
  BlockFill fill(block, kClaim + 4 * kKiB, kClaim);
  fill.Append("0123456789");
  EXPECT_LE(block.capacities.back(), 64 * kKiB);
  while (fill.Filled() < 3 * kMiB) {
    const std::size_t before = fill.Filled();
    const std::span<char> room = fill.Room();
    EXPECT_LE(block.capacities.back(), std::max(BlockFill::kTrust * (before + 1), 64 * kKiB))
        << "after " << before << " bytes";
    const std::size_t n = std::min<std::size_t>(room.size(), 1000);
    std::memset(room.data(), 'v', n);
    fill.Commit(n);
  }
  EXPECT_LT(block.capacities.back(), 64 * kMiB);
  EXPECT_EQ(fill.Bytes().substr(0, 12), "0123456789vv");
}

// An honest claim: the steps are the length over powers of 16, so the bytes move three times
// on the way to 128 MiB, and only 8.5 MiB of them in all; the last step leaves room after the
// body.
TEST(BlockFill, StepsTowardTheClaimedLengthEndAtIt) {
  constexpr std::size_t kLength = 128 * kMiB;
  RecordingBlock block;
  BlockFill fill(block, kLength + 4 * kKiB, kLength);
  FillBy(fill, kLength + 2, 64 * kKiB);
  EXPECT_EQ(block.capacities,
            (std::vector<std::size_t>{32 * kKiB, 512 * kKiB, 8 * kMiB, kLength + 4 * kKiB}));
  fill.Finish(kLength);
  EXPECT_EQ(block.bytes.size(), kLength);
  EXPECT_EQ(block.bytes.find_first_not_of('v'), std::string::npos);
}

// The bytes that came before the block was begun vouch for the first step.
TEST(BlockFill, BytesAppendedVouchForTheFirstStep) {
  RecordingBlock block;
  BlockFill fill(block, 64 * kMiB + 4 * kKiB, 64 * kMiB);
  fill.Append(std::string(300 * kKiB, 'a'));
  EXPECT_EQ(block.capacities, (std::vector<std::size_t>{4 * kMiB}));
  EXPECT_EQ(fill.Bytes(), std::string(300 * kKiB, 'a'));
}

// Without a length to aim at: powers of two, in steps of 8, at least 64 KiB, never past the
// limit.
TEST(BlockFill, GrowsInStepsOfEightWithoutAClaimUpToTheLimit) {
  RecordingBlock block;
  BlockFill fill(block, 40 * kMiB, 0);
  fill.Append(std::string(300 * kKiB, 'a'));
  FillBy(fill, 40 * kMiB, 100 * kKiB);
  EXPECT_EQ(block.capacities,
            (std::vector<std::size_t>{512 * kKiB, 4 * kMiB, 32 * kMiB, 40 * kMiB}));
  EXPECT_TRUE(fill.Room().empty());
}

}  // namespace
}  // namespace tarvish::testing
