#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace tarvish {

// The bytes of command lines waiting to be written: the command queue and the lines that pass
// it by. Unlike a std::string it hands out room to write into without filling it first, and it
// always keeps kSlack bytes of room after its end, so the line builder may load and store whole
// vector blocks there. Every byte it owns is initialised (zero until written), so reading the
// slack is defined. Grows geometrically and never shrinks; Clear keeps the capacity, so a steady
// flow of batches allocates nothing.
class LineBuffer {
 public:
  static constexpr std::size_t kSlack = 16;

  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view View() const noexcept { return {bytes_.get(), size_}; }

  void Clear() noexcept { size_ = 0; }
  // Drops the bytes from `size` on (size <= size()).
  void Truncate(std::size_t size) noexcept { size_ = size; }

  // Makes the buffer n bytes longer and returns where those bytes begin, with kSlack more bytes
  // of room after them. Throws std::bad_alloc, leaving the buffer as it was.
  char* Extend(std::size_t n) {
    if (usable_ - size_ < n) Grow(n);
    char* const at = bytes_.get() + size_;
    size_ += n;
    return at;
  }

  // Where more bytes may be written in place, and how many (Spare(), with kSlack more bytes of
  // room after them) before the buffer would have to grow; the buffer stays as it was until
  // Commit(n) makes the n bytes written there part of it. Never allocates, so a caller that
  // only writes needs no frame for a call.
  char* End() noexcept { return bytes_.get() + size_; }
  std::size_t Spare() const noexcept { return usable_ - size_; }
  void Commit(std::size_t n) noexcept { size_ += n; }

  void push_back(char c) { *Extend(1) = c; }
  void append(std::string_view text) {
    if (!text.empty()) std::memcpy(Extend(text.size()), text.data(), text.size());
  }

  void swap(LineBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(usable_, other.usable_);
  }

 private:
  void Grow(std::size_t n) {
    const std::size_t capacity =
        std::max({(usable_ + kSlack) * 2, size_ + n + kSlack, std::size_t{256}});
    auto bytes = std::make_unique<char[]>(capacity);  // zeroed
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    usable_ = capacity - kSlack;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  // The bytes allocated less kSlack (0 while nothing is): size_ never passes it.
  std::size_t usable_ = 0;
};

}  // namespace tarvish
