#include "ReplyFramer.h"

#include <algorithm>

#include "CrLf.h"

namespace tarvish {
namespace {

// The count of a "$" or "*" header, when it is a decimal integer.
struct HeaderCount {
  bool decimal = false;
  bool negative = false;
  std::uint64_t value = 0;  // saturates above any count that could be right
};

constexpr std::uint64_t kCountCap = std::uint64_t{1} << 40;

HeaderCount ReadCount(std::string_view text) noexcept {
  HeaderCount count;
  if (!text.empty() && text.front() == '-') {
    count.negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return count;
  for (const char c : text) {
    if (c < '0' || c > '9') return count;
    count.value = std::min(kCountCap, count.value * 10 + static_cast<std::uint64_t>(c - '0'));
  }
  count.decimal = true;
  return count;
}

}  // namespace

ReplyFramer::State ReplyFramer::Advance(std::string_view bytes) noexcept {
  if (impossible_) return State::kImpossible;
  const std::size_t size = bytes.size();
  for (;;) {
    if (topLeft_ == 0 && inner_ == 0) return pos_ <= size ? State::kComplete : State::kIncomplete;
    if (pos_ >= size) return State::kIncomplete;  // also while a bulk body is on its way
    const std::size_t lineEnd = FindCrLf(bytes, std::max(scan_, pos_));
    if (lineEnd == std::string_view::npos) {
      scan_ = size - 1;  // the last byte may be the CR of the pair
      return State::kIncomplete;
    }
    if (inner_ == 0) {
      if (--topLeft_ == 0) lastStart_ = pos_;
    } else {
      --inner_;
    }
    std::size_t next = lineEnd + 2;
    const char mark = bytes[pos_];
    if (mark == '$' || mark == '*') {
      const HeaderCount count = ReadCount(bytes.substr(pos_ + 1, lineEnd - pos_ - 1));
      if (count.decimal && !(count.negative && count.value <= 1)) {
        // Every item takes at least two bytes (an empty line), a body its length and CR LF.
        const std::uint64_t room = next <= kMaxResponseBytes ? kMaxResponseBytes - next : 0;
        if (count.negative ||
            (mark == '$' ? count.value + 2 > room : topLeft_ + inner_ + count.value > room / 2)) {
          impossible_ = true;
          return State::kImpossible;
        }
        if (mark == '$') {
          next += static_cast<std::size_t>(count.value) + 2;
        } else {
          inner_ += count.value;
        }
      }
    }
    pos_ = next;
    scan_ = next;
  }
}

}  // namespace tarvish
