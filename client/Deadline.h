#pragma once

#include <chrono>
#include <climits>

namespace tarvish {

// The moment by which an operation must be done, or none: the time-outs of the client are
// optional, and a time-out of zero means that the operation may wait as long as it takes.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline `timeout` from now; none for a time-out of zero or less, and none for one too
  // large to add to the clock (it would end after the clock's last moment, so it never runs
  // out): the sum saturates instead of overflowing.
  static Deadline After(std::chrono::milliseconds timeout) noexcept {
    Deadline deadline;
    if (timeout.count() > 0) {
      const Clock::time_point now = Clock::now();
      // What the clock can still count, in whole milliseconds: comparing in milliseconds keeps
      // a time-out of up to milliseconds::max() from overflowing in the clock's finer unit.
      const auto room =
          std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - now);
      if (timeout < room) {
        deadline.set_ = true;
        deadline.at_ = now + timeout;
      }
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
