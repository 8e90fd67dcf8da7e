#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <tarvish/ValueBlock.h>

namespace tarvish {

// Looked at before each step of a long move of bytes that the growth of a StringBlock makes,
// so that the move of hundreds of MiB does not hold up what waits for it (an exchange's
// deadline): it may raise to stop the move, which leaves the bytes where they were.
class MoveWatch {
 public:
  virtual ~MoveWatch() = default;
  virtual void BeforeMoveStep() = 0;

 protected:
  MoveWatch() = default;
  MoveWatch(const MoveWatch&) = default;
  MoveWatch(MoveWatch&&) = default;
  MoveWatch& operator=(const MoveWatch&) = default;
  MoveWatch& operator=(MoveWatch&&) = default;
};

// A ValueBlock over a std::string, the C++ face's values. std::string cannot leave new bytes
// as they are: Resize zeroes them, so BlockFill makes room a step at a time, just before the
// reads that fill it, while that room is in cache. With a watch, a growth that moves many
// bytes moves them a step at a time, the watch looked at before each.
class StringBlock final : public ValueBlock {
 public:
  explicit StringBlock(std::string& text, MoveWatch* watch = nullptr) noexcept
      : text_(text), watch_(watch) {}

  char* Resize(std::size_t size, std::size_t capacity) override {
    if (capacity > text_.capacity()) Reserve(capacity);
    text_.resize(size);
    return text_.data();
  }

 private:
  void Reserve(std::size_t capacity);

  std::string& text_;
  MoveWatch* watch_;
};

// A std::string and the StringBlock over it, kept together (in a std::optional, made only when
// a reply needs one).
struct StringWithBlock {
  std::string bytes;
  StringBlock block;

  explicit StringWithBlock(MoveWatch* watch = nullptr) noexcept : block(bytes, watch) {}
  StringWithBlock(const StringWithBlock&) = delete;
  StringWithBlock& operator=(const StringWithBlock&) = delete;
};

// Reads bytes into a ValueBlock that grows as they arrive, never past `limit` bytes. The growth
// follows the bytes that came, never a length that a reply only claims: with no length to aim
// at, the block grows in steps of 8 (to powers of two); with one, it grows in steps of kTrust
// toward that length, each step at most kTrust times what has arrived, so that a header that lies
// makes the client take little more than what was sent, and an honest one has its bytes moved a few
// times at most (and then only a small part of them: the steps end at the length itself).
class BlockFill {
 public:
  static constexpr std::size_t kTrust = 16;

  // aim: the length the bytes claim to have, or 0 for none.
  BlockFill(ValueBlock& block, std::size_t limit, std::size_t aim) noexcept
      : block_(block), limit_(limit), aim_(aim) {}

  // Where the next read goes: room for at least one byte as long as Filled() is below the
  // limit. Throws std::bad_alloc.
  std::span<char> Room();

  // Takes in the n bytes that the last read put at the start of Room().
  void Commit(std::size_t n) noexcept { filled_ += n; }

  std::size_t Filled() const noexcept { return filled_; }
  std::string_view Bytes() const noexcept { return {data_, filled_}; }

  // Copies bytes in (those that came before the block was begun).
  void Append(std::string_view bytes);

  // Leaves the block holding its first `size` bytes (at most Filled()).
  void Finish(std::size_t size) {
    data_ = block_.Resize(size, capacity_);
    filled_ = ready_ = size;
  }

 private:
  // A new capacity for `arrived` bytes in all (those filled and those about to be).
  void Grow(std::size_t arrived);

  ValueBlock& block_;
  std::size_t limit_;
  std::size_t aim_;
  char* data_ = nullptr;
  std::size_t filled_ = 0;
  std::size_t ready_ = 0;  // the block's size: bytes filled, then room for the next reads
  std::size_t capacity_ = 0;
};

}  // namespace tarvish
