#include "OutputBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tarvish::devserver {
namespace {

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t WholePages(std::size_t bytes) {
  const std::size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

}  // namespace

OutputBuffer::OutputBuffer(OutputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      written_(std::exchange(other.written_, 0)) {}

OutputBuffer& OutputBuffer::operator=(OutputBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    written_ = std::exchange(other.written_, 0);
  }
  return *this;
}

void OutputBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > capacity_ - size_) Reserve(size_ + bytes.size());
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void OutputBuffer::Reserve(std::size_t needed) {
  // Growth by doubling keeps appends amortised constant; in a mapping the pages not yet written
  // cost no memory.
  const std::size_t wanted = std::max({needed, capacity_ * 2, std::size_t{64}});
  if (wanted <= kMappedAbove) {
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
    return;
  }
  const std::size_t length = WholePages(wanted);
  void* grown = nullptr;
  if (mapped_) {
    grown = ::mremap(data_, capacity_, length, MREMAP_MAYMOVE);
  } else {
    grown = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED) {
      if (size_ > 0) std::memcpy(grown, data_, size_);
      std::free(data_);
    }
  }
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = length;
  written_ = std::max(written_, size_);
  mapped_ = true;
}

void OutputBuffer::DropFront(std::size_t count) {
  count = std::min(count, size_);
  if (mapped_) written_ = std::max(written_, size_);
  std::memmove(data_, data_ + count, size_ - count);
  size_ -= count;
  if (!mapped_) return;
  // The pages past the rest go back to the system; the mapping keeps its length, so growing
  // again needs no call, and the pages are fresh (zero) when next written.
  const std::size_t keep = WholePages(size_);
  if (keep < capacity_) ::madvise(data_ + keep, capacity_ - keep, MADV_DONTNEED);
  written_ = size_;
}

void OutputBuffer::clear() {
  if (mapped_) return Release();
  size_ = 0;
}

void OutputBuffer::Release() {
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
  written_ = 0;
}

std::size_t OutputBuffer::Footprint() const {
  return mapped_ ? WholePages(std::max(written_, size_)) : capacity_;
}

}  // namespace tarvish::devserver
