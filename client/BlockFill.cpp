#include "BlockFill.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "HugePages.h"

namespace tarvish {
namespace {

// Room is made ready (for std::string, zeroed) this much at a time: it stays in cache until
// the read that fills it.
constexpr std::size_t kReadyStep = std::size_t{64} * 1024;
// The growth of a block with no length to aim at. Steps of 8 leave few blocks small enough for
// the C heap to keep (up to 32 MiB it may keep a freed block for later use instead of giving it
// back): a reply that grows to hundreds of MiB leaves at most a few MiB so kept behind it.
constexpr std::size_t kUnaimedGrowth = 8;
// What a block may take before anything has arrived.
constexpr std::size_t kFirstTrust = std::size_t{64} * 1024;

// The bytes a watched growth moves between two looks at its watch: about a millisecond's copy.
constexpr std::size_t kMoveStep = std::size_t{4} * 1024 * 1024;
// A watched string of this capacity or more asks for huge pages.
constexpr std::size_t kHugeString = std::size_t{32} * 1024 * 1024;

}  // namespace

void StringBlock::Reserve(std::size_t capacity) {
  if (watch_ == nullptr) {
    text_.reserve(capacity);
    return;
  }
  // The new string's pages are touched only as the bytes reach them. Huge pages for a large
  // one (its end wastes at most one): besides the faults they save, they are what lets hundreds
  // of MiB be given back in a moment when the exchange fails (with small pages, the release of
  // 200 MiB took 20 ms past a time-out).
  std::string grown;
  grown.reserve(capacity);
  if (capacity >= kHugeString) AskForHugePages(grown.data(), capacity);
  for (std::size_t at = 0; at < text_.size(); at += kMoveStep) {
    watch_->BeforeMoveStep();
    grown.append(text_, at, kMoveStep);
  }
  text_.swap(grown);
}

void BlockFill::Grow(std::size_t arrived) {
  const std::size_t before = capacity_;
  if (aim_ == 0) {
    capacity_ = std::min(
        std::bit_ceil(std::max({kUnaimedGrowth * capacity_, arrived + 1, kReadyStep})), limit_);
  } else {
    // The steps toward the length are the length over powers of kTrust: the largest one that
    // what arrived vouches for.
    const std::size_t trusted = std::max(kTrust * arrived, kFirstTrust);
    std::size_t step = aim_;
    while (step > trusted && step / kTrust > arrived) step /= kTrust;
    capacity_ = step >= aim_ ? limit_ : std::min(step, limit_);
  }
  ready_ = std::min(capacity_, std::max(ready_, filled_ + kReadyStep));
  data_ = block_.Resize(ready_, capacity_);
  // Only a block with a length to aim at: other bytes (an array's) would then take whole huge
  // pages beyond their end.
  if (capacity_ != before && aim_ != 0) AskForHugePages(data_, capacity_);
}

std::span<char> BlockFill::Room() {
  if (ready_ == filled_) {
    if (filled_ == capacity_) {
      Grow(filled_);
    } else {
      ready_ = std::min(capacity_, filled_ + kReadyStep);
      data_ = block_.Resize(ready_, capacity_);
    }
  }
  return {data_ + filled_, ready_ - filled_};
}

void BlockFill::Append(std::string_view bytes) {
  if (bytes.size() > capacity_ - filled_) Grow(filled_ + bytes.size());
  while (!bytes.empty()) {
    const std::span<char> room = Room();
    const std::size_t n = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), n);
    Commit(n);
    bytes.remove_prefix(n);
  }
}

}  // namespace tarvish
