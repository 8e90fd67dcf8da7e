#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish::devserver {

// The bytes of replies a connection holds until they are sent, appended to at the end and sent
// from the front.
//
// Up to kMappedAbove bytes live on the heap. A larger buffer is an anonymous mapping of its own,
// which grows and shrinks in place (mremap): a reply of many MB is appended without a second
// copy of what came before it, only the pages written to take memory, and the pages a dropped
// front leaves are given back. So Footprint() is close to what the buffer takes from the system,
// which is what a bound on the replies of all clients has to count.
class OutputBuffer {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  // Storage of up to this many bytes is kept for the next replies once everything is sent.
  static constexpr std::size_t kMappedAbove = std::size_t{64} * 1024;

  OutputBuffer() = default;
  ~OutputBuffer() { Release(); }
  OutputBuffer(OutputBuffer&& other) noexcept;
  OutputBuffer& operator=(OutputBuffer&& other) noexcept;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return data_; }
  char& operator[](std::size_t at) { return data_[at]; }
  std::string_view View() const { return {data_, size_}; }

  // Each throws std::bad_alloc when no memory is to be had, leaving the buffer as it was.
  void push_back(char c) {
    if (size_ == capacity_) Reserve(size_ + 1);
    data_[size_++] = c;
  }
  void append(std::string_view bytes);
  void append(const char* first, const char* last) { append(std::string_view(first, last)); }

  // The position of the first `c` at or after `from`, or npos.
  std::size_t find(char c, std::size_t from = 0) const { return View().find(c, from); }

  // Removes the first `count` bytes (at most size()).
  void DropFront(std::size_t count);
  // Empties the buffer; a mapping is given back, heap storage kept for the next replies.
  void clear();
  // Empties the buffer and gives back all of its storage.
  void Release();

  // The bytes of memory the buffer may take: its heap storage, or the pages of its mapping that
  // have been written to since it last shrank.
  std::size_t Footprint() const;

 private:
  void Reserve(std::size_t needed);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
  std::size_t written_ = 0;  // of a mapping: the most bytes it held since it last shrank
};

}  // namespace tarvish::devserver
