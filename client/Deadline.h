#pragma once

#include <chrono>
#include <climits>

namespace tarvish {

// The moment by which an operation must be done, or none: the time-outs of the client are
// optional, and a time-out of zero means that the operation may wait as long as it takes.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline `timeout` from now; none for a time-out of zero or less.
  static Deadline After(std::chrono::milliseconds timeout) noexcept {
    Deadline deadline;
    if (timeout.count() > 0) {
      deadline.set_ = true;
      deadline.at_ = Clock::now() + timeout;
    }
    return deadline;
  }

  bool IsSet() const noexcept { return set_; }

  bool HasPassed() const noexcept { return set_ && Clock::now() >= at_; }

  // What is left, in whole milliseconds rounded up, as poll takes it: -1 without a deadline,
  // 0 once it has passed.
  int RemainingMs() const noexcept {
    if (!set_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
  }

 private:
  bool set_ = false;
  Clock::time_point at_{};
};

}  // namespace tarvish
