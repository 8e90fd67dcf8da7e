#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HugePages.h"
#include "Utf8.h"

namespace tarvish {

// One item of a reply as the framer walked it: where it is in the bytes of the exchange. A
// nil's item is empty; an array header's item is empty too, at the offset after its line, and
// holds the header's count in `length` instead. Recording the elements of the last reply (the
// typed operations' way), every item after the first gives one element of the array and covers
// exactly that element's bytes; recording whole trees, every item is one reply or element, in
// the order of the bytes, each array header followed by the items of its elements.
struct ReplyItem {
  enum class Kind : std::uint8_t {
    kBulk,      // the body of a bulk string ("$n" header: the n bytes after it)
    kLine,      // a simple line: without its CR LF, its mark included ('+', ':', '-', or any
                // other byte); recording elements, only ever the first item
    kPlus,      // a '+' line inside an array: the text after its mark, without its CR LF
    kNil,       // "$-1"
    kArray,     // an array header "*n" ("*-1" too when recording elements); its items follow
    kNilArray,  // "*-1", recording whole trees
  };
  // Offsets fit 32 bits: an exchange receives at most TarvishClient::kMostExchangeBytes; so do
  // counts, since each element takes at least two bytes.
  std::uint32_t begin;
  std::uint32_t length;
  Kind kind;
};

// The items the framer records, in order: a growable array like std::vector, but one whose
// spare room the framer can write into directly and then take in (its items need no
// initialising, so the room costs nothing until written).
class ReplyItems {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const ReplyItem& operator[](std::size_t i) const noexcept { return data_[i]; }
  const ReplyItem& front() const noexcept { return data_[0]; }
  const ReplyItem* begin() const noexcept { return data_.get(); }
  const ReplyItem* end() const noexcept { return data_.get() + size_; }
  void clear() noexcept { size_ = 0; }

  void push_back(const ReplyItem& item) {
    Spare(1)[0] = item;
    ++size_;
  }
  // Room for `count` more items in all, so that adding them allocates nothing.
  void reserve(std::size_t count) { Spare(count > size_ ? count - size_ : 0); }

  // The room after the items, at least `count` of them (SpareCount() in all); grows
  // geometrically. Throws std::bad_alloc.
  ReplyItem* Spare(std::size_t count) {
    if (capacity_ - size_ < count) Grow(size_ + count);
    return data_.get() + size_;
  }
  std::size_t SpareCount() const noexcept { return capacity_ - size_; }
  // Takes in the first `count` items written into the spare room.
  void Commit(std::size_t count) noexcept { size_ += count; }

 private:
  void Grow(std::size_t wanted) {
    const std::size_t capacity = std::max({wanted, 2 * capacity_, std::size_t{16}});
    std::unique_ptr<ReplyItem[]> grown = std::make_unique_for_overwrite<ReplyItem[]>(capacity);
    AskForHugePages(grown.get(), capacity * sizeof(ReplyItem));
    std::copy(begin(), end(), grown.get());
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<ReplyItem[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The items of the reply to the last line of an exchange, recorded by the framer as it frames
// them, so that the typed operations take their results from that one walk instead of looking
// for every CR LF again. The client keeps one and reuses its room from exchange to exchange.
struct ReplyIndex {
  ReplyItems items;
  // The bytes the items point into begin at this offset of the exchange's bytes, in `bytes`.
  std::size_t base = 0;
  // Set when the exchange's bytes were not valid UTF-8: `raw` then holds the reply's bytes as
  // they came, and each value is decoded on its own.
  bool decodeEach = false;
  // Set (once, by its owner) on an index that takes whole trees: the framer records every item
  // of every reply of the exchange, and the exchange hands back its bytes as they came, with
  // no body received apart and nothing decoded (Clear leaves it as it is).
  bool wholeTrees = false;
  std::string raw;

  void Clear() noexcept {
    items.clear();
    base = 0;
    decodeEach = false;
    raw.clear();
  }
};

// A reply walked by the framer, as the typed operations read it: its items, over the bytes
// they point into.
struct WalkedReply {
  const ReplyIndex& index;
  std::string_view bytes;  // bytes[0] is offset index.base of the exchange

  std::string_view ViewOf(const ReplyItem& item) const noexcept {
    return bytes.substr(item.begin - index.base, item.length);
  }
  // The item's text as a value of its own: as it came, or decoded when the bytes were not all
  // valid UTF-8 (an ill-formed sequence becomes U+FFFD).
  std::string Text(const ReplyItem& item) const {
    const std::string_view view = ViewOf(item);
    return index.decodeEach ? DecodeUtf8(view) : std::string(view);
  }
};

}  // namespace tarvish
